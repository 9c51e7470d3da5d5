#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "detail/sample_show_detail_view.hpp"
#include "detail/tv_show_detail_view.hpp"
#include "detail_fixture.hpp"
#include "support/drawn_look.hpp"
#include "ui/frame_diff.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"

namespace tavek::detail::testing {
namespace {

using nlohmann::json;
using platform::localized;
using test::FakeReply;

tmdb::TVEpisode episode(std::int64_t number, std::string name) {
  tmdb::TVEpisode e;
  e.id = 1000 + number;
  e.episodeNumber = number;
  e.name = std::move(name);
  return e;
}

tmdb::TVSeries series() {
  tmdb::TVSeries s;
  s.id = 5;
  s.name = "Breaking Bad";
  return s;
}

class TVShowDetailScreensTest : public DetailTest {
 protected:
  // A screen whose model already holds a series (so appearing loads nothing).
  std::shared_ptr<TVShowDetailView> show(const std::function<void(TVShowDetailViewModel&)>& prepare) {
    auto screen = std::make_shared<TVShowDetailView>(5, app);
    screen->viewModel().tvShow = series();
    prepare(screen->viewModel());
    h.setRoot(screen);
    h.settle();
    return screen;
  }
  std::size_t textCount(const std::string& label) const {
    const auto texts = h.texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), label));
  }
  void serveSeries(const json& seasons) {
    server.on("GET", "/3/tv/5",
              FakeReply::json(json{{"id", 5}, {"name", "Breaking Bad"}, {"first_air_date", "2008-01-20"},
                                   {"seasons", seasons}}.dump()));
    server.on("GET", "/3/tv/5/external_ids", FakeReply::json(R"({"id":5})"));
    server.on("GET", "/3/tv/5/credits", FakeReply::json(R"({"id":5,"cast":[],"crew":[]})"));
    server.on("POST", "/v1/stats/titles/external/5/view", FakeReply::withStatus(204));
  }

  ui::Harness h;
};

TEST_F(TVShowDetailScreensTest, StatePrecedenceAndLoadingOverlays) {
  struct Case {
    const char* name;
    std::function<void(TVShowDetailViewModel&)> prepare;
    std::vector<std::string> shown, hidden;
    std::size_t loadingLabels;  // "loading_details" texts: full-screen card and details column
  };
  const std::string error = localized("error") + "boom";
  const std::vector<Case> cases = {
      {"no series, error", [](auto& m) { m.tvShow.reset(); m.errorMessage = "boom"; }, {error}, {"Breaking Bad"}, 0},
      {"no series, error, loading", [](auto& m) { m.tvShow.reset(); m.errorMessage = "boom"; m.isLoading = true; },
       {error}, {"Breaking Bad"}, 1},
      {"series with a later error: inline", [](auto& m) { m.errorMessage = "boom"; }, {error, "Breaking Bad"}, {}, 0},
      {"series, loading: card and both column overlays", [](auto& m) { m.isLoading = true; },
       {"Breaking Bad", localized("loading_episodes")}, {}, 2},
      {"nothing, not loading", [](auto& m) { m.tvShow.reset(); }, {localized("tv_show_details_not_found")},
       {"Breaking Bad"}, 0},
      {"nothing, loading: the card alone", [](auto& m) { m.tvShow.reset(); m.isLoading = true; }, {},
       {localized("tv_show_details_not_found")}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = show([](auto&) {});
    c.prepare(screen->viewModel());
    h.frame();
    for (const auto& text : c.shown) EXPECT_TRUE(h.shows(text)) << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(h.shows(text)) << text;
    EXPECT_EQ(textCount(localized("loading_details")), c.loadingLabels);
    // Waiting, the page draws when its spinners step (six times a second), not every frame.
    if (screen->viewModel().isLoading) {
      const int frames = h.runFor(3);
      EXPECT_GE(frames, 15) << "the spinners still turn";
      EXPECT_LE(frames, 21);
    }
  }
}

TEST_F(TVShowDetailScreensTest, LoadedPageFocusesTheSelectedSeasonOne) {
  serveSeries(json::array({{{"id", 700}, {"name", "Specials"}, {"season_number", 0}},
                           {{"id", 701}, {"name", "Season 1"}, {"season_number", 1}}}));
  server.on("GET", "/3/tv/5/season/1",
            FakeReply::json(json{{"id", 701}, {"name", "Season 1"}, {"season_number", 1},
                                 {"episodes", json::array({{{"id", 62085}, {"name", "Pilot"}, {"episode_number", 1}, {"season_number", 1},
                                                            {"vote_average", 0.0}, {"overview", ""}}})}}
                                .dump()));
  auto screen = std::make_shared<TVShowDetailView>(5, app);
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Pilot") && !screen->viewModel().isLoading; }, 10));
  h.settle();
  EXPECT_TRUE(h.shows(localized("first_aired") + ": 2008"));
  ASSERT_TRUE(h.focused());
  EXPECT_EQ(h.focusedLabel(), "Season 1") << "the selected season, whose episodes are listed";
  ASSERT_TRUE(h.find(ui::Role::row, "Season 1") && h.find(ui::Role::row, "Specials"));
  EXPECT_EQ(h.find(ui::Role::row, "Season 1")->value, "selected");
  EXPECT_EQ(h.find(ui::Role::row, "Specials")->value, "");
  // The details column: the rating of 0.0 shows, the empty overview does not.
  EXPECT_TRUE(h.shows("Episode 1: Pilot"));
  EXPECT_TRUE(h.shows("0.0"));
  EXPECT_TRUE(h.shows("star.fill"));

  // Pressing the season 0 row selects it.
  server.on("GET", "/3/tv/5/season/0", FakeReply::json(R"({"id":700,"name":"Specials","season_number":0,"episodes":[]})"));
  h.up();
  ASSERT_EQ(h.focusedLabel(), "Specials");
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::row, "Specials")->value == "selected" &&
                                       !screen->viewModel().isLoading; }, 10));
  EXPECT_EQ(h.find(ui::Role::row, "Season 1")->value, "");

  // Appearing again with the series held loads nothing.
  server.clearRequests();
  screen->onAppear();
  h.settle();
  EXPECT_EQ(count("GET", "/3/tv/5"), 0u);
}

