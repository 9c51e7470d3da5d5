// GCC 12 with the sanitizers' -O1 (scripts/sanitize) warns ten times that a std::function inside
// std::regex's compiler "may be used uninitialized" (_NFA::_M_insert_subexpr_begin/_end,
// _M_insert_backref, ...: a state is moved while only its opcode says which member of its union
// is set). It is GCC bug 105616, a false report that any std::regex construction draws at -O1
// with AddressSanitizer; the warning goes at those functions' inlining sites, which are this
// file's compilations of the patterns below, so it is silenced here, first, for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "support/world.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tavek::test {

namespace {

using nlohmann::json;

// Every pattern the servers match, compiled together once, before any server runs (World's
// constructor asks for them): std::regex's compiler fills a cache inside the shared locale
// (ctype<char>::narrow), which two servers' threads compiling patterns at once would race on.
struct Patterns {
  // These are used with regex_match, which must cover the whole path: "/3/movie/603/credits" does
  // not match here and falls to movieSub. Group 1 is the id.
  const std::regex moviePath{R"(/3/movie/(\d+))"};
  const std::regex movieSub{R"(/3/movie/(\d+)/(credits|external_ids|videos|images|recommendations|similar|reviews|watch/providers|release_dates|keywords))"};
  const std::regex seriesPath{R"(/3/tv/(\d+))"};
  const std::regex seriesSub{R"(/3/tv/(\d+)/(credits|aggregate_credits|external_ids|videos|images|recommendations|similar|content_ratings|watch/providers|keywords))"};
  const std::regex seasonPath{R"(/3/tv/(\d+)/season/(\d+))"};
  const std::regex episodePath{R"(/3/tv/(\d+)/season/(\d+)/episode/(\d+))"};
  const std::regex personPath{R"(/3/person/(\d+))"};
  const std::regex personSub{R"(/3/person/(\d+)/(movie_credits|tv_credits|combined_credits|external_ids|images))"};
  // The words after "movie/" are not digits, so a list path cannot be mistaken for moviePath.
  const std::regex movieList{R"(/3/(movie/(popular|top_rated|now_playing|upcoming)|trending/movie/\w+|discover/movie))"};
  const std::regex seriesList{R"(/3/(tv/(popular|top_rated|on_the_air|airing_today)|trending/tv/\w+|discover/tv))"};
  const std::regex findPath{R"(/3/find/([^/]+))"};
  // For "/t/p/w342/p603.jpg" group 2 is 342, group 3 is "p" and group 4 is 603. For "original"
  // group 2 stays unmatched, which imageReply checks before reading it.
  const std::regex imagePath{R"(/t/p/(w(\d+)|original)/([a-z])(\d+)\.jpg)"};
  const std::regex searchById{R"(/search/(tmdb|imdb)/([^/]+))"};
  // Group 2 leaves out the "tt", so it can be read as a number directly.
  const std::regex summary{R"(/(movies|shows)/tt(\d+))"};
  // Searched for inside a longer query, not matched whole. The raw string has a delimiter of its
  // own because the pattern contains a parenthesis followed by a quote, which would end a plain
  // one.
  const std::regex language{R"re(wikibase:language\s+"(\w+)")re"};
  const std::regex videoPath{R"(/gw/video/(\d+)/([^/]+))"};
  const std::regex statistic{R"(/api/v1/stats/titles/external/(\d+)/(view|watch))"};
};

// A local static is built once even when threads race for it, and after that it is only read, so
// the servers' threads share it without a lock.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// ---- TMDb -----------------------------------------------------------------------------------

std::string movieTitle(std::int64_t id) { return id == World::firstMovieId ? "The Matrix" : "Movie " + std::to_string(id); }
// The first id of each kind has "Matrix" in its name, in step with multiSearch, which returns
// these three for a query containing that word.
std::string seriesName(std::int64_t id) { return id == World::firstSeriesId ? "The Matrix Files" : "Series " + std::to_string(id); }
std::string personName(std::int64_t id) { return id == World::firstPersonId ? "Keanu Matrix" : "Person " + std::to_string(id); }
// Pads the number to seven digits: 603 becomes "tt0000603", and a longer number is kept whole.
// Replies that take an IMDb id undo this by reading the digits as a number, so one id names the
// same title in every service here.
std::string imdbOf(std::int64_t id) {
  std::string digits = std::to_string(id);
  return "tt" + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
}

// A movie as lists show it; details, credits and searches start from this row. The letter in each
// picture path decides the shape imageReply draws: "b" gives a wide picture, "p" an upright one.
// Popularity follows the id, so 603 gets 100 - 3 = 97.
json movieRow(std::int64_t id) {
  return {{"adult", false},          {"backdrop_path", "/b" + std::to_string(id) + ".jpg"},
          {"genre_ids", {18, 53}},   {"id", id},
          {"original_language", "en"}, {"original_title", movieTitle(id)},
          {"overview", "A story told by movie " + std::to_string(id) + "."},
          {"popularity", 100.0 - static_cast<double>(id % 100)},
          {"poster_path", "/p" + std::to_string(id) + ".jpg"},
          {"release_date", "1999-03-31"}, {"title", movieTitle(id)},
          {"video", false},           {"vote_average", 7.5},
          {"vote_count", 1200}};
}

// The series counterpart of movieRow, with "name" and "first_air_date" where a movie has "title"
// and "release_date".
json seriesRow(std::int64_t id) {
  return {{"adult", false},          {"backdrop_path", "/b" + std::to_string(id) + ".jpg"},
          {"genre_ids", {18}},       {"id", id},
          {"origin_country", {"US"}}, {"original_language", "en"},
          {"original_name", seriesName(id)},
          {"overview", "A series numbered " + std::to_string(id) + "."},
          {"popularity", 80.0},      {"poster_path", "/p" + std::to_string(id) + ".jpg"},
          {"first_air_date", "2008-01-20"}, {"name", seriesName(id)},
          {"vote_average", 8.1},     {"vote_count", 900}};
}

// A person as lists show them; castMember and crewMember add the role to it.
json personRow(std::int64_t id) {
  return {{"adult", false},   {"gender", 2},
          {"id", id},         {"known_for_department", "Acting"},
          {"name", personName(id)}, {"original_name", personName(id)},
          {"popularity", 20.0}, {"profile_path", "/r" + std::to_string(id) + ".jpg"}};
}

// Wraps rows in TMDb's paging envelope. The total assumes that all pages are as full as this one:
// 20 rows on 3 pages give 60.
json page(json results, int number, int totalPages) {
  // Counted first, because the rows are moved away while the reply is being built.
  const auto count = results.size();
  return {{"page", number}, {"results", std::move(results)}, {"total_pages", totalPages},
          {"total_results", static_cast<int>(count) * totalPages}};
}

// A list of 20 rows per page, three pages; each list has its own block of ids so that rows differ.
json listPage(const std::string& list, int number, bool series) {
  // The hash only picks where in a common block of 60 ids a list starts. Its value depends on the
  // standard library, so a test should not expect particular ids on a given list.
  std::size_t hash = std::hash<std::string>{}(list);
  json results = json::array();
  for (int i = 0; i < 20; ++i) {
    // Pages 1 to 3 walk through the 60 ids once, wrapping at the end: a start of 50 puts offsets
    // 50 to 59 and then 0 to 9 on page 1. Page 4 would repeat page 1.
    std::int64_t id = (series ? World::firstSeriesId : World::firstMovieId) +
                      static_cast<std::int64_t>((hash + static_cast<std::size_t>(i + (number - 1) * 20)) % 60);
    results.push_back(series ? seriesRow(id) : movieRow(id));
  }
  return page(std::move(results), number, 3);
}

// Adds a role to a person's row. The credit id combines person and order, so it is unique within a
// cast.
json castMember(std::int64_t person, int order, const std::string& character) {
  json row = personRow(person);
  row["cast_id"] = order + 1;
  row["character"] = character;
  row["credit_id"] = "c" + std::to_string(person) + "_" + std::to_string(order);
  row["order"] = order;
  return row;
}

// The department given here replaces "Acting" from the person's row, so a director is known for
// directing.
json crewMember(std::int64_t person, const std::string& job, const std::string& department) {
  json row = personRow(person);
  row["known_for_department"] = department;
  row["credit_id"] = "k" + std::to_string(person);
  row["department"] = department;
  row["job"] = job;
  return row;
}

// The same people for every title: five actors from firstPersonId on and the next id as director.
// Movies and series share this reply.
json credits(std::int64_t id) {
  json cast = json::array();
  for (int i = 0; i < 5; ++i) cast.push_back(castMember(World::firstPersonId + i, i, "Role " + std::to_string(i + 1)));
  return {{"id", id}, {"cast", cast}, {"crew", {crewMember(World::firstPersonId + 5, "Director", "Directing")}}};
}

// Turns a list row into a details reply. The genre ids give way to objects with names, for the
// same two genres, 18 and 53.
json movieDetails(std::int64_t id) {
  json movie = movieRow(id);
  movie.erase("genre_ids");
  movie["genres"] = {{{"id", 18}, {"name", "Drama"}}, {{"id", 53}, {"name", "Thriller"}}};
  // Ties the movie to the other services: Trakt's replies read the TMDb id back out of this one.
  movie["imdb_id"] = imdbOf(id);
  movie["runtime"] = 136;
  movie["status"] = "Released";
  movie["tagline"] = "Free your mind.";
  movie["budget"] = 63000000;
  movie["revenue"] = 463517383;
  movie["spoken_languages"] = {{{"english_name", "English"}, {"iso_639_1", "en"}, {"name", "English"}}};
  movie["production_countries"] = {{{"iso_3166_1", "US"}, {"name", "United States of America"}}};
  movie["production_companies"] = json::array();
  return movie;
}

// A season as the series' details list it; number 0 is the specials. The id is the series times
// ten plus the season, so series 5, season 2 gives 52. Ids stay distinct across series while
// season numbers are below ten.
json seasonSummary(std::int64_t series, int number) {
  return {{"air_date", "2008-01-20"}, {"episode_count", 3}, {"id", series * 10 + number},
          {"name", number == 0 ? "Specials" : "Season " + std::to_string(number)}, {"overview", ""},
          {"poster_path", "/p" + std::to_string(series) + ".jpg"}, {"season_number", number}, {"vote_average", 7.0}};
}

json seriesDetails(std::int64_t id) {
  json series = seriesRow(id);
  series.erase("genre_ids");
  series["genres"] = {{{"id", 18}, {"name", "Drama"}}};
  // The creator is the id after the director's in credits(), so nobody holds two jobs on a series.
  series["created_by"] = {{{"id", World::firstPersonId + 6}, {"credit_id", "cb1"}, {"name", personName(World::firstPersonId + 6)},
                           {"gender", 2}, {"profile_path", nullptr}}};
  // The specials are not counted here: two seasons of three episodes make six, while the list
  // below has three entries because it includes season 0. tmdbReply replaces the count and the
  // list when a look asks for more seasons.
  series["number_of_seasons"] = 2;
  series["number_of_episodes"] = 6;
  series["seasons"] = {seasonSummary(id, 0), seasonSummary(id, 1), seasonSummary(id, 2)};
  series["status"] = "Ended";
  series["languages"] = {"en"};
  series["episode_run_time"] = {45};
  series["in_production"] = false;
  return series;
}

// Its id packs series, season and number: series 7, season 2, episode 3 gives 7203. That stays
// unambiguous up to season 9 and episode 99.
json episode(std::int64_t series, int season, int number) {
  return {{"air_date", "2008-01-20"},
          {"episode_number", number},
          {"id", series * 1000 + season * 100 + number},
          {"name", "Episode " + std::to_string(number)},
          {"overview", "Episode " + std::to_string(number) + " of season " + std::to_string(season) + "."},
          {"production_code", ""},
          {"runtime", 45},
          {"season_number", season},
          {"show_id", series},
          {"still_path", "/s" + std::to_string(series) + ".jpg"},
          {"vote_average", 8.0},
          {"vote_count", 10},
          {"crew", json::array()},
          {"guest_stars", json::array()}};
}

// A season with its episodes, adjusted by the look. The look is keyed by episode number alone, so
// it applies to each season of each series alike.
json seasonDetails(std::int64_t series, int number, const World::SeriesLook& look) {
  json episodes = json::array();
  const auto& looks = look.episodes;
  // The map is sorted, so its last key is the highest episode named. Naming just episode 5 gives
  // five episodes, of which 1 to 4 keep their usual names; there are at least three.
  const int count = looks.empty() ? 3 : std::max(3, looks.rbegin()->first);
  for (int e = 1; e <= count; ++e) {
    json one = episode(series, number, e);
    if (const auto named = looks.find(e); named != looks.end()) {
      one["name"] = named->second.name;
      // A null path is how a reply says that an episode has no picture.
      if (!named->second.still) one["still_path"] = nullptr;
    }
    episodes.push_back(std::move(one));
  }
  json season = seasonSummary(series, number);
  // The details carry the episodes themselves in place of their count.
  season.erase("episode_count");
  season["_id"] = "s" + std::to_string(series) + "_" + std::to_string(number);
  season["episodes"] = std::move(episodes);
  return season;
}

// Details of any person id. Unlike a title's IMDb id, the "nm" number is not padded.
json personDetails(std::int64_t id) {
  return {{"adult", false},
          {"also_known_as", json::array()},
          {"biography", personName(id) + " is an actor of the loopback world."},
          {"birthday", "1964-09-02"},
          {"deathday", nullptr},
          {"gender", 2},
          {"homepage", nullptr},
          {"id", id},
          {"imdb_id", "nm" + std::to_string(id)},
          {"known_for_department", "Acting"},
          {"name", personName(id)},
          {"place_of_birth", "Beirut, Lebanon"},
          {"popularity", 20.0},
          {"profile_path", "/r" + std::to_string(id) + ".jpg"}};
}

// The first four movies for any person, as cast only, so the reply does not depend on who is asked
// about beyond the echoed id.
json personMovieCredits(std::int64_t id) {
  json cast = json::array();
  for (int i = 0; i < 4; ++i) {
    json row = movieRow(World::firstMovieId + i);
    row["character"] = "Role";
    row["credit_id"] = "pm" + std::to_string(i);
    row["order"] = i;
    cast.push_back(row);
  }
  return {{"id", id}, {"cast", cast}, {"crew", json::array()}};
}

// Like personMovieCredits, with the first two series; credit ids start with "pt" instead of "pm",
// so the two sets stay apart when they are combined.
json personSeriesCredits(std::int64_t id) {
  json cast = json::array();
  for (int i = 0; i < 2; ++i) {
    json row = seriesRow(World::firstSeriesId + i);
    row["character"] = "Role";
    row["credit_id"] = "pt" + std::to_string(i);
    row["episode_count"] = 3;
    cast.push_back(row);
  }
  return {{"id", id}, {"cast", cast}, {"crew", json::array()}};
}

// Answers by a word in the query, whatever its case: "matrix" gives one movie, one series and one
// person, "movie" gives twenty movies, and other text an empty page. "matrix" is tested first, so
// "Matrix movie" gives the three mixed rows.
json multiSearch(const std::string& query) {
  std::string lower = query;
  // The parameter is unsigned char because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  json results = json::array();
  if (lower.find("matrix") != std::string::npos) {
    json movie = movieRow(World::firstMovieId);
    movie["media_type"] = "movie";
    json series = seriesRow(World::firstSeriesId);
    series["media_type"] = "tv";
    json person = personRow(World::firstPersonId);
    person["media_type"] = "person";
    // Uses the movie row after its media_type was added, since the rows inside known_for carry
    // that field too.
    person["known_for"] = json::array({movie});
    results = {movie, series, person};
  } else if (lower.find("movie") != std::string::npos) {
    // Every other movie's title is "Movie <id>": a page of them, each with a poster of its own.
    for (std::int64_t id = World::firstMovieId + 1; id <= World::firstMovieId + 20; ++id) {
      json movie = movieRow(id);
      movie["media_type"] = "movie";
      results.push_back(std::move(movie));
    }
  }
  return page(std::move(results), 1, 1);
}

// Picks the reply by path alone, whatever the method; no value means an unknown path, which
// normalReply turns into TMDb's 404 body. The look is passed in as a copy, so nothing here needs
// the world's lock.
std::optional<json> tmdbReply(const RecordedRequest& request, const World::SeriesLook& look) {
  const std::regex& moviePath = patterns().moviePath;
  const std::regex& movieSub = patterns().movieSub;
  const std::regex& seriesPath = patterns().seriesPath;
  const std::regex& seriesSub = patterns().seriesSub;
  const std::regex& seasonPath = patterns().seasonPath;
  const std::regex& episodePath = patterns().episodePath;
  const std::regex& personPath = patterns().personPath;
  const std::regex& personSub = patterns().personSub;
  const std::regex& movieList = patterns().movieList;
  const std::regex& seriesList = patterns().seriesList;
  const std::regex& findPath = patterns().findPath;
  std::smatch m;
  const std::string& path = request.path;
  int number = 1;
  if (auto p = request.queryValue("page")) {
    try {
      // Zero and negative pages count as 1. Text that is no number, or one too large for an int,
      // throws and leaves the 1 set above.
      number = std::max(1, std::stoi(*p));
    } catch (...) {
    }
  }
  // The whole path seeds the list, so a daily and a weekly trending list may start at different
  // ids.
  if (std::regex_match(path, m, movieList)) return listPage(path, number, false);
  if (std::regex_match(path, m, seriesList)) return listPage(path, number, true);
  if (std::regex_match(path, m, moviePath)) return movieDetails(std::stoll(m[1]));
  if (std::regex_match(path, m, movieSub)) {
    std::int64_t id = std::stoll(m[1]);
    std::string what = m[2];
    if (what == "credits") return credits(id);
    if (what == "external_ids") return json{{"id", id}, {"imdb_id", imdbOf(id)}};
    if (what == "recommendations" || what == "similar" || what == "reviews") return page(json::array(), 1, 1);
    // The remaining parts, such as videos or images, share one empty shape: the id and no results.
    return json{{"id", id}, {"results", json::array()}};
  }
  if (std::regex_match(path, m, seriesPath)) {
    json series = seriesDetails(std::stoll(m[1]));
    // An empty overview or a season count of 0 in the look keeps the world's own value.
    if (!look.overview.empty()) series["overview"] = look.overview;
    if (look.seasons > 0) {
      series["number_of_seasons"] = look.seasons;
      series["seasons"] = json::array();
      const auto id = series["id"].get<std::int64_t>();
      // Starts at 0 for the specials, so a look with four seasons lists five entries, while
      // number_of_seasons says 4.
      for (int number = 0; number <= look.seasons; ++number) series["seasons"].push_back(seasonSummary(id, number));
    }
    return series;
  }
  if (std::regex_match(path, m, seasonPath)) return seasonDetails(std::stoll(m[1]), std::stoi(m[2]), look);
  if (std::regex_match(path, m, episodePath)) return episode(std::stoll(m[1]), std::stoi(m[2]), std::stoi(m[3]));
  if (std::regex_match(path, m, seriesSub)) {
    std::int64_t id = std::stoll(m[1]);
    std::string what = m[2];
    if (what == "credits" || what == "aggregate_credits") return credits(id);
    if (what == "external_ids") return json{{"id", id}, {"imdb_id", imdbOf(id)}, {"tvdb_id", id}};
    if (what == "recommendations" || what == "similar") return page(json::array(), 1, 1);
    return json{{"id", id}, {"results", json::array()}};
  }
  if (std::regex_match(path, m, personPath)) return personDetails(std::stoll(m[1]));
  if (std::regex_match(path, m, personSub)) {
    std::int64_t id = std::stoll(m[1]);
    std::string what = m[2];
    if (what == "movie_credits") return personMovieCredits(id);
    if (what == "tv_credits") return personSeriesCredits(id);
    // Joins both filmographies and marks each row with its media type, which the separate replies
    // leave out.
    if (what == "combined_credits") {
      json movies = personMovieCredits(id), series = personSeriesCredits(id);
      json cast = json::array();
      for (auto row : movies["cast"]) { row["media_type"] = "movie"; cast.push_back(row); }
      for (auto row : series["cast"]) { row["media_type"] = "tv"; cast.push_back(row); }
      return json{{"id", id}, {"cast", cast}, {"crew", json::array()}};
    }
    if (what == "external_ids") return json{{"id", id}, {"imdb_id", "nm" + std::to_string(id)}};
    return json{{"id", id}, {"profiles", json::array()}};
  }
  if (path == "/3/search/multi") return multiSearch(request.queryValue("query").value_or(""));
  // Reuses the mixed search and keeps the movies. The media type is dropped because a search for
  // one kind does not carry it.
  if (path == "/3/search/movie") {
    json all = multiSearch(request.queryValue("query").value_or(""));
    json rows = json::array();
    for (auto row : all["results"]) if (row["media_type"] == "movie") { row.erase("media_type"); rows.push_back(row); }
    return page(rows, 1, 1);
  }
  if (path == "/3/search/tv") {
    json all = multiSearch(request.queryValue("query").value_or(""));
    json rows = json::array();
    for (auto row : all["results"]) if (row["media_type"] == "tv") { row.erase("media_type"); rows.push_back(row); }
    return page(rows, 1, 1);
  }
  if (std::regex_match(path, m, findPath)) {
    std::string id = m[1];
    json movies = json::array();
    // Only IMDb title ids find something. The digits are read as a TMDb id and come back as a
    // movie, even when the id was made for a series. An id without digits after "tt" throws and
    // leaves the list empty.
    if (id.rfind("tt", 0) == 0) {
      try {
        movies.push_back(movieRow(std::stoll(id.substr(2))));
      } catch (...) {
      }
    }
    return json{{"movie_results", movies}, {"tv_results", json::array()}, {"person_results", json::array()},
                {"tv_episode_results", json::array()}, {"tv_season_results", json::array()}};
  }
  // Movies and series share the two genres that the details use.
  if (path == "/3/genre/movie/list" || path == "/3/genre/tv/list")
    return json{{"genres", {{{"id", 18}, {"name", "Drama"}}, {{"id", 53}, {"name", "Thriller"}}}}};
  return std::nullopt;
}

// ---- TMDb images ----------------------------------------------------------------------------

std::string jpeg(int width, int height, int seed) {
  // Three bytes per pixel, row after row without padding, as the JPEG writer expects them.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // The noise starts from the seed and its unsigned arithmetic wraps by definition, so a given
  // size and seed draw the same picture on each run.
  std::uint32_t noise = 2166136261u ^ static_cast<std::uint32_t>(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
      // Red rises from left to right and wraps past 255. With seed 6 the left edge is 6 * 37 =
      // 222; at width 185 the last column reaches 253 + 222 = 475, stored as 219.
      p[0] = static_cast<unsigned char>((x * 255 / width + seed * 37) & 0xff);
      // Green rises from top to bottom; the top four bits of the noise add 0 to 15, so the picture
      // is not a smooth gradient.
      p[1] = static_cast<unsigned char>((y * 255 / height + (noise >> 28)) & 0xff);
      p[2] = static_cast<unsigned char>(((x + y) * 128 / (width + height) + seed * 11) & 0xff);
    }
  }
  std::string out;
  // The writer hands over its output in pieces, so the callback appends to the string that the
  // context points to. 85 is the JPEG quality.
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size)); },
      &out, width, height, 3, pixels.data(), 85);
  return out;
}

