/*
 * Checks a TV show detail view model by scripting the replies of a fake HTTP server and of an
 * episode search, then looking at the model's public state and at the requests that arrived.
 * Replies are registered first, then the model is loaded, and only then are seasons selected or
 * episodes searched, because both work on the loaded series. Results reach the model through the
 * main queue, so a test has to drain it before it can see them. The server's routes and request
 * log last for the whole test: a later registration for a path takes over from the earlier one,
 * and counts add up until they are cleared. Two plain tests cover the creator rule and the episode
 * code without any server.
 */
#include "detail/tv_show_detail_view_model.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "detail_fixture.hpp"

namespace tavek::detail::testing {
namespace {

using nlohmann::json;
using test::FakeReply;

// Used both for an entry in the series' season list and as the base of a season's own reply, so
// the two agree on the id: season 2 is 702 in both.
json seasonJson(std::int64_t number) {
  return {{"id", 700 + number}, {"name", "Season " + std::to_string(number)}, {"season_number", number}};
}

// Seasons keep the order given, and tests index the model's season list by it. An empty firstAir
// sends an empty date, not a missing key.
json seriesJson(std::int64_t id, const std::vector<std::int64_t>& seasonNumbers, std::string firstAir = "2008-01-20") {
  json seasons = json::array();
  for (auto n : seasonNumbers) seasons.push_back(seasonJson(n));
  return {{"id", id}, {"name", "Breaking Bad"}, {"first_air_date", firstAir}, {"seasons", seasons}};
}

// Episode ids are built from season and number, so season 1 episode 2 is 1002 and season 2 episode
// 2 is 2002. They stay distinct across seasons while count is below 1000.
json episodesJson(std::int64_t season, int count) {
  json episodes = json::array();
  for (int i = 1; i <= count; ++i) {
    episodes.push_back({{"id", season * 1000 + i}, {"name", "Episode name " + std::to_string(i)},
                        {"episode_number", i}, {"season_number", season}});
  }
  json reply = seasonJson(season);
  reply["episodes"] = episodes;
  return reply;
}

// The JSON form, for credits served over HTTP. The name doubles as credit_id, while the id is the
// same for each member.
json crewMember(std::string name, std::string department, std::string job) {
  return {{"id", 1}, {"credit_id", name}, {"name", name}, {"department", department}, {"job", job}};
}

// The parsed form, for calling creatorOf directly. Only the three fields set here matter to the
// cases below.
tmdb::CrewMember crew(std::string name, std::string department, std::string job) {
  tmdb::CrewMember member;
  member.name = std::move(name);
  member.department = std::move(department);
  member.job = std::move(job);
  return member;
}

// Each helper that serves something only registers replies; no request is made until a test acts
// on a model.
class TVShowDetailViewModelTest : public DetailTest {
 protected:
  // The default id matches the series 5 that most tests serve; another id needs its own
  // serveSeries call.
  std::shared_ptr<TVShowDetailViewModel> model(std::int64_t id = 5) {
    return std::make_shared<TVShowDetailViewModel>(id, app);
  }
  // Details, identifiers (an IMDb link unless `imdb` is empty), credits and every season's
  // episodes (two each).
  void serveSeries(std::int64_t id, const json& series, std::string imdb = "tt0903747") {
    const std::string base = "/3/tv/" + std::to_string(id);
    server.on("GET", base, FakeReply::json(series.dump()));
    json links = {{"id", id}};
    // Without a link the key is left out entirely instead of being sent as an empty string.
    if (!imdb.empty()) links["imdb_id"] = imdb;
    server.on("GET", base + "/external_ids", FakeReply::json(links.dump()));
    // The only crew member is an executive producer, so a loaded model's director comes from the
    // second choice of the creator rule.
    const json credits = {{"id", id},
                          {"cast", json::array({{{"id", 17}, {"name", "Bryan Cranston"}, {"character", "Walter"},
                                                 {"credit_id", "c"}, {"order", 0}}})},
                          {"crew", json::array({crewMember("Vince Gilligan", "Production", "Executive Producer")})}};
    server.on("GET", base + "/credits", FakeReply::json(credits.dump()));
    for (const auto& season : series.value("seasons", json::array())) {
      const std::int64_t n = season["season_number"];
      server.on("GET", base + "/season/" + std::to_string(n), FakeReply::json(episodesJson(n, 2).dump()));
    }
    // Accepts a view posted under the series' own id. A test whose Trakt reply carries a different
    // id must register that path itself.
    server.on("POST", "/v1/stats/titles/external/" + std::to_string(id) + "/view", FakeReply::withStatus(204));
  }
  // The tmdb id returned here may differ from the series' own, which lets a test tell which of the
  // two a statistics request used.
  void serveTrakt(std::string imdb, std::int64_t tmdb) {
    server.on("GET", "/shows/" + imdb,
              FakeReply::json(json{{"title", "Breaking Bad"}, {"ids", {{"trakt", 1}, {"imdb", imdb}, {"tmdb", tmdb}}}}
                                  .dump()));
  }
  // The completion has to run after a failed load as well, since tests of failing loads also wait
  // here.
  void load(TVShowDetailViewModel& m) {
    bool done = false;
    m.loadTVShowDetails([&] { done = true; });
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_FALSE(m.isLoading);
  }
  // Runs one search and waits for its end.
  void search(TVShowDetailViewModel& m, const tmdb::TVEpisode& episode) {
    m.searchWebShare(episode);
    // Checked before the queue is drained: the flag must rise within the call, or the wait below
    // would end at once without a search having finished.
    ASSERT_TRUE(m.isSearchingWebshare);
    ASSERT_TRUE(drainUntil([&] { return !m.isSearchingWebshare; }));
  }
  // Keeps the order of the list, so comparing ids also checks how the results are sorted.
  std::vector<std::string> ids(const std::vector<streams::OmbexMovieStream>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }
  // The path is keyed by the episode's id, not the series'. Each ident is sent as source_stream_id
  // and comes back as the stream's id in the model. Season 1 episode 2 is fixed in the reply,
  // which fits episode 1002.
  void serveBackendStreams(std::int64_t episodeId, const std::vector<std::string>& idents) {
    json streams = json::array();
    for (const auto& ident : idents) {
      streams.push_back({{"title_id", 1}, {"provider_id", 1}, {"source_stream_id", ident}, {"video_height", 1080},
                         {"video_width", 1920}, {"video_codec", "h264"}, {"video_hdr", false}, {"video_3d", false},
                         {"subtitle_languages", json::array()}, {"tags", json::array()}, {"quality_score", 70},
                         {"available", true}, {"file_size", 1}, {"audio_languages", json::array()},
                         {"season_number", 1}, {"episode_number", 2}});
    }
    server.on("GET", "/v1/streaming/tmdb/" + std::to_string(episodeId) + "/streams",
              FakeReply::json(json{{"tmdb_id", episodeId}, {"type", "tv"}, {"title_id", 1}, {"title", "Breaking Bad"},
                                   {"stream_count", idents.size()}, {"streams", streams}}.dump()));
  }
};

// The role outranks the position in the crew: a director listed second beats a producer listed
// first. Position decides only between members with the same role, and department and job must
// both match exactly.
TEST(TVShowCreatorRule, TriesDirectorThenExecutiveProducerThenWriterInCrewOrder) {
  struct Case {
    const char* name;
    std::vector<tmdb::CrewMember> crew;
    std::optional<std::string> creator;
  };
  const std::vector<Case> cases = {
      {"empty crew", {}, std::nullopt},
      {"director wins over an earlier producer",
       {crew("P", "Production", "Executive Producer"), crew("D", "Directing", "Director")}, "D"},
      {"first of two producers", {crew("P1", "Production", "Executive Producer"), crew("P2", "Production", "Executive Producer")}, "P1"},
      {"writer only when nothing else", {crew("W", "Writing", "Writer"), crew("X", "Sound", "Director")}, "W"},
      {"a co-director does not qualify", {crew("C", "Directing", "Co-Director")}, std::nullopt},
      {"department must match too", {crew("D", "Writing", "Director")}, std::nullopt},
      {"case-sensitive", {crew("d", "directing", "director")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto creator = creatorOf(c.crew);
    // Mapping to an optional name lets one comparison cover both a found creator and none, without
    // reading through an empty result.
    EXPECT_EQ(creator ? std::optional<std::string>(creator->name) : std::nullopt, c.creator);
  }
}

// Two digits is a minimum width, not a limit: 5 becomes 05, while 123 keeps its three digits.
TEST(TVShowEpisodeCode, PadsToTwoDigitsAndKeepsLongerNumbers) {
  EXPECT_EQ(episodeCode(1, 5), "S01E05");
  EXPECT_EQ(episodeCode(10, 123), "S10E123");
  EXPECT_EQ(episodeCode(0, 0), "S00E00");
}

TEST_F(TVShowDetailViewModelTest, LoadRunsItsRequestsInSequenceAndSelectsTheFirstRegularSeason) {
  serveSeries(5, seriesJson(5, {0, 1, 2}));
  serveTrakt("tt0903747", 1396);
  // Trakt answers 1396 for series 5, so the view must be posted under 1396 and not under 5.
  server.on("POST", "/v1/stats/titles/external/1396/view", FakeReply::withStatus(204));
  auto m = model();
  load(*m);

  // The load's completion does not show that the view post has arrived, so the sixth request is
  // waited for before the log is read.
  ASSERT_TRUE(server.waitForRequests(6));
  const auto requests = server.requests();
  // An exact count also proves that the episodes of seasons 0 and 2 were not fetched.
  ASSERT_EQ(requests.size(), 6u);
  // The order carries dependencies: the Trakt lookup needs the IMDb link from the second reply,
  // and the view post needs the id from Trakt's.
  const std::vector<std::string> order = {"/3/tv/5", "/3/tv/5/external_ids", "/3/tv/5/credits",
                                          "/shows/tt0903747", "/3/tv/5/season/1",
                                          "/v1/stats/titles/external/1396/view"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(requests[i].path, order[i]) << i;
  EXPECT_EQ(requests[0].queryValue("language"), "cs");
  EXPECT_EQ(requests[2].queryValue("language"), "cs");
  EXPECT_EQ(requests[5].queryValue("type"), "tv");
  EXPECT_EQ(requests[5].queryValue("source"), "tmdb");

  ASSERT_TRUE(m->tvShow);
  EXPECT_EQ(m->seasons.size(), 3u);
  EXPECT_EQ(m->mainCast.size(), 1u);
  ASSERT_TRUE(m->director);
  EXPECT_EQ(m->director->name, "Vince Gilligan");
  ASSERT_TRUE(m->traktIDs);
  EXPECT_EQ(m->traktIDs->tmdb, 1396);
  ASSERT_TRUE(m->selectedSeason);
  // Season 0 comes first in the list but is passed over, because it holds specials; season 1 is
  // the first regular one.
  EXPECT_EQ(m->selectedSeason->seasonNumber, 1);
  ASSERT_EQ(m->episodes.size(), 2u);
  EXPECT_EQ(m->selectedEpisode, m->episodes.front());
  EXPECT_EQ(m->firstAirYear(), "2008");
  EXPECT_FALSE(m->errorMessage);

  // Loaded: a further call asks for nothing and changes nothing.
  server.clearRequests();
  m->loadTVShowDetails();
  // Looked at before draining, so a load that had started and was still waiting would show here.
  EXPECT_FALSE(m->isLoading);
  // Runs whatever the second call may have queued, so that the zero count below means something.
  platform::MainQueue::drain();
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TVShowDetailViewModelTest, SeasonListsWithoutARegularSeasonAndSeriesWithoutImdbOrTrakt) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> seasons;
    std::string imdb;
    bool traktFails;
    // No value means that no season may be selected, and then no episodes may be shown either.
    std::optional<std::int64_t> selected;
  };
  const std::vector<Case> cases = {
      {"specials only: none selected", {0}, "tt1", false, std::nullopt},
      {"no seasons, no IMDb link", {}, "", false, std::nullopt},
      {"Trakt lookup fails", {2}, "tt1", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, and the counts below are per case.
    server.clearRequests();
    serveSeries(8, seriesJson(8, c.seasons), c.imdb);
    if (c.traktFails) server.on("GET", "/shows/tt1", FakeReply::withStatus(500));
    else serveTrakt("tt1", 99);
    server.on("POST", "/v1/stats/titles/external/99/view", FakeReply::withStatus(204));
    auto m = model(8);
    load(*m);
    // A failing Trakt lookup or a missing IMDb link is not an error for the viewer; the series
    // still loads.
    EXPECT_FALSE(m->errorMessage);
    EXPECT_TRUE(m->tvShow);
    EXPECT_EQ(m->selectedSeason ? std::optional(m->selectedSeason->seasonNumber) : std::nullopt, c.selected);
    EXPECT_EQ(m->episodes.empty(), !c.selected);
    // Without an IMDb link there is nothing to look up, so the request is not made at all.
    EXPECT_EQ(count("GET", "/shows/tt1"), c.imdb.empty() ? 0u : 1u);
    // Without Trakt's identifier the series' own one is posted.
    if (c.imdb.empty() || c.traktFails) {
      EXPECT_FALSE(m->traktIDs);
      ASSERT_TRUE(drainUntil([&] { return count("POST", "/v1/stats/titles/external/8/view") == 1; }));
    } else {
      ASSERT_TRUE(drainUntil([&] { return count("POST", "/v1/stats/titles/external/99/view") == 1; }));
    }
  }
}

TEST_F(TVShowDetailViewModelTest, FailedCreditsLeaveNoSeriesAndTheNextLoadStartsAgain) {
  serveSeries(5, seriesJson(5, {1}));
  // Replaces the credits reply that serveSeries has just registered, so the load breaks at its
  // third request.
  server.on("GET", "/3/tv/5/credits", FakeReply::withStatus(404));
  auto m = model();
  load(*m);
  EXPECT_EQ(m->errorMessage, "Failed to load TV show details: Not found");
  // The details and the identifiers had already arrived, yet nothing of them is published: the
  // series appears only once the credits have succeeded too.
  EXPECT_FALSE(m->tvShow);
  EXPECT_TRUE(m->seasons.empty());
  EXPECT_TRUE(m->mainCast.empty());
  // The steps after the failed one are not reached: no Trakt lookup, no episodes and no view
  // counted.
  EXPECT_EQ(count("GET", "/shows/tt0903747"), 0u);
  EXPECT_EQ(count("GET", "/3/tv/5/season/1"), 0u);
  EXPECT_EQ(count("POST", "/v1/stats/titles/external/5/view"), 0u);

  serveSeries(5, seriesJson(5, {1}));
  // Trakt's id equals the series' own here, so the view path registered by serveSeries is enough.
  serveTrakt("tt0903747", 5);
  // Called directly and not through load, because the error must be seen gone before the queue is
  // drained.
  m->loadTVShowDetails();
  EXPECT_FALSE(m->errorMessage);  // cleared as the load starts
  ASSERT_TRUE(drainUntil([&] { return !m->isLoading; }));
  EXPECT_TRUE(m->tvShow);
  // One request from the failed load and one from this one: the retry starts from the details
  // again instead of resuming at the credits.
  EXPECT_EQ(count("GET", "/3/tv/5"), 2u);
  EXPECT_EQ(m->mainCast.size(), 1u);
}

// In Czech and Slovak the screen's line is in the viewer's language and the console's in English.
TEST_F(TVShowDetailViewModelTest, AFailedLoadIsToldInEnglishOnTheConsoleInEveryLanguage) {
  server.on("GET", "/3/tv/5", FakeReply::withStatus(401));
  for (const std::string language : {"cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    auto m = model();
    ::testing::internal::CaptureStdout();
    load(*m);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The reason is localized first and then put into the localized sentence, so the expectation
    // holds in both languages without spelling out the translations.
    EXPECT_EQ(m->errorMessage, platform::localized("Failed to load TV show details: %@", {platform::localized("Unauthorised")}));
    // Matches only up to the status; what follows the comma is left open.
    EXPECT_NE(console.find("Error fetching TV show details: tmdb: Unauthorised (status 401, "), std::string::npos) << console;
  }
  // The setting would otherwise carry over to later tests, which compare English messages.
  platform::setUiLanguage("en");
}

// A server's failure reads as what it is and what to do, not as "Unknown".
TEST_F(TVShowDetailViewModelTest, AServerErrorSaysSoInPlainWords) {
  server.on("GET", "/3/tv/5", FakeReply::withStatus(500));
  auto m = model();
  load(*m);
  EXPECT_EQ(m->errorMessage, "Failed to load TV show details: The server had a problem (500). Try again later.");
}

TEST_F(TVShowDetailViewModelTest, SeasonSelectionKeepsEarlierEpisodesOnFailureOrEmptySeasonAndDropsStaleReplies) {
  serveSeries(5, seriesJson(5, {1, 2, 3}));
  serveTrakt("tt0903747", 5);
  auto m = model();
  load(*m);
  // A copy, because the model's list is replaced by later selections.
  const auto firstEpisode = m->episodes.front();

  // Seasons 1, 2 and 3 are served in order, so season 3 sits at index 2. The selection and the
  // loading flag are checked before draining, as both must change within the call.
  auto select = [&](std::int64_t number) {
    bool done = false;
    m->selectSeason(m->seasons[static_cast<std::size_t>(number - 1)], [&] { done = true; });
    EXPECT_EQ(m->selectedSeason->seasonNumber, number);  // at once
    EXPECT_TRUE(m->isLoading);
    ASSERT_TRUE(drainUntil([&] { return done; }));
  };

  // A failed season: selected, but the shown episodes stay season 1's.
  server.on("GET", "/3/tv/5/season/2", FakeReply::withStatus(404));
  select(2);
  EXPECT_EQ(m->errorMessage, "Failed to load season details: Not found");
  // The model keeps two seasons apart: selectedSeason is what the viewer picked, now 2, and
  // episodesSeason is the one whose episodes are listed, still 1.
  EXPECT_EQ(m->episodesSeason->seasonNumber, 1);
  EXPECT_EQ(m->episodes.front(), firstEpisode);
  EXPECT_FALSE(m->isLoading);

  // A season without episodes: the list empties, the selected episode stays; the error is cleared.
  json empty = seasonJson(3);
  empty["episodes"] = json::array();
  server.on("GET", "/3/tv/5/season/3", FakeReply::json(empty.dump()));
  select(3);
  EXPECT_FALSE(m->errorMessage);
  EXPECT_TRUE(m->episodes.empty());
  EXPECT_EQ(m->selectedEpisode, firstEpisode);

  // Season 2 answers late, after season 1 was selected: its episodes never show.
  std::promise<void> release;
  // A shared future can be copied, so the handler can hold it by value; a lambda holding a plain
  // future could not be copied.
  auto gate = release.get_future().share();
  server.on("GET", "/3/tv/5/season/2", [gate](const test::RecordedRequest&) {
    gate.wait();
    // Four episodes instead of the usual two, so the count at the end shows whose reply was used.
    return FakeReply::json(episodesJson(2, 4).dump());
  });
  bool staleDone = false;
  // Counted before the selection: its request may arrive before the next line runs.
  const std::size_t requestsBefore = server.requestCount();
  m->selectSeason(m->seasons[1], [&] { staleDone = true; });
  // Season 2's request must be at the server, held by the gate, before season 1 is selected;
  // otherwise the replies might not overlap.
  ASSERT_TRUE(server.waitForRequests(requestsBefore + 1));
  select(1);
  // The held request is still open, but it no longer belongs to the current selection and must not
  // keep the model loading.
  EXPECT_FALSE(m->isLoading);
  release.set_value();
  // A replaced selection still calls its completion; only its episodes are dropped.
  ASSERT_TRUE(drainUntil([&] { return staleDone; }));
  EXPECT_EQ(m->selectedSeason->seasonNumber, 1);
  EXPECT_EQ(m->episodesSeason->seasonNumber, 1);
  EXPECT_EQ(m->episodes.size(), 2u);
  EXPECT_FALSE(m->isLoading);
}

TEST_F(TVShowDetailViewModelTest, EpisodeSearchPutsTheBackendsFilesFirst) {
  serveSeries(5, seriesJson(5, {1, 2}));
  serveTrakt("tt0903747", 5);
  auto m = model();
  load(*m);
  // A copy, since the search is repeated with the same episode through the rest of the test.
  const tmdb::TVEpisode episode = m->episodes[1];  // id 1002, number 2
  serveBackendStreams(1002, {"b1", "b2"});
  neighbours->episodeReply = [](std::int64_t, std::int64_t) {
    return std::vector<streams::OmbexMovieStream>{stream("s1"), stream("s2"), stream("s3")};
  };
  // Being optional, it tells a callback that never ran from one that brought an empty list.
  std::optional<EpisodeStreams> presented;
  m->searchWebShare(episode, [&](const EpisodeStreams& found) { presented = found; });
  ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));

  ASSERT_TRUE(m->webshareResults);
  EXPECT_EQ(ids(*m->webshareResults), (std::vector<std::string>{"b1", "b2", "s1", "s2", "s3"}));
  // The backend's files are also kept on their own, apart from the merged list.
  EXPECT_EQ(ids(m->ombexResults), (std::vector<std::string>{"b1", "b2"}));
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->episode, episode);
  EXPECT_EQ(presented->seasonNumber, 1);
  EXPECT_EQ(presented->results, *m->webshareResults);
  // Must stop the test on a mismatch, because the next line reads the first request.
  ASSERT_EQ(count("GET", "/v1/streaming/tmdb/1002/streams"), 1u);
  EXPECT_EQ(server.requests("GET", "/v1/streaming/tmdb/1002/streams")[0].queryValue("type"), "tv");
  auto calls = neighbours->episodeSearchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title, "Breaking Bad");
  EXPECT_EQ(calls[0].season, 1);
  EXPECT_EQ(calls[0].episode, 2);
  EXPECT_EQ(calls[0].imdbId, "tt0903747");
  EXPECT_EQ(calls[0].year, "2008");

