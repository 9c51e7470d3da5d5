#pragma once
// Trakt's replies: movies, shows, seasons, episodes, people, list entries and search hits. They
// keep what the reply says and nothing more: no defaults filled in, no dates parsed. Replies are
// read with snake-case key conversion ("comment_count" fills commentCount).
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/networking.hpp"
#include "platform/coding.hpp"
#include "streams/trakt_ids.hpp"

namespace tavek::trakt {

using streams::TraktIds;

using accounts::Model;

struct TraktMovieSummary {
  std::string title;
  std::optional<std::int64_t> year;
  TraktIds ids;
  std::optional<std::string> tagline;
  std::optional<std::string> overview;
  std::optional<std::string> released;
  std::optional<std::int64_t> runtime;
  std::optional<std::string> country;
  std::optional<std::string> trailer;
  std::optional<std::string> homepage;
  std::optional<std::string> status;
  std::optional<double> rating;
  std::optional<std::int64_t> votes;
  std::optional<std::int64_t> commentCount;
  std::optional<std::string> updatedAt;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> genres;
  std::optional<std::string> certification;

  static TraktMovieSummary empty() { return TraktMovieSummary{}; }

  // Read and written in the reply's key order.
  TAVEK_CODABLE(TraktMovieSummary, title, year, ids, tagline, overview, released, runtime, country, trailer,
                  homepage, status, rating, votes, language, genres, certification, commentCount, updatedAt)
};

// One entry of the trending-movies list (the type keeps the reply's historic spelling).
struct TrendiingMovie {
  std::int64_t watchers = 0;
  TraktMovieSummary movie;

  static TrendiingMovie empty() { return TrendiingMovie{0, TraktMovieSummary::empty()}; }

  TAVEK_CODABLE(TrendiingMovie, watchers, movie)
};

struct TraktAirs {
  std::optional<std::string> day;
  std::optional<std::string> time;
  std::optional<std::string> timezone;

  TAVEK_CODABLE(TraktAirs, day, time, timezone)
};

struct TraktShowSummary {
  std::string title;
  std::optional<std::int64_t> year;
  TraktIds ids;
  std::optional<std::string> overview;
  std::optional<std::string> firstAired;
  std::optional<TraktAirs> airs;
  std::optional<std::int64_t> runtime;
  std::optional<std::string> certification;
  std::optional<std::string> network;
  std::optional<std::string> country;
  std::optional<std::string> trailer;
  std::optional<std::string> homepage;
  std::optional<std::string> status;
  std::optional<double> rating;
  std::optional<std::int64_t> votes;
  std::optional<std::int64_t> commentCount;
  std::optional<std::string> updatedAt;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> genres;

  static TraktShowSummary empty() { return TraktShowSummary{}; }

  // Read and written in the reply's key order.
  TAVEK_CODABLE(TraktShowSummary, title, year, ids, overview, runtime, certification, network, country, trailer,
                  homepage, status, rating, votes, language, genres, airs, firstAired, commentCount, updatedAt)
};

struct TrendingTraktShow {
  std::int64_t watchers = 0;
  TraktShowSummary show;

  static TrendingTraktShow empty() { return TrendingTraktShow{0, TraktShowSummary::empty()}; }

  TAVEK_CODABLE(TrendingTraktShow, watchers, show)
};

struct TraktSeasonSummary {
  std::int64_t number = 0;
  TraktIds ids;
  std::optional<double> rating;
  std::optional<std::int64_t> votes;
  std::optional<std::int64_t> episodeCount;
  std::optional<std::int64_t> airedEpisodes;
  std::optional<std::string> title;
  std::optional<std::string> overview;

  static TraktSeasonSummary empty() { return TraktSeasonSummary{}; }

  // Read and written in the reply's key order.
  TAVEK_CODABLE(TraktSeasonSummary, number, ids, rating, votes, title, overview, episodeCount, airedEpisodes)
};

struct TraktEpisodeSummary {
  std::int64_t season = 0;
  std::int64_t number = 0;
  std::optional<std::string> title;
  TraktIds ids;
  std::optional<std::string> overview;
  std::optional<double> rating;
  std::optional<std::int64_t> votes;
  std::optional<std::int64_t> commentCount;
  std::optional<std::string> firstAired;
  std::optional<std::string> updatedAt;
  std::optional<std::int64_t> runtime;

  static TraktEpisodeSummary empty() { return TraktEpisodeSummary{}; }

  // Read and written in the reply's key order.
  TAVEK_CODABLE(TraktEpisodeSummary, season, number, title, ids, overview, rating, votes, runtime, commentCount,
                  firstAired, updatedAt)
};

struct TraktPersonSummary {
  std::string name;
  TraktIds ids;

  static TraktPersonSummary empty() { return TraktPersonSummary{}; }

  TAVEK_CODABLE(TraktPersonSummary, name, ids)
};

// One search hit; `type` is the kind the reply names, not checked against the members present.
struct TraktSearchResult {
  std::string type;
  std::optional<double> score;
  std::optional<TraktMovieSummary> movie;
  std::optional<TraktShowSummary> show;
  std::optional<TraktEpisodeSummary> episode;
  std::optional<TraktPersonSummary> person;

  static TraktSearchResult empty() { return TraktSearchResult{}; }

  TAVEK_CODABLE(TraktSearchResult, type, score, movie, show, episode, person)
};

// The placeholder of a list reply is the empty list.
template <Model T>
std::vector<T> emptyList() {
  return {};
}

}  // namespace tavek::trakt