// Draws the picture a path asks for, or returns no value for a path of another form. Pictures are
// kept in the cache, since drawing and encoding cost far more than copying the bytes.
std::optional<std::string> imageReply(const std::string& path, std::mutex& mutex, std::map<std::string, std::string>& cache) {
  const std::regex& imagePath = patterns().imagePath;
  std::smatch m;
  if (!std::regex_match(path, m, imagePath)) return std::nullopt;
  const bool backdrop = m[3] == "b" || m[3] == "s";
  // "original" has no number and counts as 1280. The clamp below then bounds what a path can make
  // the server draw.
  int width = m[2].matched ? std::stoi(m[2]) : 1280;
  width = std::clamp(width, 45, 1920);
  // Backdrops and stills are 16:9, the rest 2:3, in whole pixels: a w780 backdrop is 438 high, a
  // w342 poster 513.
  int height = backdrop ? width * 9 / 16 : width * 3 / 2;
  // Ids share seven pictures per size and letter, which bounds the cache. Poster 603 at w342 has
  // the key "342x513p1", as 603 % 7 is 1.
  std::string key = std::to_string(width) + "x" + std::to_string(height) + m[3].str() + std::to_string(std::stoll(m[4]) % 7);
  // Held while drawing, so two requests for one picture do not both draw it. This is a mutex for
  // the images alone, so other services need not wait for it.
  std::lock_guard lock(mutex);
  auto& bytes = cache[key];
  if (bytes.empty()) bytes = jpeg(width, height, static_cast<int>(std::stoll(m[4]) % 7));
  return bytes;
}