  // The backend fails: the search's files alone.
  server.on("GET", "/v1/streaming/tmdb/1002/streams", FakeReply::withStatus(500));
  search(*m, episode);
  EXPECT_EQ(ids(*m->webshareResults), (std::vector<std::string>{"s1", "s2", "s3"}));
  // Emptied by the new search, not left at b1 and b2 from the one before.
  EXPECT_TRUE(m->ombexResults.empty());

  // The search fails: the error shows, the earlier results stay, no results are handed on.
  neighbours->episodeReply = [](std::int64_t, std::int64_t) -> std::vector<streams::OmbexMovieStream> {
    throw std::runtime_error("host down");
  };
  // Forgets the first search's results, so a callback after the failure would be noticed.
  presented.reset();
  m->searchWebShare(episode, [&](const EpisodeStreams& found) { presented = found; });
  ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));
  EXPECT_EQ(m->errorMessage, "host down");
  EXPECT_EQ(ids(*m->webshareResults), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_FALSE(presented);

  // The next action clears the error.
  neighbours->episodeReply = [](std::int64_t, std::int64_t) { return std::vector<streams::OmbexMovieStream>{}; };
  m->searchWebShare(episode);
  EXPECT_FALSE(m->errorMessage);
  ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));
  // Present but empty: a search that finds nothing replaces the earlier s1 to s3, unlike a search
  // that fails.
  EXPECT_TRUE(m->webshareResults && m->webshareResults->empty());
}

