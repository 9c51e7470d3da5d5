#pragma once
// The state behind the person detail screen: one TMDb person's details with their movie and
// series credits (loaded together), turned into catalogue items, split into acting and crew
// lists (crew without repeats), each sorted newest first, and the fact texts of the header.
// Touched on the main thread only; requests run on a background task and post their results.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "detail/background_run.hpp"
#include "detail/detail_app.hpp"
#include "platform/concurrency.hpp"
#include "streams/catalogue_items.hpp"
#include "tmdb/models/models.hpp"

namespace tavek::detail {

using streams::MovieItem;
using streams::SeriesItem;

// Keeps, in order, the first element of each key and drops later ones with a key already seen.
template <class T, class KeyOf>
std::vector<T> uniqued(const std::vector<T>& list, KeyOf keyOf) {
  std::vector<T> kept;
  std::unordered_set<std::decay_t<decltype(keyOf(std::declval<const T&>()))>> seen;
  for (const auto& element : list) {
    if (seen.insert(keyOf(element)).second) kept.push_back(element);
  }
  return kept;
}

// Newest first: dated before undated; without dates the larger identifier first.
bool creditComesBefore(const std::optional<platform::CivilDate>& aDate, std::int64_t aId,
                       const std::optional<platform::CivilDate>& bDate, std::int64_t bId);
void sortCredits(std::vector<MovieItem>& items);
void sortCredits(std::vector<SeriesItem>& items);

MovieItem movieItem(const tmdb::Movie& movie);
SeriesItem seriesItem(const tmdb::TVSeries& series);

// Whole years from `birthday` to `until` (the day itself counts as completed).
int wholeYearsBetween(const platform::CivilDate& birthday, const platform::CivilDate& until);
// The local calendar date of a moment.
platform::CivilDate localDate(std::chrono::system_clock::time_point moment);

class ActorDetailViewModel : public std::enable_shared_from_this<ActorDetailViewModel> {
 public:
  // `clock` gives "today" for the age (the system clock when empty). Makes no request.
  ActorDetailViewModel(std::int64_t actorId, DetailAppPtr app, std::shared_ptr<platform::Clock> clock = nullptr);
  ~ActorDetailViewModel();
  ActorDetailViewModel(const ActorDetailViewModel&) = delete;
  ActorDetailViewModel& operator=(const ActorDetailViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  std::optional<tmdb::Person> person;
  std::vector<MovieItem> movieActingCredits;
  std::vector<SeriesItem> tvActingCredits;
  std::vector<MovieItem> movieCrewCredits;  // each movie once
  std::vector<SeriesItem> tvCrewCredits;    // each series once
  bool isLoading = false;
  std::optional<std::string> errorMessage;

  const DetailAppPtr& app() const { return app_; }
  std::int64_t actorId() const { return actorId_; }

  // Loads the person, the movie credits and the series credits at the same time; the person is
  // published as soon as it arrives, the four lists only when all three succeeded. Returns at
  // once; `completion` runs on the main thread when the load has ended.
  void loadActorDetails(std::function<void()> completion = {});
  // Stops a running load (the screen went away): nothing more of it is published.
  void cancelLoad();

  // "yyyy" of the birthday, or "N/A".
  std::string birthYear() const;
  // Whole years from the birthday to the death date, or to today while the person lives.
  std::optional<int> age() const;
  // The field itself (an empty text stays empty), else "N/A", "Acting" or the localised
  // "biography_not_available".
  std::string placeOfBirth() const;
  std::string knownForDepartment() const;
  std::string biography() const;

 private:
  void finishLoad(std::optional<std::string> failure);

  DetailAppPtr app_;
  std::int64_t actorId_;
  std::shared_ptr<platform::Clock> clock_;
  BackgroundRun load_;
  std::function<void()> loadCompletion_;
};

}  // namespace tavek::detail