// ---- Trakt ----------------------------------------------------------------------------------

json traktIds(std::int64_t tmdb, bool series) {
  // Trakt's own number is the TMDb id plus 500000, so code that takes one for the other asks for a
  // different title. The IMDb and TMDb ids agree with what the TMDb replies give.
  std::string slug = series ? "series-" + std::to_string(tmdb) : "movie-" + std::to_string(tmdb);
  json ids = {{"trakt", tmdb + 500000}, {"slug", slug}, {"imdb", imdbOf(tmdb)}, {"tmdb", tmdb}};
  if (series) ids["tvdb"] = tmdb + 70000;
  return ids;
}

json traktMovie(std::int64_t id) { return {{"title", movieTitle(id)}, {"year", 1999}, {"ids", traktIds(id, false)}}; }
json traktShow(std::int64_t id) { return {{"title", seriesName(id)}, {"year", 2008}, {"ids", traktIds(id, true)}}; }

// Answers lists, summaries and searches by id; a path of another form gets no value and so a 404.
std::optional<json> traktReply(const RecordedRequest& request) {
  const std::regex& searchById = patterns().searchById;
  std::smatch m;
  const std::string& path = request.path;
  const bool trending = path.find("/trending") != std::string::npos;
  if (path == "/movies/trending" || path == "/movies/popular" || path == "/shows/trending" || path == "/shows/popular") {
    const bool series = path.rfind("/shows", 0) == 0;
    json rows = json::array();
    for (int i = 0; i < 20; ++i) {
      // Twenty titles at offsets 20 to 39, inside the block of 60 that the TMDb lists draw from.
      std::int64_t id = (series ? World::firstSeriesId : World::firstMovieId) + 20 + i;
      json item = series ? traktShow(id) : traktMovie(id);
      // A trending row wraps the title and adds its watchers, 100 down to 81; a popular row is the
      // bare title.
      if (trending) rows.push_back({{"watchers", 100 - i}, {series ? "show" : "movie", item}});
      else rows.push_back(item);
    }
    return rows;
  }
  const std::regex& summary = patterns().summary;
  if (std::regex_match(path, m, summary)) {
    // Reading "0000603" as a number drops the padding that imdbOf added.
    const std::int64_t tmdb = std::stoll(m[2]);
    return m[1] == "shows" ? traktShow(tmdb) : traktMovie(tmdb);
  }
  if (std::regex_match(path, m, searchById)) {
    std::string id = m[2];
    std::int64_t tmdb = 0;
    try {
      // A TMDb id is read as it stands, an IMDb id after its "tt". Text that is no number throws,
      // and so does an id too short to cut; both give an empty list, Trakt's way of saying nothing
      // was found.
      tmdb = m[1] == "tmdb" ? std::stoll(id) : std::stoll(id.substr(2));
    } catch (...) {
      return json::array();
    }
    // A number alone does not tell a movie from a series, so the type parameter decides, and
    // without it the answer is a movie.
    const bool series = request.queryValue("type").value_or("movie") == "show";
    if (series) return json::array({{{"type", "show"}, {"score", 1000}, {"show", traktShow(tmdb)}}});
    return json::array({{{"type", "movie"}, {"score", 1000}, {"movie", traktMovie(tmdb)}}});
  }
  return std::nullopt;
}