// A season row holds its name and its air date inside its padding in every language (the
// date wraps rather than losing its year; a long name ends with "…"), and the focused row's
// growth stays inside the column.
TEST_F(TVShowDetailScreensTest, SeasonRowsKeepTheirTextsAndTheirFocusInsideTheColumn) {
  const std::string longName = "Season one: the years before the business, told at great length";
  for (const char* language : {"en", "cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    show([&](TVShowDetailViewModel& m) {
      auto specials = season(0, "Specials");
      specials.airDate = std::chrono::year(2020) / 12 / 25;
      auto first = season(1, longName);
      first.airDate = std::chrono::year(2008) / 1 / 20;
      m.seasons = {specials, first};
    });
    ASSERT_TRUE(h.focusOn("Specials"));
    h.settle();
    std::optional<ui::Element> column;
    for (const auto& e : h.all(ui::Role::scroll))
      if (e.id.ends_with("seasons")) column = e;
    ASSERT_TRUE(column);
    const auto focused = h.focused();
    ASSERT_TRUE(focused && focused->label == "Specials");
    EXPECT_EQ(focused->value, "scale 1.120");
    const ui::Vec2 m = focused->rect.centre();
    const float w = focused->rect.w * 1.12f, hgt = focused->rect.h * 1.12f;
    EXPECT_GE(m.x - w / 2, column->rect.x);
    EXPECT_LE(m.x + w / 2, column->rect.right());
    EXPECT_GE(m.y - hgt / 2, column->rect.y);

    for (const auto& [name, year] : {std::pair<std::string, std::string>{"Specials", "2020"}, {longName, "2008"}}) {
      SCOPED_TRACE(name);
      const auto row = h.find(ui::Role::row, name);
      ASSERT_TRUE(row);
      std::vector<ui::Element> texts;
      for (const auto& e : h.all(ui::Role::text)) {
        const bool isDate = e.label.rfind(localized("air_date"), 0) == 0 && e.label.find(year) != std::string::npos;
        if (e.label == name || isDate) texts.push_back(e);
      }
      ASSERT_EQ(texts.size(), 2u);
      for (const auto& text : texts) {
        EXPECT_GE(text.rect.x, row->rect.x + 12) << text.label;
        EXPECT_LE(text.rect.right(), row->rect.right() - 12) << text.label;
        EXPECT_LE(text.rect.bottom(), row->rect.bottom()) << text.label;
      }
      EXPECT_TRUE(texts[1].value.empty()) << "the date is cut: " << texts[1].value;
    }
    EXPECT_FALSE(h.find(ui::Role::text, longName)->value.empty()) << "the long name ends with an ellipsis";
  }
}