TEST_F(TVShowDetailViewModelTest, EpisodeSearchUsesTheShownEpisodesSeasonAndNoYearWithoutAFirstAirDate) {
  serveSeries(5, seriesJson(5, {1, 2}, ""), "");
  auto m = model();
  // The placeholder is what a model gives before loading and, further down, also for a series
  // whose date is empty.
  EXPECT_EQ(m->firstAirYear(), "N/A");

  // Nothing loaded: no search.
  m->searchWebShare(tmdb::TVEpisode{});
  // An unloaded model ignores the call, so there is nothing to wait for.
  EXPECT_FALSE(m->isSearchingWebshare);

  load(*m);
  EXPECT_EQ(m->firstAirYear(), "N/A");
  const tmdb::TVEpisode episode = m->episodes[0];
  server.on("GET", "/3/tv/5/season/2", FakeReply::withStatus(404));
  bool done = false;
  // Leaves season 2 selected with season 1's episodes on show, the state in which the search could
  // pick the wrong season.
  m->selectSeason(m->seasons[1], [&] { done = true; });
  ASSERT_TRUE(drainUntil([&] { return done; }));

  search(*m, episode);
  auto calls = neighbours->episodeSearchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].season, 1);  // the season 2 selection failed; season 1's episodes show
  // The search receives no year at all; the "N/A" meant for display must not be passed on as one.
  EXPECT_FALSE(calls[0].year);
  EXPECT_FALSE(calls[0].imdbId);
}