// ---- Wikidata -------------------------------------------------------------------------------

std::optional<json> wikidataReply(const RecordedRequest& request, int titles) {
  // Looks in the URL first and then in a posted form, so either way of sending the query works.
  std::string query = request.queryValue("query").value_or(request.formValue("query").value_or(""));
  if (query.empty()) return std::nullopt;
  const std::regex& language = patterns().language;
  std::smatch m;
  std::string code = std::regex_search(query, m, language) ? m[1].str() : "en";
  std::string title = code == "en" ? "The Matrix" : (code == "cs" ? "Matrix" : "Matrix SK");
  std::string original = "Matrica";
  if (titles == 0) return json{{"head", {{"vars", json::array()}}}, {"results", {{"bindings", json::array()}}}};
  if (titles > 0) {
    // English, Czech, Slovak and the original name, as many of them distinct as asked for.
    const std::vector<std::string> names = {"Variant One", "Variant Two", "Variant Three", "Variant Four"};
    const int slot = code == "en" ? 0 : (code == "cs" ? 1 : 2);
    // With titles at 2, English gets "Variant One" while Czech, Slovak and the original name all
    // get "Variant Two". With 1 all four agree, with 4 all differ.
    title = names[static_cast<std::size_t>(std::min(slot, titles - 1))];
    original = names[static_cast<std::size_t>(std::min(3, titles - 1))];
  }
  json binding = {{"filmLabel", {{"xml:lang", code}, {"type", "literal"}, {"value", title}}},
                  {"publicationDate", {{"value", "1999-03-31T00:00:00Z"}}},
                  {"instanceLabel", {{"value", "film"}}},
                  {"originalTitle", {{"value", original}}}};
  return json{{"head", {{"vars", json::array()}}}, {"results", {{"bindings", json::array({binding})}}}};
}

