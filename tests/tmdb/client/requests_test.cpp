// Every service call against the loopback server: which method, path, query and body it sends.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tmdb/client/fixture.hpp"

namespace tavek::tmdb::testing {
namespace {

using Query = std::map<std::string, std::string>;

// One service call and the request it must produce. It is an aggregate filled by position, so the
// order of the fields is the order of the values in each row; a new field belongs at the end with
// a default, as body has, or the rows below stop matching.
struct Row {
  const char* name;
  // Makes the call on the client handed in by the test, so the table can be built without a
  // fixture. Results are dropped, because the rows check what is sent and not what comes back.
  std::function<void(TMDbClient&)> call;
  const char* method;
  // Written as the server records it, which is after unescaping: the row for "a/../b?x=1" expects
  // those very characters here although they travel escaped. The escaped form is checked in the
  // last test of this suite.
  std::string path;  // below /3
  // The complete set of items, with values unescaped. An argument left at nullopt must give no
  // item at all, while an empty value is still an item: an empty people list expects with_people
  // with "", and discover with nothing given expects {}.
  Query query;       // besides api_key
  // JSON text of the expected body. Left at nullopt, it makes the test demand an empty body and no
  // Content-Type header, so rows without a body still check something.
  std::optional<std::string> body = std::nullopt;
};

// The session given to the account calls; its id comes back as session_id=S1 in their queries. The
// row that deletes a session makes its own, S9, since there the id is expected in the body and the
// query stays empty.
Session session() { return Session{true, "S1"}; }

// Builds the table, one row per call and variant; a new service call is covered by adding a row.
// Mind the argument order: season and episode calls take the innermost number first, so details(5,
// 1, 100) is episode 5 of season 1 of series 100 and expects /tv/100/season/1/episode/5. The
// country given to watchProviders and contentRatings must not show up in the query, which is why
// those rows expect {}.
std::vector<Row> rows() {
  using std::nullopt;
  // Image languages are cut to the part before the dash and entries with nothing there are
  // dropped, then "null" is added: "en-US", "cs", "" and "-" become "en,cs,null". The row's lambda
  // captures the filter by value, because this local is gone by the time the call runs.
  const MovieImageFilter movieImages{{std::vector<std::string>{"en-US", "cs", "", "-"}}};
  // Video languages go out whole and without the added "null", so the same "en-US" that gives "en"
  // for images stays "en-US" here: the row expects "en-US,cs". Keep the two filters apart when
  // changing either.
  const MovieVideoFilter movieVideos{{std::vector<std::string>{"en-US", "cs"}}};
  return {
      // account
      {"account details", [](TMDbClient& c) { c.account()->details(session()); }, "GET", "/account", {{"session_id", "S1"}}},
      {"favourite movies, nothing given", [](TMDbClient& c) { c.account()->favouriteMovies(nullopt, nullopt, 7, session()); },
       "GET", "/account/7/favorite/movies", {{"session_id", "S1"}}},
      {"favourite movies, sort and page",
       [](TMDbClient& c) { c.account()->favouriteMovies(FavouriteSort::createdAt(true), 2, 7, session()); }, "GET",
       "/account/7/favorite/movies", {{"session_id", "S1"}, {"sort_by", "created_at.desc"}, {"page", "2"}}},
      {"favourite series", [](TMDbClient& c) { c.account()->favouriteTVSeries(FavouriteSort::createdAt(false), nullopt, 7, session()); },
       "GET", "/account/7/favorite/tv", {{"session_id", "S1"}, {"sort_by", "created_at.asc"}}},
      {"movie watch list", [](TMDbClient& c) { c.account()->movieWatchlist(nullopt, 3, 7, session()); }, "GET",
       "/account/7/watchlist/movies", {{"session_id", "S1"}, {"page", "3"}}},
      {"series watch list", [](TMDbClient& c) { c.account()->tvSeriesWatchlist(nullopt, nullopt, 7, session()); }, "GET",
       "/account/7/watchlist/tv", {{"session_id", "S1"}}},
      {"remove favourite movie", [](TMDbClient& c) { c.account()->removeFavouriteMovie(550, 7, session()); }, "POST",
       "/account/7/favorite", {{"session_id", "S1"}}, R"({"media_type":"movie","media_id":550,"favorite":false})"},
      {"add favourite series", [](TMDbClient& c) { c.account()->addFavouriteTVSeries(66, 7, session()); }, "POST",
       "/account/7/favorite", {{"session_id", "S1"}}, R"({"media_type":"tv","media_id":66,"favorite":true})"},
      {"add series to watch list", [](TMDbClient& c) { c.account()->addTVSeriesToWatchlist(66, 7, session()); }, "POST",
       "/account/7/watchlist", {{"session_id", "S1"}}, R"({"media_type":"tv","media_id":66,"watchlist":true})"},
      {"remove movie from watch list", [](TMDbClient& c) { c.account()->removeMovieFromWatchlist(5, 7, session()); }, "POST",
       "/account/7/watchlist", {{"session_id", "S1"}}, R"({"media_type":"movie","media_id":5,"watchlist":false})"},
      // authentication
      {"guest session", [](TMDbClient& c) { c.authentication()->guestSession(); }, "GET", "/authentication/guest_session/new", {}},
      {"request token", [](TMDbClient& c) { c.authentication()->requestToken(); }, "GET", "/authentication/token/new", {}},
      {"session from a token",
       [](TMDbClient& c) { c.authentication()->createSession(Token{true, "T1", {}}); }, "POST",
       "/authentication/session/new", {}, R"({"request_token":"T1"})"},
      {"delete session", [](TMDbClient& c) { c.authentication()->deleteSession(Session{false, "S9"}); }, "DELETE",
       "/authentication/session", {}, R"({"session_id":"S9"})"},
      {"key check", [](TMDbClient& c) { c.authentication()->validateKey(); }, "GET", "/authentication", {}},
      // reference data
      {"movie certifications", [](TMDbClient& c) { c.certifications()->movieCertifications(); }, "GET", "/certification/movie/list", {}},
      {"series certifications", [](TMDbClient& c) { c.certifications()->tvSeriesCertifications(); }, "GET", "/certification/tv/list", {}},
      {"company", [](TMDbClient& c) { c.companies()->details(1); }, "GET", "/company/1", {}},
      {"api configuration", [](TMDbClient& c) { c.configurations()->apiConfiguration(); }, "GET", "/configuration", {}},
      {"countries", [](TMDbClient& c) { c.configurations()->countries("cs"); }, "GET", "/configuration/countries", {{"language", "cs"}}},
      {"jobs", [](TMDbClient& c) { c.configurations()->jobsByDepartment(); }, "GET", "/configuration/jobs", {}},
      {"languages", [](TMDbClient& c) { c.configurations()->languages(); }, "GET", "/configuration/languages", {}},
      {"movie genres", [](TMDbClient& c) { c.genres()->movieGenres(); }, "GET", "/genre/movie/list", {}},
      {"series genres", [](TMDbClient& c) { c.genres()->tvSeriesGenres("sk"); }, "GET", "/genre/tv/list", {{"language", "sk"}}},
      {"find by IMDb id", [](TMDbClient& c) { c.find()->find("tt0137523", FindServiceType::imdbID); }, "GET",
       "/find/tt0137523", {{"external_source", "imdb_id"}}},
      {"find by TheTVDB id", [](TMDbClient& c) { c.find()->find("81189", FindServiceType::theTVDB); }, "GET", "/find/81189",
       {{"external_source", "tvdb_id"}}},
      {"find keeps a hostile id inside its segment", [](TMDbClient& c) { c.find()->find("a/../b?x=1", FindServiceType::youTube); },
       "GET", "/find/a/../b?x=1", {{"external_source", "youtube_id"}}},
      {"find keeps a dot-dot id as a segment instead of climbing", [](TMDbClient& c) { c.find()->find("..", FindServiceType::imdbID); },
       "GET", "/find/..", {{"external_source", "imdb_id"}}},
      // discover
      {"discover movies, nothing given", [](TMDbClient& c) { c.discover()->movies(); }, "GET", "/discover/movie", {}},
      {"discover movies, everything",
       [](TMDbClient& c) {
         // Sets every argument at once to show how each is written: ids 287 and 819 are joined by
         // a comma into "287,819", and popularity(true) becomes "popularity.desc", with true
         // meaning descending. The row after this one passes an empty list, which sends an empty
         // with_people instead of leaving it out.
         c.discover()->movies(DiscoverMovieFilter{std::vector<std::int64_t>{287, 819}}, MovieSort::popularity(true), 2, "en");
       },
       "GET", "/discover/movie", {{"with_people", "287,819"}, {"sort_by", "popularity.desc"}, {"page", "2"}, {"language", "en"}}},
      {"discover movies, empty people", [](TMDbClient& c) { c.discover()->movies(DiscoverMovieFilter{std::vector<std::int64_t>{}}); },
       "GET", "/discover/movie", {{"with_people", ""}}},
      {"discover series", [](TMDbClient& c) { c.discover()->tvSeries(TVSeriesSort::firstAirDate(false)); }, "GET", "/discover/tv",
       {{"sort_by", "first_air_date.asc"}}},
      // movies
      {"movie details", [](TMDbClient& c) { c.movies()->details(550); }, "GET", "/movie/550", {}},
      {"movie details in cs", [](TMDbClient& c) { c.movies()->details(550, "cs"); }, "GET", "/movie/550", {{"language", "cs"}}},
      {"movie credits", [](TMDbClient& c) { c.movies()->credits(550, "sk"); }, "GET", "/movie/550/credits", {{"language", "sk"}}},
      {"movie reviews", [](TMDbClient& c) { c.movies()->reviews(550, 2); }, "GET", "/movie/550/reviews", {{"page", "2"}}},
      {"movie images", [movieImages](TMDbClient& c) { c.movies()->images(550, movieImages); }, "GET", "/movie/550/images",
       {{"include_image_language", "en,cs,null"}}},
      {"movie images without languages", [](TMDbClient& c) { c.movies()->images(550, MovieImageFilter{}); }, "GET",
       "/movie/550/images", {}},
      {"movie videos", [movieVideos](TMDbClient& c) { c.movies()->videos(550, movieVideos); }, "GET", "/movie/550/videos",
       {{"include_video_language", "en-US,cs"}}},
      {"movie recommendations", [](TMDbClient& c) { c.movies()->recommendations(550, 1, "cs"); }, "GET",
       "/movie/550/recommendations", {{"page", "1"}, {"language", "cs"}}},
      {"similar movies", [](TMDbClient& c) { c.movies()->similar(550); }, "GET", "/movie/550/similar", {}},
      {"now playing", [](TMDbClient& c) { c.movies()->nowPlaying(); }, "GET", "/movie/now_playing", {}},
      {"popular movies", [](TMDbClient& c) { c.movies()->popular(1, nullopt, "cs"); }, "GET", "/movie/popular",
       {{"page", "1"}, {"language", "cs"}}},
      {"top rated movies", [](TMDbClient& c) { c.movies()->topRated(nullopt, "CZ"); }, "GET", "/movie/top_rated", {{"region", "CZ"}}},
      {"upcoming movies", [](TMDbClient& c) { c.movies()->upcoming(4, "SK", "sk"); }, "GET", "/movie/upcoming",
       {{"page", "4"}, {"region", "SK"}, {"language", "sk"}}},
      {"movie watch providers", [](TMDbClient& c) { c.movies()->watchProviders(550, "CZ"); }, "GET", "/movie/550/watch/providers", {}},
      {"movie external ids", [](TMDbClient& c) { c.movies()->externalLinks(550); }, "GET", "/movie/550/external_ids", {}},
      // people
      {"person", [](TMDbClient& c) { c.people()->details(31, "cs"); }, "GET", "/person/31", {{"language", "cs"}}},
      {"person combined credits", [](TMDbClient& c) { c.people()->combinedCredits(31); }, "GET", "/person/31/combined_credits", {}},
      {"person movie credits", [](TMDbClient& c) { c.people()->movieCredits(31); }, "GET", "/person/31/movie_credits", {}},
      {"person series credits", [](TMDbClient& c) { c.people()->tvSeriesCredits(31, "en"); }, "GET", "/person/31/tv_credits",
       {{"language", "en"}}},
      {"person images", [](TMDbClient& c) { c.people()->images(31); }, "GET", "/person/31/images", {}},
      {"popular people", [](TMDbClient& c) { c.people()->popular(); }, "GET", "/person/popular", {}},
      {"person external ids", [](TMDbClient& c) { c.people()->externalLinks(31); }, "GET", "/person/31/external_ids", {}},
      // search
      {"search all", [](TMDbClient& c) { c.search()->searchAll("Fight Club", nullopt, nullopt, "cs"); }, "GET", "/search/multi",
       {{"query", "Fight Club"}, {"language", "cs"}}},
      {"search all, empty text", [](TMDbClient& c) { c.search()->searchAll(""); }, "GET", "/search/multi", {{"query", ""}}},
      {"search movies",
       [](TMDbClient& c) { c.search()->searchMovies("x&y=z", MovieSearchFilter{1999, "CZ", false}, 2); }, "GET",
       "/search/movie",
       {{"query", "x&y=z"}, {"primary_release_year", "1999"}, {"region", "CZ"}, {"include_adult", "false"}, {"page", "2"}}},
      {"search series", [](TMDbClient& c) { c.search()->searchTVSeries("q", TVSeriesSearchFilter{2008, 2010, nullopt}); }, "GET",
       "/search/tv", {{"query", "q"}, {"first_air_date_year", "2008"}, {"year", "2010"}}},
      {"search people", [](TMDbClient& c) { c.search()->searchPeople("q", PersonSearchFilter{true}); }, "GET", "/search/person",
       {{"query", "q"}, {"include_adult", "true"}}},
      // trending
      {"trending movies", [](TMDbClient& c) { c.trending()->movies(TrendingTimeWindowFilterType::day, 3); }, "GET",
       "/trending/movie/day", {{"page", "3"}}},
      {"trending series", [](TMDbClient& c) { c.trending()->tvSeries(TrendingTimeWindowFilterType::week); }, "GET",
       "/trending/tv/week", {}},
      {"trending people", [](TMDbClient& c) { c.trending()->people(TrendingTimeWindowFilterType::week, nullopt, "sk"); }, "GET",
       "/trending/person/week", {{"language", "sk"}}},
      // seasons and episodes
      {"season", [](TMDbClient& c) { c.tvSeasons()->details(2, 100, "sk"); }, "GET", "/tv/100/season/2", {{"language", "sk"}}},
      {"season 0", [](TMDbClient& c) { c.tvSeasons()->details(0, 100); }, "GET", "/tv/100/season/0", {}},
      {"season credits", [](TMDbClient& c) { c.tvSeasons()->aggregateCredits(2, 100); }, "GET", "/tv/100/season/2/aggregate_credits", {}},
      {"season images",
       [](TMDbClient& c) { c.tvSeasons()->images(2, 100, TVSeasonImageFilter{{std::vector<std::string>{"en-US", "de"}}}); }, "GET",
       "/tv/100/season/2/images", {{"include_image_language", "en,de,null"}}},
      {"season videos", [](TMDbClient& c) { c.tvSeasons()->videos(2, 100); }, "GET", "/tv/100/season/2/videos", {}},
      {"episode", [](TMDbClient& c) { c.tvEpisodes()->details(5, 1, 100); }, "GET", "/tv/100/season/1/episode/5", {}},
      {"episode images", [](TMDbClient& c) { c.tvEpisodes()->images(5, 1, 100); }, "GET", "/tv/100/season/1/episode/5/images", {}},
      {"episode videos",
       [](TMDbClient& c) { c.tvEpisodes()->videos(5, 1, 100, TVEpisodeVideoFilter{{std::vector<std::string>{"en-US", "de"}}}); },
       "GET", "/tv/100/season/1/episode/5/videos", {{"include_video_language", "en-US,de"}}},
      // series
      {"series", [](TMDbClient& c) { c.tvSeries()->details(100); }, "GET", "/tv/100", {}},
      {"series credits", [](TMDbClient& c) { c.tvSeries()->credits(100, "cs"); }, "GET", "/tv/100/credits", {{"language", "cs"}}},
      {"series aggregate credits", [](TMDbClient& c) { c.tvSeries()->aggregateCredits(100); }, "GET", "/tv/100/aggregate_credits", {}},
      {"series reviews", [](TMDbClient& c) { c.tvSeries()->reviews(100, 2, "en"); }, "GET", "/tv/100/reviews",
       {{"page", "2"}, {"language", "en"}}},
      {"series images",
       [](TMDbClient& c) { c.tvSeries()->images(100, TVSeriesImageFilter{{std::vector<std::string>{"en-US", "cs"}}}); }, "GET",
       "/tv/100/images", {{"include_image_language", "en,cs,null"}}},
      {"series videos", [](TMDbClient& c) { c.tvSeries()->videos(100, TVSeriesVideoFilter{{std::vector<std::string>{}}}); }, "GET",
       "/tv/100/videos", {{"include_video_language", ""}}},
      {"series recommendations", [](TMDbClient& c) { c.tvSeries()->recommendations(100); }, "GET", "/tv/100/recommendations", {}},
      {"similar series", [](TMDbClient& c) { c.tvSeries()->similar(100, 3); }, "GET", "/tv/100/similar", {{"page", "3"}}},
      {"popular series", [](TMDbClient& c) { c.tvSeries()->popular(2, "cs"); }, "GET", "/tv/popular", {{"page", "2"}, {"language", "cs"}}},
      {"top rated series", [](TMDbClient& c) { c.tvSeries()->topRated(nullopt, nullopt); }, "GET", "/tv/top_rated", {}},
      {"series on the air", [](TMDbClient& c) { c.tvSeries()->onTheAir(1, nullopt); }, "GET", "/tv/on_the_air", {{"page", "1"}}},
      {"series airing today", [](TMDbClient& c) { c.tvSeries()->airingToday(nullopt, "sk"); }, "GET", "/tv/airing_today",
       {{"language", "sk"}}},
      {"series watch providers", [](TMDbClient& c) { c.tvSeries()->watchProviders(100, "CZ"); }, "GET", "/tv/100/watch/providers", {}},
      {"series external ids", [](TMDbClient& c) { c.tvSeries()->externalLinks(100); }, "GET", "/tv/100/external_ids", {}},
      {"series content ratings", [](TMDbClient& c) { c.tvSeries()->contentRatings(100, "CZ"); }, "GET", "/tv/100/content_ratings", {}},
      // watch providers
      {"provider regions", [](TMDbClient& c) { c.watchProviders()->countries("cs"); }, "GET", "/watch/providers/regions",
       {{"language", "cs"}}},
      {"movie providers", [](TMDbClient& c) { c.watchProviders()->movieWatchProviders(WatchProviderFilter{"CZ"}); }, "GET",
       "/watch/providers/movie", {{"watch_region", "CZ"}}},
      {"series providers", [](TMDbClient& c) { c.watchProviders()->tvSeriesWatchProviders(WatchProviderFilter{}); }, "GET",
       "/watch/providers/tv", {}},
  };
}

// Adds nothing to the fixture; it gives these tests their own suite name, while the server, the
// client and transport() come from the base class.
class RequestTable : public TMDbFixture {};

// Runs the rows one after another against the same server and client, comparing the single request
// each one leaves in the server's log with the row. The comparison is exact in both directions: a
// missing item fails, and so does an extra one.
TEST_F(RequestTable, EveryServiceCallSendsItsMethodPathQueryAndBody) {
  // Replies are empty objects: most records reject them, which is no concern here.
  server.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("{}"); });
  // The vector returned by rows() is kept alive by the loop itself, so the references into it hold
  // until the last row.
  for (const auto& row : rows()) {
    // The assertions below are shared by the whole table, so without the row's name a failure
    // would not tell which call caused it.
    SCOPED_TRACE(row.name);
    // The log would otherwise grow from row to row, and the second row would already find two
    // requests where exactly one is demanded.
    server.clearRequests();
    // By the time a reply is rejected its request is already in the log, so the throw costs the
    // test nothing. A TMDbError thrown before sending is not hidden either, because the log is
    // then empty and the count below fails. Exceptions of other types are not caught here and fail
    // the test.
    try {
      row.call(*client);
    } catch (const TMDbError&) {
    }
    auto sent = server.requests();
    // This has to be an ASSERT, since sent[0] is read next and would be out of range on an empty
    // log. It also ends the test, so the rows after a failing one are not run. Two requests for
    // one call fail here as well.
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.method, row.method);
    // Rows leave out the version prefix, so "/movie/550" is compared as "/3/movie/550".
    EXPECT_EQ(request.path, "/3" + row.path);
    // A map holds one value per name, so a repeated item collapses here and the comparison with
    // the row could not notice it. Comparing the sizes catches that: api_key with page sent twice
    // is 3 items against 2 in the map.
    Query query(request.query.begin(), request.query.end());
    EXPECT_EQ(request.query.size(), query.size()) << "a query item sent twice";
    // A request without the key makes at() throw, which also fails the test. The check must come
    // before the erase below, which takes the key out so that rows need not repeat it.
    EXPECT_EQ(query.at("api_key"), "k");
    query.erase("api_key");
    // Compares whole maps, so the order in which items were sent does not matter, but an
    // unexpected item or a changed value does.
    EXPECT_EQ(query, row.query);
    EXPECT_EQ(request.header("Accept"), "application/json");
    // The choice follows the row and not the method: the DELETE of a session carries a body and is
    // checked here too.
    if (row.body) {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
      // Both sides are parsed, so key order and spacing are free while names, values and their
      // JSON types must agree: an id sent as "550" instead of 550 fails.
      EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(*row.body));
    } else {
      // The header must be absent, which is what nullopt stands for; a header with an empty value
      // would not pass.
      EXPECT_EQ(request.header("Content-Type"), std::nullopt);
      EXPECT_EQ(request.body, "");
    }
  }
}