TEST_F(TVShowDetailViewModelTest, OnlyTheLatestOfQuickSearchesPublishes) {
  serveSeries(5, seriesJson(5, {1}));
  serveTrakt("tt0903747", 5);
  auto m = model();
  load(*m);
  std::promise<void> release;
  auto gate = release.get_future().share();
  neighbours->episodeReply = [gate](std::int64_t, std::int64_t episode) {
    if (episode == 1) gate.wait();  // the first press answers last
    return std::vector<streams::OmbexMovieStream>{stream("e" + std::to_string(episode))};
  };
  std::vector<std::int64_t> presented;
  auto onResults = [&](const EpisodeStreams& found) { presented.push_back(found.episode.episodeNumber); };
  m->searchWebShare(m->episodes[0], onResults);
  m->searchWebShare(m->episodes[1], onResults);
  // Can only be met by the second search, since the first is held at the gate. Both therefore have
  // to run at the same time.
  ASSERT_TRUE(drainUntil([&] { return presented.size() == 1; }));
  // The first was replaced: nothing the viewer waits for runs any more.
  EXPECT_FALSE(m->isSearchingWebshare);
  EXPECT_FALSE(m->searchingEpisodeId);
  release.set_value();
  // Joining before draining matters: the first search must have come back and queued its result
  // before the queue is run, or its absence below would prove nothing.
  platform::joinBackgroundWork();
  platform::MainQueue::drain();
  EXPECT_EQ(presented, std::vector<std::int64_t>{2});
  EXPECT_EQ(ids(*m->webshareResults), std::vector<std::string>{"e2"});
  EXPECT_FALSE(m->errorMessage);
}