// ---- Webshare, FastShare, HellSpy -----------------------------------------------------------

std::string xmlOk(const std::string& inner) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>OK</status>" + inner + "</response>"; }

// Webshare's XML replies. Login details are not checked: any login gets the same salt and token.
std::optional<std::string> webshareReply(const RecordedRequest& request) {
  const std::string& path = request.path;
  if (path == "/api/salt/") return xmlOk("<salt>UBDrzXm5</salt>");
  if (path == "/api/login/") return xmlOk("<token>world-token</token>");
  if (path == "/api/user_data/")
    return xmlOk("<id>7</id><ident>u7</ident><username>viewer</username><email>viewer@example.org</email><vip>1</vip><vip_days>30</vip_days>");
  if (path == "/api/logout/") return xmlOk("");
  if (path == "/api/search/") {
    std::string what = request.formValue("what").value_or("");
    std::string files;
    int index = 0;
    for (const char* quality : {"1080p", "720p"}) {
      // The ident is made from the length of the search text: "The Matrix" has ten characters and
      // gives ws10a and ws10b. Searches of equal length share idents.
      std::string ident = "ws" + std::to_string(what.size()) + (index == 0 ? "a" : "b");
      std::string name = what + ".1999." + quality + ".CZ.dabing.mkv";
      // Spaces become dots, so the name reads like a release:
      // "The.Matrix.1999.1080p.CZ.dabing.mkv".
      for (auto& c : name) if (c == ' ') c = '.';
      files += "<file><ident>" + ident + "</ident><name>" + name + "</name><type>mkv</type><img></img><stripe></stripe>"
               "<stripe_count>0</stripe_count><size>" + std::to_string(index == 0 ? 4200000000LL : 2100000000LL) +
               "</size><queued>0</queued><positive_votes>3</positive_votes><negative_votes>0</negative_votes>"
               "<password>0</password></file>";
      ++index;
    }
    return xmlOk("<total>2</total>" + files);
  }
  // Built by the same function that tests can call, so a test can work out the link to expect from
  // the ident.
  if (path == "/api/file_link/") return xmlOk("<link>" + World::webshareLink(request.formValue("ident").value_or("x")) + "</link>");
  if (path == "/api/file_info/")
    return xmlOk("<name>The.Matrix.1999.1080p.mkv</name><description></description><size>4200000000</size><type>mkv</type>");
  return std::nullopt;
}

// Any search finds one video, number 77, titled after the query, and any video id gets the same
// details.
std::optional<json> hellspyReply(const RecordedRequest& request) {
  const std::regex& videoPath = patterns().videoPath;
  std::smatch m;
  if (request.path == "/gw/search") {
    std::string query = request.queryValue("query").value_or("");
    json items = json::array();
    items.push_back({{"structType", "video"}, {"objectType", "GWSearchVideo"}, {"id", 77}, {"title", query + " 1999 720p"},
                     {"fileHash", "hs77"}, {"size", 1500000000}, {"duration", 8160}, {"thumbs", json::array()}});
    return json{{"items", items}, {"offset", "0"}, {"limit", "300"}, {"structType", "list"}};
  }
  if (std::regex_match(request.path, m, videoPath))
    return json{{"title", "HellSpy video"}, {"duration", 8160}, {"conversions", {{"720", "https://cdn.hellspy.test/v/77.mp4"}}}};
  return std::nullopt;
}