// The columns are columns to the remote: Right from any season enters the episodes at the first
// one (or the one focused there last), Up and Down at a column's end go nowhere, and Left comes
// back to the selected season.
TEST_F(TVShowDetailScreensTest, ArrowsEnterAColumnAtItsEntryAndStayInsideItAtItsEnds) {
  show([&](TVShowDetailViewModel& m) {
    m.seasons = {season(0, "Specials"), season(1, "Season 1"), season(2, "Season 2"), season(3, "Season 3"),
                 season(4, "Season 4")};
    m.selectedSeason = m.seasons[1];
    m.episodes = {episode(1, "One"), episode(2, "Two"), episode(3, "Three")};
  });
  ASSERT_EQ(h.focusedLabel(), "Season 1");
  h.up();
  ASSERT_EQ(h.focusedLabel(), "Specials");
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Episode 1") << "from the column's first season";
  h.down();
  h.down();
  ASSERT_EQ(h.focusedLabel(), "Episode 3");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Episode 3") << "the column's end is the end";
  h.left();
  EXPECT_EQ(h.focusedLabel(), "Season 1") << "back to the selected season";
  h.down();
  h.down();
  h.down();
  ASSERT_EQ(h.focusedLabel(), "Season 4");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Season 4");
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Episode 3") << "the episode focused there last";
}

// A series with one short genre: its pill does not reach over the episodes. The page opens on
// the selected season (the one whose episodes are listed), Up from the top of the episodes goes
// to the pill above rather than nowhere, and the page is back at its top with the title; Up and
// Down never jump into the seasons beside the episodes.
TEST_F(TVShowDetailScreensTest, TheFocusOpensOnTheSelectedSeasonAndLeavesTheEpisodesUpwards) {
  show([&](TVShowDetailViewModel& m) {
    m.tvShow->genres = std::vector<tmdb::Genre>{{18, "Drama"}};
    // Long enough that the columns reach below the display and the page scrolls to them.
    std::string overview;
    for (int i = 0; i < 20; ++i) overview += "A chemistry teacher turns to making drugs to provide for his family. ";
    m.tvShow->overview = overview;
    m.seasons = {season(0, "Specials"), season(1, "Season 1"), season(2, "Season 2"), season(3, "Season 3"),
                 season(4, "Season 4")};
    m.selectedSeason = m.seasons[4];
    m.episodes = {episode(1, "One"), episode(2, "Two"), episode(3, "Three")};
  });
  EXPECT_EQ(h.focusedLabel(), "Season 4") << "the selected season, as Right into the column would";
  h.right();
  ASSERT_EQ(h.focusedLabel(), "Episode 1");
  const auto pill = h.find(ui::Role::button, "Drama");
  const auto first = h.focused();
  ASSERT_TRUE(pill && first);
  ASSERT_LE(pill->rect.right(), first->rect.x) << "the pill lies off to the side of the episodes";
  const auto titleY = [&] {
    const auto title = h.find(ui::Role::text, "Breaking Bad");
    return title ? title->rect.y : std::numeric_limits<float>::quiet_NaN();
  };
  ASSERT_LT(titleY(), 0) << "the page scrolled down to the columns";
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Drama");
  EXPECT_GE(titleY(), 0) << "the page is back at its top";

  h.right();
  EXPECT_EQ(h.focusedLabel(), "Drama") << "the row's end";
  h.down();
  h.right();
  ASSERT_EQ(h.focusedLabel(), "Episode 1");
  h.down();
  h.down();
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Episode 3") << "the column's end: nothing lies below";
  h.up();
  h.up();
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Drama");
}

