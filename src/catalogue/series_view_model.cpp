#include "catalogue/series_view_model.hpp"

#include "catalogue/movie_sources.hpp"

namespace tavek::catalogue {

namespace {

std::size_t slot(SeriesCategory category) { return static_cast<std::size_t>(category); }

std::vector<SeriesItem> tmdbRow(const tmdb::TVSeriesPage& page) {
  std::vector<SeriesItem> items;
  items.reserve(page.results.size());
  for (const auto& series : page.results) items.push_back(seriesItem(series));
  return items;
}

template <class Entry, class ShowOf>
std::vector<SeriesItem> traktRow(const CatalogueServices& services, const std::vector<Entry>& entries, ShowOf showOf) {
  const auto& tvSeries = services.tmdb->tvSeries();
  const std::string& language = services.language;
  return completeWithDetails(
      entries, [&](const Entry& entry) { return showOf(entry).ids.tmdb; },
      [&](std::int64_t id) { return tvSeries->details(id, language); },
      [](const tmdb::TVSeries& series, const Entry&) { return seriesItem(series); },
      "Error fetching TMDb details for series ");
}

std::vector<SeriesItem> loadRow(const CatalogueServices& services, SeriesCategory category) {
  const std::optional<std::string> language = services.language;
  const auto& tvSeries = services.tmdb->tvSeries();
  switch (category) {
    case SeriesCategory::popular:
      return tmdbRow(tvSeries->popular(1, language));
    case SeriesCategory::topRated:
      return tmdbRow(tvSeries->topRated(1, language));
    case SeriesCategory::onTheAir:
      return tmdbRow(tvSeries->onTheAir(1, language));
    case SeriesCategory::airingToday:
      return tmdbRow(tvSeries->airingToday(1, language));
    case SeriesCategory::ombexNewAdded: {
      auto reply = services.ombex->titlesWithStreams(backend::ApiDataType::tv, 1, kCataloguePageSize);
      std::vector<SeriesItem> items;
      for (const auto& title : reply.results) {
        if (!title.tmdbId) continue;
        // The backend's poster is a whole address; it serves as both images.
        std::optional<platform::Url> poster;
        if (auto address = title.posterUrl()) poster = platform::Url::parse(*address);
        items.emplace_back(*title.tmdbId, title.title, poster, poster);
      }
      return items;
    }
    case SeriesCategory::traktTrending:
      return traktRow(services, services.trakt->getTrendingShows(1, kCataloguePageSize),
                      [](const trakt::TrendingTraktShow& entry) -> const trakt::TraktShowSummary& { return entry.show; });
    case SeriesCategory::traktPopular:
      return traktRow(services, services.trakt->getPopularShows(1, kCataloguePageSize),
                      [](const trakt::TraktShowSummary& show) -> const trakt::TraktShowSummary& { return show; });
  }
  return {};
}

}  // namespace

const std::vector<SeriesCategory>& SeriesViewModel::rowOrder() {
  static const std::vector<SeriesCategory> order = {
      SeriesCategory::ombexNewAdded, SeriesCategory::traktTrending, SeriesCategory::traktPopular,
      SeriesCategory::popular,       SeriesCategory::topRated,      SeriesCategory::onTheAir,
      SeriesCategory::airingToday,
  };
  return order;
}

SeriesViewModel::SeriesViewModel(std::shared_ptr<CatalogueApp> app) : app_(std::move(app)) {}

SeriesViewModel::~SeriesViewModel() { loads_.cancel(); }

const std::vector<SeriesItem>& SeriesViewModel::row(SeriesCategory category) const { return rows_[slot(category)]; }

bool SeriesViewModel::needsInitialLoad() const {
  return popularSeries().empty() && topRatedSeries().empty() && onTheAirSeries().empty() &&
         airingTodaySeries().empty() && trendingSeries().empty();
}

void SeriesViewModel::loadAll() {
  if (isLoading_) return;
  isLoading_ = true;
  errorMessage_.reset();
  changed();
  const auto services = CatalogueServices::of(*app_, true);
  std::vector<RowJob<SeriesItem>> jobs;
  for (SeriesCategory category : rowOrder()) {
    jobs.push_back({[services, category] { return loadRow(services, category); },
                    [this, category](std::vector<SeriesItem> items) { assign(category, std::move(items)); },
                    [this, category](std::exception_ptr error) { handleError(error, category); }});
  }
  loads_.start(std::move(jobs), [this] {
    isLoading_ = false;
    changed();
  });
}

void SeriesViewModel::cancel() {
  loads_.cancel();
  if (isLoading_) {
    isLoading_ = false;
    changed();
  }
}

void SeriesViewModel::assign(SeriesCategory category, std::vector<SeriesItem> items) {
  rows_[slot(category)] = std::move(items);
  changed();
}

void SeriesViewModel::handleError(const std::exception_ptr& error, SeriesCategory category) {
  if (reportRowFailure(errorMessage_, caseName(category), "series", error)) changed();
}

}  // namespace tavek::catalogue