// FastShare has one address for everything, and the process parameter tells the calls apart:
// "login" gives the account, anything else is answered as a search.
std::optional<json> fastshareReply(const RecordedRequest& request) {
  if (request.path != "/api/api_kodi.php") return std::nullopt;
  std::string process = request.queryValue("process").value_or("");
  if (process == "login") {
    return json{{"user", {{"id", "7"}, {"email", "viewer@example.org"}, {"unlimited", false},
                          {"data", {{"unit", "GB"}, {"value", "10"}}}, {"hash", "world-hash"}}}};
  }
  // The search text may come as "term" or as "search"; without either the file is named after
  // "film".
  std::string term = request.queryValue("term").value_or(request.queryValue("search").value_or("film"));
  json file = {{"id", "fs1"}, {"position", "1"}, {"filename", term + ".1999.1080p.mkv"},
               {"data", {{"unit", "B"}, {"value", "3100000000"}}}, {"download_url", "https://dl.fastshare.test/f/fs1"},
               {"resolution", "1920x1080"}, {"uploaded_date", "2020-01-01"}, {"duration_f", "2:16:00"},
               {"duration", {{"unit", "s"}, {"value", "8160"}}}, {"thumbnail", "t.jpg"}};
  return json{{"search", {{"file", json::array({file})}}}};
}

// ---- Backend ----------------------------------------------------------------------------------

std::optional<json> backendReply(const RecordedRequest& request) {
  const std::regex& statistic = patterns().statistic;
  std::smatch m;
  if (request.method == "POST" && std::regex_match(request.path, m, statistic)) {
    const std::string kind = m[2];
    json reply = {{"success", true}, {"internal_title_id", 1}, {"external_id", std::stoll(m[1])},
                  {"source", request.queryValue("source").value_or("tmdb")}, {"type", request.queryValue("type").value_or("movie")},
                  {"title", movieTitle(std::stoll(m[1]))}};
    // The reply names its record after what was counted: view_id for a view, watch_id for a watch.
    reply[kind == "view" ? "view_id" : "watch_id"] = 1;
    return reply;
  }
  if (request.path == "/api/v1/health") return json{{"status", "ok"}};
  // atoll gives 0 for text that is no number, and the maximum lifts that and negative pages to 1.
  const std::int64_t number = std::max<std::int64_t>(1, std::atoll(request.queryValue("page").value_or("1").c_str()));
  if (request.path == "/api/v1/titlesWithStreams") {
    const bool series = request.queryValue("type").value_or("movie") == "tv";
    json results = json::array();
    for (int i = 0; i < 20; ++i) {
      // Adding a multiple of 20 does not change the remainder, so each page lists offsets 40 to 59
      // and differs only in its page number.
      std::int64_t id = (series ? World::firstSeriesId : World::firstMovieId) + 40 + (i + (number - 1) * 20) % 20;
      results.push_back({{"id", id}, {"tmdb_id", id}, {"title", series ? seriesName(id) : movieTitle(id)},
                         {"type", series ? "tv" : "movie"}, {"year", 1999}, {"stream_count", 1}, {"streams", json::array()}});
    }
    return json{{"results", results}, {"total", 60}, {"page", number}, {"limit", 20}, {"total_pages", 3}};
  }
  if (request.path == "/api/v1/stats/top-titles") {
    json rows = json::array();
    for (int i = 0; i < 10; ++i) {
      // Ten movies at offsets 50 to 59 with falling view counts, 100 down to 91. They overlap the
      // titles with streams above.
      std::int64_t id = World::firstMovieId + 50 + i;
      rows.push_back({{"title_id", i + 1}, {"title", movieTitle(id)}, {"original_title", movieTitle(id)}, {"type", "movie"},
                      {"view_count", 100 - i}, {"tmdb_id", id}});
    }
    return rows;
  }
  return std::nullopt;
}

// ---- Legacy stream API ----------------------------------------------------------------------

std::optional<json> legacyReply(const RecordedRequest& request) {
  if (request.path != "/legacy/ombex_api_get_media_streams.php") return std::nullopt;
  const std::int64_t number = std::max<std::int64_t>(1, std::atoll(request.queryValue("page").value_or("1").c_str()));
  json media = json::array();
  for (int i = 0; i < 20; ++i) {
    std::int64_t id = World::firstMovieId + 30 + i % 20;
    media.push_back({{"id", i + 1}, {"streams", json::array()}, {"imdb_id", imdbOf(id)}, {"tmdb_id", std::to_string(id)}});
  }
  return json{{"media", media}, {"pagination", {{"total", 60}, {"page", number}, {"per_page", 20}, {"total_pages", 3}}}};
}

// ---- Sosac ----------------------------------------------------------------------------------

// The catalogue finds one movie named as asked; the player gives it one SD link.
std::optional<json> sosacReply(const RecordedRequest& request, const std::string& apiHost, const std::string& playerHost) {
  // The settings tell the client which hosts to use, so both must be servers of this world, or the
  // next requests would leave it.
  if (request.path == "/settings")
    return json{{"domain", apiHost}, {"domain_label", "Sosac"}, {"streaming_provider", playerHost},
                {"streaming_provider_label", "Player"}};
  if (request.path == "/movies/advanced-search") {
    std::string keyword = request.queryValue("k").value_or("");
    return json::array({{{"_id", 7}, {"q", "sd"}, {"n", {{"en", {keyword}}}}, {"l", "sosac7"}, {"d", json::array()}}});
  }
  return std::nullopt;
}

// The player's two calls. The link it returns ends in the code that was asked for, so a test can
// see which one reached it.
std::optional<json> sosacPlayerReply(const RecordedRequest& request) {
  if (request.path != "/json_api_player.php") return std::nullopt;
  std::string action = request.queryValue("action").value_or("");
  if (action == "check-user") return json{{"result", 2}, {"expiration", "2030-01-01"}};
  if (action == "get-video-links")
    return json{{"version", "1.0"}, {"action", action}, {"timestamp", 1}, {"result", 1},
                {"URL", {{"cz", {{"SD", "https://cdn.sosac.test/" + request.queryValue("link").value_or("x")}}}}}};
  return std::nullopt;
}

}  // namespace

// All of the world's state, shared by the test's thread and the servers' threads. One mutex guards
// everything that changes after construction, except the image cache, which has its own. The
// servers map is filled in World's constructor and stays as it is from then on.
struct World::Impl {
  Options options;
  std::shared_ptr<const TlsFixture> tls = TlsFixture::localhost();
  std::map<std::string, std::unique_ptr<FakeServer>> servers;
  mutable std::mutex mutex;
  std::map<std::string, Fault> faults;
  std::map<std::string, Planted> planted;  // per service, in place of its own replies
  std::map<std::string, std::chrono::milliseconds> latencies;  // per service, over options.latency
  int wikidataTitles = -1;                                      // -1: the world's own titles
  SeriesLook seriesLook;                                        // empty: the world's own
  std::set<std::string> held;                                   // services whose replies wait
  std::condition_variable released;                             // a service let go, or the world ends
  bool ending = false;
  std::vector<LoggedRequest> log;
  std::uint64_t logEpoch = 0;  // counts clearLog(): a reply that ends later marks no request of a new log
  std::mutex imageMutex;
  std::map<std::string, std::string> imageCache;