// The page scrolls down to the last seasons and back up: once the focus is on the page's first
// control (a genre pill), the page is at its top and the series' title shows again.
TEST_F(TVShowDetailScreensTest, BackOnItsFirstControlThePageIsAtItsTop) {
  show([&](TVShowDetailViewModel& m) {
    m.tvShow->genres = std::vector<tmdb::Genre>{{18, "Drama"}, {80, "Crime"}};
    m.seasons = {season(0, "Specials"), season(1, "Season 1"), season(2, "Season 2"), season(3, "Season 3"),
                 season(4, "Season 4")};
    for (auto& s : m.seasons) s.airDate = std::chrono::year(2008) / 1 / 20;
    m.selectedSeason = m.seasons[1];
    for (int i = 1; i <= 8; ++i) m.episodes.push_back(episode(i, "Part " + std::to_string(i)));
  });
  const auto page = [&] {
    std::optional<ui::Element> largest;
    for (const auto& e : h.all(ui::Role::scroll))
      if (!largest || e.rect.w * e.rect.h > largest->rect.w * largest->rect.h) largest = e;
    return *largest;
  };
  for (int i = 0; i < 8; ++i) h.down();
  ASSERT_NE(page().value, "0") << "the page scrolled down with the focus";
  for (int i = 0; i < 10; ++i) h.up();
  ASSERT_TRUE(h.focused());
  ASSERT_NE(h.focused()->id.find("genre/"), std::string::npos) << h.focusedLabel();
  EXPECT_EQ(page().value, "0");
  const auto title = h.find(ui::Role::text, "Breaking Bad");
  ASSERT_TRUE(title);
  EXPECT_GE(title->rect.y, page().rect.y);
}

// The season column says so each time it comes on screen, not only the first time.
TEST_F(TVShowDetailScreensTest, TheSeasonColumnAnnouncesEveryAppearance) {
  ::testing::internal::CaptureStdout();
  auto screen = show([&](TVShowDetailViewModel& m) {
    m.seasons = {season(1, "Season 1"), season(2, "Season 2")};
    m.selectedSeason = m.seasons[1];
  });
  h.setRoot(std::make_shared<ui::FunctionScreen>("elsewhere", [] {}));
  h.settle();
  h.setRoot(screen);
  h.settle();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "DEBUG: SeasonsColumnView appeared with 2 seasons";
  std::size_t lines = 0;
  for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << out;
}

TEST_F(TVShowDetailScreensTest, EpisodeDetailsAndSeasonColumnLeaveOutWhatIsMissing) {
  auto rated = episode(5, "Gliding Over All");
  rated.voteAverage = 8.94;
  rated.overview = "Walt takes care of loose ends.";
  rated.airDate = std::chrono::year(2012) / 9 / 2;
  auto screen = show([&](TVShowDetailViewModel& m) {
    m.seasons = {};
    m.selectedSeason = season(5, "Season 5");
    m.episodes = {rated, episode(6, "Unrated")};
    m.selectedEpisode = rated;
  });
  EXPECT_TRUE(h.shows(localized("No seasons available")));
  EXPECT_TRUE(h.shows("8.9"));
  EXPECT_TRUE(h.shows("Walt takes care of loose ends."));
  EXPECT_TRUE(h.shows(localized("air_date") + ": September 2, 2012"));

  screen->viewModel().selectedEpisode = episode(6, "Unrated");
  h.frame();
  EXPECT_TRUE(h.shows("Episode 6: Unrated"));
  EXPECT_FALSE(h.shows("star.fill"));
  EXPECT_FALSE(h.shows("Walt takes care of loose ends."));
}