// A second search of the episode whose search runs is dropped (its row is busy); a search that
// ends cancelled says nothing, in any language, and hands on no results; a real failure after a
// cancelled search is still said.
TEST_F(TVShowDetailViewModelTest, ACancelledEpisodeSearchEndsSilently) {
  serveSeries(5, seriesJson(5, {1}));
  serveTrakt("tt0903747", 5);
  auto m = model();
  load(*m);
  std::promise<void> release;
  auto gate = release.get_future().share();
  neighbours->episodeReply = [gate](std::int64_t, std::int64_t) {
    gate.wait();
    return std::vector<streams::OmbexMovieStream>{stream("e1")};
  };
  int presented = 0;
  m->searchWebShare(m->episodes[0], [&](const EpisodeStreams&) { ++presented; });
  // Set within the call, so the episode's row can show as busy at once.
  EXPECT_EQ(m->searchingEpisodeId, m->episodes[0].id);
  // The gate keeps the first search running, so this call certainly meets a busy episode.
  m->searchWebShare(m->episodes[0], [&](const EpisodeStreams&) { ++presented; });
  release.set_value();
  ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));
  // The dropped call neither starts a search of its own nor adds its callback to the running one.
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(neighbours->episodeSearchCalls().size(), 1u);
  EXPECT_FALSE(m->searchingEpisodeId);

  for (const char* language : {"en", "cs"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    // Cancellation arrives in two unrelated forms, an exception of its own and an HTTP error with
    // the reason cancelled, and both must stay silent. Exception pointers let one loop carry both
    // types.
    for (const auto& cancellation : {std::make_exception_ptr(platform::Cancelled()),
                                     std::make_exception_ptr(platform::HttpError(platform::HttpError::Reason::cancelled,
                                                                                 "cancelled"))}) {
      neighbours->episodeReply = [cancellation](std::int64_t, std::int64_t) -> std::vector<streams::OmbexMovieStream> {
        // Throws with the original type, which the model needs to tell a cancellation from a
        // failure.
        std::rethrow_exception(cancellation);
      };
      presented = 0;
      m->searchWebShare(m->episodes[1], [&](const EpisodeStreams&) { ++presented; });
      ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));
      // The message is read only when the check fails, and then it is known to be there.
      EXPECT_FALSE(m->errorMessage) << *m->errorMessage;
      EXPECT_EQ(presented, 0);
      EXPECT_FALSE(m->searchingEpisodeId);
    }
    // A real failure after it is said.
    neighbours->episodeReply = [](std::int64_t, std::int64_t) -> std::vector<streams::OmbexMovieStream> {
      throw std::runtime_error("host down");
    };
    m->searchWebShare(m->episodes[0]);
    ASSERT_TRUE(drainUntil([&] { return !m->isSearchingWebshare; }));
    // The exception's own text is shown as it is, the same in both languages.
    EXPECT_EQ(m->errorMessage, "host down");
  }
  platform::setUiLanguage("en");
}