  // Runs on a server's thread for each request: it logs the request, waits while the service is
  // held, builds the reply, bends it by the fault and arranges for the log to learn how the reply
  // ended.
  FakeReply answer(const std::string& service, const RecordedRequest& request) {
    const auto arrived = request.arrived;  // the moment the reply's latency counts from
    Fault fault = Fault::none;
    Planted plantedReply;
    std::chrono::milliseconds latency{0};
    std::size_t logged = 0;
    std::uint64_t epoch = 0;
    {
      // A unique_lock, because waiting has to release the mutex; otherwise a held service would
      // block all the others and the call that releases it.
      std::unique_lock lock(mutex);
      logged = log.size();
      epoch = logEpoch;
      // Logged before the wait, so a test can see that a request has arrived while its reply is
      // held.
      log.push_back({service, request.method, request.path, request.rawQuery, request.body, arrived, {}, {}});
      released.wait(lock, [&] { return ending || !held.count(service); });
      // Read after the wait, so a fault, a planted reply or a latency set while the request was
      // held still applies to it.
      if (auto f = faults.find(service); f != faults.end()) fault = f->second;
      // Copied out so that it runs without the lock; a planted reply may therefore call the
      // world's own methods without a deadlock.
      if (auto p = planted.find(service); p != planted.end()) plantedReply = p->second;
      auto own = latencies.find(service);
      latency = own != latencies.end() ? own->second : options.latency;
    }
    // The fault is laid over whichever reply was chosen, so a planted reply can be truncated or
    // dropped as well.
    FakeReply reply = plantedReply ? plantedReply(request) : normalReply(service, request);
    switch (fault) {
      case Fault::none: break;
      case Fault::serverError: reply = FakeReply::text("<html>Internal Server Error</html>", 500); break;
      case Fault::drop: reply = FakeReply::dropConnection(); break;
      // Keeps the first half, rounded down: 17 bytes become 8. Status and content type stay as
      // they were.
      case Fault::truncated: reply.body = reply.body.substr(0, reply.body.size() / 2); break;
      case Fault::wrongTypes:
        // Well-formed JSON whose fields have types the clients do not expect, such as a text for
        // the page and an object for the results. It passes the parser and tests what comes after
        // it.
        reply.body = R"({"page":"one","results":{"id":"x"},"total_pages":[],"items":7,"user":false,"search":1})";
        reply.contentType = "application/json";
        break;
      // 64 MiB of opening brackets: each byte nests one level deeper and none closes, which tests
      // limits on both size and depth.
      case Fault::huge: reply.body = std::string(64u << 20, '['); break;
    }
    reply.delay = latency;
    // Stamps one of the two end times, picked by the member pointer. It runs after answer() has
    // returned, so it takes the lock again.
    const auto mark = [this, logged, epoch](std::chrono::steady_clock::time_point LoggedRequest::*when) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(mutex);
      // After clearLog() the index may be out of range or belong to a newer request. A request
      // logged as number 3 before the clearing must not touch entry 3 of the new log.
      if (epoch == logEpoch) log[logged].*when = now;
    };
    reply.sent = [mark] { mark(&LoggedRequest::replied); };
    reply.abandoned = [mark] { mark(&LoggedRequest::closed); };
    return reply;
  }

  // The reply a healthy service gives. It is called without the lock, so the branches that need
  // changeable state copy it under a short lock first.
  FakeReply normalReply(const std::string& service, const RecordedRequest& request) {
    auto asJson = [](const std::optional<json>& value) {
      // No value from a reply function means that the service does not know the path.
      return value ? FakeReply::json(value->dump()) : FakeReply::withStatus(404);
    };
    if (service == "tmdb") {
      SeriesLook look;
      {
        std::lock_guard lock(mutex);
        look = seriesLook;
      }
      auto value = tmdbReply(request, look);
      // TMDb explains a missing resource in a JSON body, so its 404 is not the bare one of the
      // others.
      return value ? FakeReply::json(value->dump())
                   : FakeReply::json(R"({"status_code":34,"status_message":"The resource you requested could not be found.","success":false})", 404);
    }
    if (service == "tmdbImages") {
      auto bytes = imageReply(request.path, imageMutex, imageCache);
      if (!bytes) return FakeReply::withStatus(404);
      FakeReply reply;
      reply.body = std::move(*bytes);
      reply.contentType = "image/jpeg";
      return reply;
    }
    if (service == "trakt") return asJson(traktReply(request));
    if (service == "wikidata") {
      int titles = -1;
      {
        std::lock_guard lock(mutex);
        titles = wikidataTitles;
      }
      return asJson(wikidataReply(request, titles));
    }
    if (service == "webshare") {
      auto xml = webshareReply(request);
      if (!xml) return FakeReply::withStatus(404);
      FakeReply reply;
      reply.body = std::move(*xml);
      reply.contentType = "text/xml; charset=UTF-8";
      return reply;
    }
    if (service == "hellspy") return asJson(hellspyReply(request));
    if (service == "fastshare") return asJson(fastshareReply(request));
    if (service == "backend") return asJson(backendReply(request));
    if (service == "legacyStreams") return asJson(legacyReply(request));
    if (service == "sosac") {
      // Gives host and port without a scheme, the form the settings reply hands to the client.
      auto hostOf = [this](const std::string& name) {
        return servers.at(name)->host() + ":" + std::to_string(servers.at(name)->port());
      };
      return asJson(sosacReply(request, hostOf("sosac"), hostOf("sosacPlayer")));
    }
    if (service == "sosacPlayer") return asJson(sosacPlayerReply(request));
    return FakeReply::withStatus(404);
  }
};

// These names are the keys for servers, faults, latencies and the configuration. A new service
// needs its name here, a branch in normalReply and, when its address has a path, a root in
// baseUrl.
const std::vector<std::string>& World::serviceNames() {
  static const std::vector<std::string> names = {"tmdb", "tmdbImages", "trakt", "wikidata", "backend", "legacyStreams",
                                                 "webshare", "fastshare", "hellspy", "sosac", "sosacPlayer"};
  return names;
}

World::World() : World(Options{}) {}

World::World(Options options) : impl_(std::make_unique<Impl>()) {
  patterns();
  impl_->options = options;
  for (const auto& name : serviceNames()) {
    // All servers present the same certificate, so one CA file is enough to trust the whole world.
    auto server = std::make_unique<FakeServer>(impl_->tls->serverTls());
    // The callback holds the Impl and not the World. That is good until the destructor has stopped
    // the servers.
    Impl* impl = impl_.get();
    server->setFallback([impl, name](const RecordedRequest& request) { return impl->answer(name, request); });
    // Locked like answer(), which looks servers up (the Sosac pages name the player's address).
    std::lock_guard lock(impl_->mutex);
    impl_->servers.emplace(name, std::move(server));
  }
}