TEST_F(TVShowDetailScreensTest, PressingAnEpisodePresentsItsResultsAndAPickRecordsAWatch) {
  auto screen = show([&](TVShowDetailViewModel& m) {
    m.seasons = {season(10, "Season 10")};
    m.selectedSeason = m.seasons[0];
    m.episodesSeason = m.seasons[0];
    m.episodes = {episode(123, "Long one"), episode(124, "Next")};
    m.selectedEpisode = m.episodes[1];
  });
  neighbours->episodeReply = [](std::int64_t, std::int64_t) {
    return std::vector<streams::OmbexMovieStream>{stream("s1")};
  };
  ASSERT_TRUE(h.focusOn(localized("Episode %lld", {123LL})));
  h.select();
  EXPECT_EQ(screen->viewModel().selectedEpisode->episodeNumber, 123);  // at once
  ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::cover; }, 10));
  ASSERT_EQ(neighbours->resultsScreens.size(), 1u);
  const auto request = neighbours->resultsScreens[0];
  EXPECT_EQ(request.movieTitle, "Breaking Bad S10E123");
  EXPECT_EQ(request.movieID, 5);
  EXPECT_EQ(request.seasonNumber, 10);
  EXPECT_EQ(request.episodeNumber, 123);
  EXPECT_EQ(request.type, streams::MediaEntryType::episode);
  ASSERT_EQ(request.results.size(), 1u);
  EXPECT_EQ(request.viewModel->getWebshareDownloadLink(stream("x"))->text(), "https://files.example/x");

  server.on("POST", "/v1/stats/titles/external/5/watch", FakeReply::withStatus(204));
  request.onSelectStream(stream("s1"));
  ASSERT_TRUE(h.waitUntil([&] { return count("POST", "/v1/stats/titles/external/5/watch") == 1; }, 10));
  h.back();
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(h.focusedLabel(), localized("Episode %lld", {123LL}));  // back where the viewer was

  // A failed search: the error above the columns, no cover.
  neighbours->episodeReply = [](std::int64_t, std::int64_t) -> std::vector<streams::OmbexMovieStream> {
    throw std::runtime_error("host down");
  };
  ASSERT_TRUE(h.focusOn(localized("Episode %lld", {124LL})));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "host down"); }, 10));
  EXPECT_TRUE(h.shows("Breaking Bad"));
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(neighbours->resultsScreens.size(), 1u);
  // The row keeps the focus, and a second Enter searches again.
  EXPECT_EQ(h.focusedLabel(), localized("Episode %lld", {124LL}));
  h.select();
  EXPECT_TRUE(h.waitUntil([&] { return neighbours->episodeSearchCalls().size() == 3; }, 10));
  ASSERT_TRUE(h.waitUntil([&] { return !screen->viewModel().isSearchingWebshare; }, 10));
}

TEST_F(TVShowDetailScreensTest, QuickPressesOnTwoEpisodesPresentTheSecondsResults) {
  auto screen = show([&](TVShowDetailViewModel& m) {
    m.seasons = {season(1, "Season 1")};
    m.selectedSeason = m.seasons[0];
    m.episodesSeason = m.seasons[0];
    m.episodes = {episode(1, "First"), episode(2, "Second")};
  });
  std::promise<void> release;
  auto gate = release.get_future().share();
  neighbours->episodeReply = [gate](std::int64_t, std::int64_t number) {
    if (number == 1) gate.wait();
    return std::vector<streams::OmbexMovieStream>{stream("e" + std::to_string(number))};
  };
  ASSERT_TRUE(h.focusOn(localized("Episode %lld", {1LL})));
  h.select();
  ASSERT_TRUE(h.focusOn(localized("Episode %lld", {2LL})));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::cover; }, 10));
  release.set_value();
  // The first search ends after the second: its results present nothing.
  ASSERT_TRUE(h.waitUntil([&] { return !screen->viewModel().isSearchingWebshare; }, 10));
  h.settle();
  ASSERT_EQ(neighbours->resultsScreens.size(), 1u);
  EXPECT_EQ(neighbours->resultsScreens[0].movieTitle, "Breaking Bad S01E02");
  EXPECT_EQ(neighbours->resultsScreens[0].results[0].id, "e2");
}

