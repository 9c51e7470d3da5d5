/*
 * Loads a person and their film and series credits in the background, and offers them as sorted
 * lists and display texts. loadActorDetails() runs three requests side by side in one background
 * job; the person is posted as soon as it is there, the four credit lists follow in one step, and
 * finishLoad() then closes the load and runs the completion. Posted steps reach the view model
 * through a weak pointer and do nothing once it is gone. The getters at the end supply fallback
 * texts for missing data.
 */
#include "detail/actor_detail_view_model.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "platform/localization.hpp"

namespace tavek::detail {

// Newest first, undated credits after all dated ones. 2020-05-01 comes before 2019-12-31, and of
// two undated credits id 7 comes before id 3. Two equal dates compare false both ways, so the
// stable sorts below keep those credits in the order of the reply.
bool creditComesBefore(const std::optional<platform::CivilDate>& aDate, std::int64_t aId,
                       const std::optional<platform::CivilDate>& bDate, std::int64_t bId) {
  if (aDate && bDate) return static_cast<std::chrono::sys_days>(*aDate) > static_cast<std::chrono::sys_days>(*bDate);
  if (aDate) return true;
  if (bDate) return false;
  return aId > bId;
}

void sortCredits(std::vector<MovieItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const MovieItem& a, const MovieItem& b) {
    return creditComesBefore(a.releaseDate, a.id, b.releaseDate, b.id);
  });
}

void sortCredits(std::vector<SeriesItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const SeriesItem& a, const SeriesItem& b) {
    return creditComesBefore(a.firstAirDate, a.id, b.firstAirDate, b.id);
  });
}

MovieItem movieItem(const tmdb::Movie& movie) {
  MovieItem item(movie.id, movie.title, movie.backdropPath, movie.posterPath);
  // The sort reads this date; without it the credit would be placed among the undated ones.
  item.releaseDate = movie.releaseDate;
  return item;
}

SeriesItem seriesItem(const tmdb::TVSeries& series) {
  SeriesItem item(series.id, series.name, series.backdropPath, series.posterPath);
  item.firstAirDate = series.firstAirDate;
  return item;
}

// Counts a year only once its anniversary is reached: from 2000-06-15 to 2024-06-14 gives 24 - 1 =
// 23, one day later 24. Someone born on 29 February turns a year older on 1 March in a common
// year, since 28 is still less than 29.
int wholeYearsBetween(const platform::CivilDate& birthday, const platform::CivilDate& until) {
  int years = static_cast<int>(until.year()) - static_cast<int>(birthday.year());
  const unsigned untilMonth = static_cast<unsigned>(until.month());
  const unsigned birthMonth = static_cast<unsigned>(birthday.month());
  if (untilMonth < birthMonth ||
      (untilMonth == birthMonth && static_cast<unsigned>(until.day()) < static_cast<unsigned>(birthday.day()))) {
    --years;
  }
  return years;
}