TEST_F(TVShowDetailViewModelTest, StatisticsAndLinks) {
  auto m = model();
  m->recordWatch();  // nothing known: nothing posted
  // A series without seasons is enough here, since statistics depend only on the identifiers.
  serveSeries(5, seriesJson(5, {}));
  serveTrakt("tt0903747", 1396);
  server.on("POST", "/v1/stats/titles/external/1396/view", FakeReply::withStatus(204));
  server.on("POST", "/v1/stats/titles/external/1396/watch", FakeReply::withStatus(204));
  load(*m);
  m->recordWatch();
  // Waits for exactly one watch, the one recorded after loading; it goes to Trakt's id, 1396.
  ASSERT_TRUE(drainUntil([&] { return count("POST", "/v1/stats/titles/external/1396/watch") == 1; }));
  // The call made before loading must not have been posted under the series' own id either.
  EXPECT_EQ(count("POST", "/v1/stats/titles/external/5/watch"), 0u);

  // The three outcomes a caller must handle: a link, no link, and an exception that passes through
  // the model.
  EXPECT_EQ(m->getWebshareDownloadLink(stream("a"))->text(), "https://files.example/a");
  EXPECT_FALSE(m->getWebshareDownloadLink(stream("none")));
  EXPECT_THROW(m->getWebshareDownloadLink(stream("bad")), std::runtime_error);
}

}  // namespace
}  // namespace tavek::detail::testing