// A row without a still turns its spinner beside its short heading, so its name has the row's
// full width, as it had before the row could be busy: a long name that fits there on two lines
// is shown whole and on those lines, idle and busy, in every language and with the glyphs of a
// 720p, a 1080p and a 4K display. Turning busy changes nothing outside the spinner's place, and
// the spinner covers no text.
TEST_F(TVShowDetailScreensTest, ARowWithoutAStillShowsItsWholeNameIdleAndBusy) {
  const std::map<std::int64_t, std::string> names = {{2, "Lord Snow and the Very Long Night at the Wall of Ice"},
                                                     {3, "Fire and Blood and a Name That Runs Rather Long Here"},
                                                     {5, "Winter"},
                                                     {6, "The Pointy End"}};
  const float nameLine = ui::pointSize(ui::TextStyle::subheadline) * 1.2f;
  for (const char* language : {"en", "cs", "sk"}) {
    for (const int height : {720, 1080, 2160}) {
      for (const std::int64_t busyNumber : {2, 3, 5}) {
        SCOPED_TRACE(std::string(language) + " at " + std::to_string(height) + "p, episode " + std::to_string(busyNumber) +
                     " busy");
        platform::setUiLanguage(language);
        h.runtime().setFontScale(static_cast<float>(height) / ui::kDisplayHeight);
        auto screen = show([&](TVShowDetailViewModel& m) {
          m.seasons = {season(4, "Season 4")};
          m.selectedSeason = m.seasons[0];
          m.episodesSeason = m.seasons[0];
          for (const auto& [number, name] : names) m.episodes.push_back(episode(number, name));
        });
        const std::string busyHeading = localized("Episode %lld", {static_cast<long long>(busyNumber)});
        ASSERT_TRUE(h.focusOn(busyHeading));
        h.settle();
        std::optional<ui::Element> column;
        for (const auto& e : h.all(ui::Role::scroll))
          if (e.id.ends_with("episodes")) column = e;
        ASSERT_TRUE(column);
        // The rows are as wide as the column less its margins; their texts lie 16 points in.
        const float fullWidth = column->rect.w - 8 - 2 * 16;

        const auto namesShown = [&] {
          std::map<std::int64_t, ui::Rect> shown;
          for (const auto& [number, name] : names) {
            SCOPED_TRACE(name);
            const auto text = h.find(ui::Role::text, name);
            const auto row = h.find(ui::Role::button, localized("Episode %lld", {static_cast<long long>(number)}));
            if (!text || !row) {
              ADD_FAILURE() << "not shown";
              continue;
            }
            EXPECT_TRUE(text->value.empty()) << "cut: " << text->value;
            EXPECT_FLOAT_EQ(text->rect.w, fullWidth) << "wrapped narrower than the row's full width";
            EXPECT_LE(text->rect.h, 2 * nameLine + 0.01f);
            // Its glyphs lie on its plate (a focused one grows past its place).
            const auto ink = test::inkBox(h.runtime(), row->rect, true);
            if (!row->focused && ink) {
              EXPECT_LE(ink->right(), row->rect.right()) << "the texts run past the plate";
            }
            shown[number] = text->rect;
          }
          return shown;
        };
        const auto idle = namesShown();
        ui::FrameDiff diff;
        h.frame();
        diff.changedArea(h.runtime().drawData(), nullptr);

        screen->viewModel().searchingEpisodeId = 1000 + busyNumber;
        h.frame();
        const auto changed = diff.changedArea(h.runtime().drawData(), nullptr);
        EXPECT_EQ(namesShown(), idle) << "a name moved";
        const auto row = h.find(ui::Role::button, busyHeading);
        ASSERT_TRUE(row && row->busy);
        std::optional<ui::Rect> spinner;
        for (const auto& e : h.all(ui::Role::spinner))
          if (row->rect.intersects(e.rect)) spinner = e.rect;
        ASSERT_TRUE(spinner) << "no spinner in the busy row";
        EXPECT_FALSE(test::inkBox(h.runtime(), *spinner, true)) << "the spinner covers a text";
        // The triangles' boxes are taken in whole points.
        const float x0 = std::floor(spinner->x), y0 = std::floor(spinner->y);
        const ui::Rect place{x0, y0, std::ceil(spinner->right()) - x0, std::ceil(spinner->bottom()) - y0};
        ASSERT_TRUE(changed);
        EXPECT_TRUE(changed->w == 0 || (changed->x >= place.x && changed->y >= place.y && changed->right() <= place.right() &&
                                        changed->bottom() <= place.bottom()))
            << "the frames differ outside the spinner";
        screen->viewModel().searchingEpisodeId.reset();
      }
    }
  }
  h.runtime().setFontScale(1);
  platform::setUiLanguage("en");
}

TEST_F(TVShowDetailScreensTest, SampleSeriesPage) {
  platform::setUiLanguage("sk");
  h.setRoot(std::make_shared<ShowDetailView>(sampleShow()));
  h.settle();
  for (const std::string text : {"Ukážkový Seriál", "Série a Epizódy", "Séria 1", "E1: Prvá Epizóda",
                                 "E3: Finále Série", "Séria 3", "Pre túto sériu zatiaľ nie sú žiadne epizódy."}) {
    EXPECT_TRUE(h.shows(text)) << text;
  }

  h.setRoot(std::make_shared<ShowDetailView>(Show("Prázdny", "Bez sérií.", {})));
  h.settle();
  EXPECT_TRUE(h.shows("Pre tento seriál zatiaľ nie sú žiadne série."));
  EXPECT_FALSE(h.shows("Série a Epizódy"));

  // Values made alike are still different items.
  EXPECT_NE(Episode(1, "A").id, Episode(1, "A").id);
}

}  // namespace
}  // namespace tavek::detail::testing