// Checks the escaped text itself, which the table cannot do because the server has unescaped the
// path before recording it. An id from outside must stay a single segment and must not add
// segments, a query or a fragment.
TEST_F(RequestTable, OutsideTextInAPathSegmentIsEncodedAndPlainIdsTravelUnchanged) {
  server.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("{}"); });
  // Letters and digits need no escaping, so an ordinary id must come out exactly as it went in.
  EXPECT_EQ(FindRequest("tt0137523", FindServiceType::imdbID, std::nullopt).path(), "/find/tt0137523");
  // Each character that could end the segment is escaped: "/" to %2F, "?" to %3F and "#" to %23,
  // along with "=" to %3D. Dots stay as they are, and with the slashes around them escaped, ".."
  // is no longer a segment of its own.
  EXPECT_EQ(FindRequest("a/../b?x=1#f", FindServiceType::imdbID, std::nullopt).path(), "/find/a%2F..%2Fb%3Fx%3D1%23f");
  // Goes below the services to the API client, whose urlRequest gives the finished URL as text.
  auto apiClient = TMDbFactory::makeAPIClient("k", transport());
  // The path is already escaped when the URL is put together and must not be escaped again: the
  // space is %20, not "+" and not %2520. Being a comparison of text, this also fixes the order of
  // the items, api_key before external_source, which the table leaves open.
  EXPECT_EQ(apiClient->urlRequest(FindRequest("a b", FindServiceType::imdbID, std::nullopt)).url,
            server.url("/3/find/a%20b?api_key=k&external_source=imdb_id"));
}

}  // namespace
}  // namespace tavek::tmdb::testing