// The calendar day in the device's time zone, so an age changes at local midnight and not at
// midnight UTC.
platform::CivilDate localDate(std::chrono::system_clock::time_point moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  ::localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 stand for January 2024.
  return platform::CivilDate{std::chrono::year(local.tm_year + 1900),
                             std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                             std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

ActorDetailViewModel::ActorDetailViewModel(std::int64_t actorId, DetailAppPtr app, std::shared_ptr<platform::Clock> clock)
    : app_(std::move(app)), actorId_(actorId), clock_(clock ? std::move(clock) : platform::Clock::system()) {}

ActorDetailViewModel::~ActorDetailViewModel() = default;

namespace {

struct LoadedCredits {
  std::vector<MovieItem> movieActing, movieCrew;
  std::vector<SeriesItem> tvActing, tvCrew;
};

LoadedCredits buildLists(const tmdb::PersonMovieCredits& movies, const tmdb::PersonTVSeriesCredits& series) {
  LoadedCredits lists;
  for (const auto& m : movies.cast) lists.movieActing.push_back(movieItem(m));
  for (const auto& m : movies.crew) lists.movieCrew.push_back(movieItem(m));
  for (const auto& s : series.cast) lists.tvActing.push_back(seriesItem(s));
  for (const auto& s : series.crew) lists.tvCrew.push_back(seriesItem(s));
  // One entry per job: a director who also wrote the film would show the film twice.
  lists.movieCrew = uniqued(lists.movieCrew, [](const MovieItem& i) { return i.id; });
  lists.tvCrew = uniqued(lists.tvCrew, [](const SeriesItem& i) { return i.id; });
  sortCredits(lists.movieActing);
  sortCredits(lists.movieCrew);
  sortCredits(lists.tvActing);
  sortCredits(lists.tvCrew);
  return lists;
}

}  // namespace

void ActorDetailViewModel::loadActorDetails(std::function<void()> completion) {
  // A call during a load starts nothing. Its completion runs at once, before the running load has
  // ended, and the completion of the first caller stays in place.
  if (isLoading) {
    if (completion) completion();
    return;
  }
  isLoading = true;
  errorMessage.reset();
  loadCompletion_ = std::move(completion);

  // Client and languages are read here, before the job starts, so the background work does not go
  // through app_. Without a language callback the language is an empty string.
  std::shared_ptr<tmdb::TMDbClient> client = app_->tmdbApi ? app_->tmdbApi() : nullptr;
  auto language = [this] { return app_->selectedLanguage ? app_->selectedLanguage() : std::string(); };
  const std::string personLanguage = language();
  const std::string movieLanguage = language();
  const std::string seriesLanguage = language();
  std::weak_ptr<ActorDetailViewModel> weak = weak_from_this();
  const std::int64_t id = actorId_;
  // The copy capture takes only what the job names. No member is used in it directly, so this is
  // not captured and the weak pointer is the only way back.
  load_.start([=](const BackgroundRun::Poster& post) {
    try {
      // Thrown inside the try block so that a missing client ends the load the same way as a
      // failed request.
      if (!client) throw tmdb::TMDbError::unknown();
      // Awaited in the order person, movie credits, series credits; the first failure met in
      // that order ends the load, and leaving the scope cancels and awaits the others.
      ParallelRequests requests;
      // The requests may use the job's client, id and language by reference, because the scope
      // does not end before they have been awaited.
      auto person = requests.start<tmdb::Person>([&] { return client->people()->details(id, personLanguage); });
      auto movies =
          requests.start<tmdb::PersonMovieCredits>([&] { return client->people()->movieCredits(id, movieLanguage); });
      auto series = requests.start<tmdb::PersonTVSeriesCredits>(
          [&] { return client->people()->tvSeriesCredits(id, seriesLanguage); });
      tmdb::Person loaded = person->get();
      // Posted ahead of the credits, with isLoading still true: whoever reads person at this point
      // must not take the lists as loaded.
      post([weak, loaded]() {
        if (auto self = weak.lock()) self->person = loaded;
      });
      const auto movieCredits = movies->get();
      const auto seriesCredits = series->get();
      // Held by a shared_ptr so that the posted step can be copied without copying the lists, and
      // can still move them out although its own captures are const.
      auto lists = std::make_shared<LoadedCredits>(buildLists(movieCredits, seriesCredits));
      post([weak, lists] {
        if (auto self = weak.lock()) {
          self->movieActingCredits = std::move(lists->movieActing);
          self->movieCrewCredits = std::move(lists->movieCrew);
          self->tvActingCredits = std::move(lists->tvActing);
          self->tvCrewCredits = std::move(lists->tvCrew);
          self->finishLoad(std::nullopt);
        }
      });
    } catch (const platform::Cancelled&) {
    } catch (...) {
      // A cancelled job is caught above and posts nothing, as cancelLoad() resets the state
      // itself. Any other exception is thrown again here to get at its text; one not derived from
      // std::exception takes the text of the unknown TMDb error.
      std::string failure;
      try {
        throw;
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = tmdb::TMDbError::unknown().what();
      }
      const std::string text = platform::localized("Failed to load actor details: %@", {failure});
      post([weak, text] {
        if (auto self = weak.lock()) self->finishLoad(text);
      });
    }
  });
}

void ActorDetailViewModel::finishLoad(std::optional<std::string> failure) {
  if (failure) errorMessage = std::move(failure);
  isLoading = false;
  // The completion is moved out and the member cleared before the call, with isLoading already
  // false, so the completion may itself call loadActorDetails(): the new load is accepted and its
  // completion is not overwritten afterwards.
  auto completion = std::move(loadCompletion_);
  loadCompletion_ = nullptr;
  if (completion) completion();
}

void ActorDetailViewModel::cancelLoad() {
  if (!isLoading) return;
  load_.cancel();
  isLoading = false;
  // The completion is dropped without being run, so a caller must not wait for it after a cancel.
  loadCompletion_ = nullptr;
}

std::string ActorDetailViewModel::birthYear() const {
  if (!person || !person->birthday) return "N/A";
  char buffer[16];
  // Pads to four digits, so the year 985 reads "0985".
  std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(person->birthday->year()));
  return buffer;
}

std::optional<int> ActorDetailViewModel::age() const {
  if (!person || !person->birthday) return std::nullopt;
  // For someone who has died this gives the age at death; otherwise the age today by clock_.
  const platform::CivilDate until = person->deathday ? *person->deathday : localDate(clock_->now());
  return wholeYearsBetween(*person->birthday, until);
}

std::string ActorDetailViewModel::placeOfBirth() const {
  // ActorDetailView::header() compares with this exact text to leave the line out, so the two must
  // change together.
  return person && person->placeOfBirth ? *person->placeOfBirth : std::string("N/A");
}

std::string ActorDetailViewModel::knownForDepartment() const {
  return person && person->knownForDepartment ? *person->knownForDepartment : std::string("Acting");
}

std::string ActorDetailViewModel::biography() const {
  return person && person->biography ? *person->biography : platform::localized("biography_not_available");
}

}  // namespace tavek::detail