World::~World() {
  {
    // Set under the lock, so a thread that has just checked the condition is already waiting when
    // the notification comes and cannot miss it.
    std::lock_guard lock(impl_->mutex);
    impl_->ending = true;  // held replies go, so that the servers' threads can end
  }
  impl_->released.notify_all();
  // Done while Impl is still whole. The mutex and the log are declared after the servers and so
  // would be destroyed before them, while a reply might still need them.
  for (auto& [name, server] : impl_->servers) server->stop();
}

// Throws for an unknown name; the setters that call it rely on this to catch a misspelt service.
// The reference is good as long as the world lives.
FakeServer& World::server(const std::string& service) {
  auto found = impl_->servers.find(service);
  if (found == impl_->servers.end()) throw std::invalid_argument("no such service in the world: " + service);
  return *found->second;
}

const std::string& World::caFile() const { return impl_->tls->caFile(); }

// The server's address plus the path the client's base has at the real service, such as "/3" for
// TMDb. The paths matched by the reply functions contain these roots, so a change here needs the
// same change there. A service not in the map starts at the root.
std::string World::baseUrl(const std::string& service) const {
  static const std::map<std::string, std::string> roots = {
      {"tmdb", "/3"}, {"tmdbImages", "/t/p"}, {"wikidata", "/sparql"}, {"webshare", "/api"}, {"hellspy", "/gw"},
      {"backend", "/api"}, {"legacyStreams", "/legacy"}};
  auto server = impl_->servers.find(service);
  if (server == impl_->servers.end()) throw std::invalid_argument("no such service in the world: " + service);
  auto root = roots.find(service);
  return server->second->baseUrl() + (root == roots.end() ? "" : root->second);
}

// A configuration that sends each service to its own loopback server, with made-up keys and the
// world's CA file.
std::string World::configJson() const {
  json services = json::object();
  for (const auto& name : serviceNames()) services[name] = {{"baseUrl", baseUrl(name)}};
  services["tmdb"]["apiKey"] = "world-tmdb-key";
  services["trakt"]["clientId"] = "world-client-id";
  services["trakt"]["clientSecret"] = "world-client-secret";
  services["backend"]["apiKey"] = "world-backend-key";
  // The backend is pinned to the hash of the leaf's key, which its server presents, so the pin
  // check runs and passes.
  services["backend"]["pins"] = {impl_->tls->leaf().publicKeyBitsSha256Base64};
  return json{{"services", services}, {"caFile", caFile()}}.dump(2);
}

// Goes through the same JSON text that writeConfig saves, so a test in this process and a program
// started on the file read the same settings.
platform::Config World::config() const { return platform::Config::fromJsonText(configJson()); }

// Makes the folder if needed and replaces an existing config.json.
void World::writeConfig(const std::string& directory) const {
  std::filesystem::create_directories(directory);
  std::ofstream out(directory + "/config.json", std::ios::binary | std::ios::trunc);
  out << configJson();
  // A file that could not be opened leaves the stream failed, so one check after writing covers
  // that as well.
  if (!out) throw std::runtime_error("cannot write " + directory + "/config.json");
}

// Changes the general latency. A service with a latency of its own keeps that until
// restoreLatency().
void World::setLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.latency = latency;
}

void World::setLatency(const std::string& service, std::chrono::milliseconds latency) {
  (void)server(service);  // an unknown name throws
  std::lock_guard lock(impl_->mutex);
  impl_->latencies[service] = latency;
}

// Goes back to the general latency; without a latency of its own the service is unaffected.
void World::restoreLatency(const std::string& service) {
  std::lock_guard lock(impl_->mutex);
  impl_->latencies.erase(service);
}

// Requests that arrive from now on are logged and then wait. One that is already past the wait is
// still answered. Holding twice needs a single release, since the names are kept in a set.
void World::holdReplies(const std::string& service) {
  (void)server(service);  // an unknown name throws
  std::lock_guard lock(impl_->mutex);
  impl_->held.insert(service);
}

void World::releaseReplies(const std::string& service) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held.erase(service);
  }
  // All services wait on one condition, so every waiter is woken; those whose service is still
  // held check and go back to waiting.
  impl_->released.notify_all();
}

// From 1 to 4 sets how many different names the film has, 0 makes Wikidata find nothing, and any
// negative number brings back the world's own titles. More than 4 throws, as there are only four
// names to give.
void World::setWikidataTitles(int count) {
  if (count > 4) throw std::invalid_argument("the world knows at most four titles of a film");
  std::lock_guard lock(impl_->mutex);
  impl_->wikidataTitles = count < 0 ? -1 : count;
}

// Applies to all series from the next TMDb reply on. A default look brings back the world's own.
void World::setSeriesLook(SeriesLook look) {
  std::lock_guard lock(impl_->mutex);
  impl_->seriesLook = std::move(look);
}

// The fault stays for all later requests of the service until restore() or another fault;
// Fault::none has the effect of no entry.
void World::fail(const std::string& service, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[service] = fault;
}

// The function replaces the service's replies until restore(). It runs on a server's thread
// without the world's lock, so anything it shares with the test needs its own protection.
void World::plant(const std::string& service, Planted make) {
  (void)server(service);  // an unknown name throws
  std::lock_guard lock(impl_->mutex);
  impl_->planted[service] = std::move(make);
}

// Takes back both the fault and the planted reply. A hold or a latency stays and has its own call
// to undo it.
void World::restore(const std::string& service) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.erase(service);
  impl_->planted.erase(service);
}

// A copy of the moment: end times that are marked later do not appear in it, so a test that waits
// for a reply to end must ask again.
std::vector<World::LoggedRequest> World::requestLog() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// The requests of one service in the order they were logged.
std::vector<World::LoggedRequest> World::requestsTo(const std::string& service) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LoggedRequest> out;
  for (const auto& r : impl_->log) if (r.service == service) out.push_back(r);
  return out;
}

// Includes requests whose replies are still held, because they are logged on arrival.
std::size_t World::requestCount(const std::string& service) const { return requestsTo(service).size(); }

void World::clearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  // Raised under the same lock as the clearing, so a reply that ends later sees either the old log
  // with its number or the new one with another.
  ++impl_->logEpoch;
}

// The link that Webshare's file_link reply gives for an ident. It depends on nothing else, so the
// server and a test arrive at the same text.
std::string World::webshareLink(const std::string& ident) {
  return "https://dl.webshare.test/" + ident + "/The%20Matrix.mkv?token=one-time";
}

}  // namespace tavek::test
