// TMDb's JSON replies, as every record the client reads.
#include "../fuzz_target.hpp"
#include "../json_records.hpp"
#include "tmdb/models/models.hpp"

// Parses the input once and tries the listed records on that one tree, in order; whatever decodes
// is encoded again with the same wireCoding. A record is exercised only if it is named in this
// list, and PageableListResult appears once per item type because each instantiation is decoding
// code of its own.
TAVEK_FUZZ_TARGET(tmdb_json) {
  using namespace tavek::tmdb;
  tavek::fuzz::decodeEach<Movie, TVSeries, TVSeason, TVEpisode, Person, PersonCombinedCredits, PersonMovieCredits,
                          PersonTVSeriesCredits, ShowCredits, TVSeriesAggregateCredits, TVSeasonAggregateCredits,
                          ImageCollection, PersonImageCollection, VideoCollection, APIConfiguration, FindResponse,
                          PageableListResult<MovieListItem>, PageableListResult<TVSeriesListItem>,
                          PageableListResult<PersonListItem>, PageableListResult<Review>, GenreList, Certifications,
                          ShowWatchProviderResult, WatchProviderResult, WatchProviderRegions, ContentRatingResult,
                          MovieExternalLinksCollection, TVSeriesExternalLinksCollection, AccountDetails, Token,
                          Session, GuestSession, TMDbStatusResponse>(tavek::fuzz::text(data, size), wireCoding);
  return 0;
}
