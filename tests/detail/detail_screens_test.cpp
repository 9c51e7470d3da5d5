/*
 * Drives the movie and person pages through a UI harness and checks what they show, where the
 * focus lands and which requests leave the app. A test either fills a page's view model before the
 * page becomes the root, so that nothing has to be loaded, or sets replies on the fixture's server
 * and lets the page load by itself. Input goes through focusOn, select and back; the results are
 * read from the elements drawn, the layer stack and the request counts. Searches finish on another
 * thread, so their outcomes are awaited with waitUntil rather than checked at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "detail/actor_detail_view.hpp"
#include "detail/cards.hpp"
#include "detail/movie_detail_view.hpp"
#include "detail/tv_show_detail_view.hpp"
#include "detail/web_share_searchable.hpp"
#include "detail_fixture.hpp"
#include "playback/search_stream_service.hpp"
#include "sources/sosac/sosac_error.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail::testing {
namespace {

using nlohmann::json;
using platform::localized;
using test::FakeReply;

// The least a movie page needs to show its content. The id equals the 42 the pages are built with,
// and with no backdrop, overview or genres set, each test adds just the parts it is about.
tmdb::Movie heat() {
  tmdb::Movie movie;
  movie.id = 42;
  movie.title = "Heat";
  movie.releaseDate = std::chrono::year(1995) / 12 / 15;
  return movie;
}

// A missing name and an empty character are different inputs: CastCardTexts expects the first to
// leave an empty line and the second to leave no line.
tmdb::CastMember castMember(std::int64_t id, std::optional<std::string> name, std::string character) {
  tmdb::CastMember member;
  member.id = id;
  member.name = std::move(name);
  member.character = std::move(character);
  return member;
}

// Adds a harness and page helpers to the shared fixture, which supplies the app, the server and
// the neighbouring screens. GoogleTest builds a new fixture object for each test, so focus, layers
// and view models do not carry over from one test to the next.
class DetailScreensTest : public DetailTest {
 protected:
  // Matches only at the start of a text, because rfind with position 0 cannot look further along.
  // It serves lines whose label is known but whose rest varies, such as an age or a service's
  // reason.
  bool showsPrefix(const std::string& prefix) const {
    const auto texts = h.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  }
  // Looks at the element's label only, so it tells which picture the page asks for and not whether
  // that picture has loaded.
  bool showsImageContaining(const std::string& part) const {
    for (const auto& e : h.all(ui::Role::image)) {
      if (e.label.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The view model is prepared before the page becomes the root: a page that appears with its
  // movie already held does not request it, which the tests with a request count of 0 rely on.
  std::shared_ptr<MovieDetailView> showMovie(const std::function<void(MovieDetailViewModel&)>& prepare) {
    auto screen = std::make_shared<MovieDetailView>(42, app);
    prepare(screen->viewModel());
    h.setRoot(screen);
    h.settle();
    return screen;
  }

  ui::Harness h;
};

// The first three cases share a page that holds a movie and differ in one field, which shows that
// loading and error each replace the whole content, title included, even though the movie is still
// there.
TEST_F(DetailScreensTest, MovieScreenStatePrecedence) {
  struct Case {
    const char* name;
    std::function<void(MovieDetailViewModel&)> prepare;
    std::string shown;
    bool showsTitle;
  };
  const std::vector<Case> cases = {
      {"loading wins over a movie", [](MovieDetailViewModel& m) { m.movie = heat(); m.isLoading = true; },
       localized("loading_details"), false},
      {"an error wins over a movie", [](MovieDetailViewModel& m) { m.movie = heat(); m.errorMessage = "boom"; },
       localized("error") + "boom", false},
      {"a movie", [](MovieDetailViewModel& m) { m.movie = heat(); }, localized("released") + "1995", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is set once the screen shows (appearing with an error would load again).
    auto screen = showMovie([](MovieDetailViewModel& m) { m.movie = heat(); });
    // Changes the state of a page already on screen, so only the drawing is under test and not the
    // loading that an appearance can start.
    c.prepare(screen->viewModel());
    h.frame();
    EXPECT_TRUE(h.shows(c.shown));
    EXPECT_EQ(h.shows("Heat"), c.showsTitle);
  }

  // A fresh screen loads on appearing; nothing served: the details error.
  server.clearRequests();
  auto screen = std::make_shared<MovieDetailView>(42, app);
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "Failed to load movie details: Not found"); }, 10));
  // The requests were cleared just before this page was made, so the count covers this load alone:
  // one appearance, one request, and no retry after the failure.
  EXPECT_EQ(count("GET", "/3/movie/42"), 1u);
}

// In Czech and Slovak a failed load of a movie, a series or a person reads as a sentence of that
// language: every text on the screen is translated or the service's own (its localised reason).
TEST_F(DetailScreensTest, FailedLoadsReadInTheViewersLanguage) {
  // Factories rather than finished screens: each one runs inside the language loop, so every
  // language gets a new page whose failure text is made under that language.
  const std::vector<std::pair<const char*, std::function<ui::ScreenPtr()>>> screens = {
      {"movie", [&] { return std::make_shared<MovieDetailView>(42, app); }},
      {"series", [&] { return std::make_shared<TVShowDetailView>(5, app); }},
      {"person", [&] { return std::make_shared<ActorDetailView>(5, app); }},
  };
  for (const std::string language : {"cs", "sk"}) {
    platform::setUiLanguage(language);
    // Looked up after the language is set; fetched before the loop it would hold the label of
    // whichever language was active then, and the wait below would look for the wrong prefix.
    const std::string error = localized("error");
    for (const auto& [name, make] : screens) {
      SCOPED_TRACE(language + ": " + name);
      h.setRoot(make());
      ASSERT_TRUE(h.waitUntil([&] { return showsPrefix(error); }, 10));
      for (const auto& text : h.texts()) {
        // The search is case sensitive and finds parts of words, so "load" also catches "loading",
        // while "Error" catches only the capitalised form.
        for (const char* word : {"Failed", "load", "details", "Error", "Not found"})
          EXPECT_EQ(text.find(word), std::string::npos) << "\"" << word << "\" in: " << text;
      }
    }
  }
}

// The pages' other failures read in Czech and Slovak too: a stream search, a link or the backend
// the app has no service for, a failure with no reason, and Sosac's own descriptions of its
// failures. Their data (a status, a source's message) stays as it came.
TEST_F(DetailScreensTest, ServiceAndSourceFailuresReadInTheViewersLanguage) {
  // The services are removed from a copy, so the fixture's own app keeps them and only the view
  // models built with the copy meet the gaps.
  auto without = std::make_shared<DetailApp>(*app);
  without->searchMovieStreams = nullptr;
  without->getDownloadLink = nullptr;
  without->ombexService = nullptr;
  const DetailAppPtr bare = without;
  // Turns a throwing call into its message so that it fits the table of texts. A call that throws
  // nothing gives a marker text, which fails the comparison with the expected English.
  const auto thrown = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(nothing thrown)");
  };
  struct Case {
    const char* name;
    // A function and not a string, because the text has to be produced after the loop has switched
    // the language.
    std::function<std::string()> text;
    std::string english;  // what an English session reads
    std::string data;     // the part that is data, kept in every language
  };
  const std::vector<Case> cases = {
      {"movie without a stream search", [&] {
         auto m = std::make_shared<MovieDetailViewModel>(42, bare);
         m->movie = heat();
         // The search reports its end through the callback, so the error may be read only once the
         // flag is set; drainUntil keeps the queued work going until then.
         bool done = false;
         m->searchWebshare([&] { done = true; });
         EXPECT_TRUE(drainUntil([&] { return done; }));
         return m->webshareError.value_or("(no error)");
       }, "Stream search is not available", ""},
      {"movie without links", [&] {
         auto m = std::make_shared<MovieDetailViewModel>(42, bare);
         return thrown([&] { m->getWebshareDownloadLink(stream("a")); });
       }, "Stream links are not available", ""},
      {"series without links", [&] {
         auto m = std::make_shared<TVShowDetailViewModel>(5, bare);
         return thrown([&] { m->getWebshareDownloadLink(stream("a")); });
       }, "Stream links are not available", ""},
      {"seasons without the backend", [&] {
         AnyWebShareSearchable searchable(nullptr, bare);
         return thrown([&] { searchable.getSeasons(5); });
       }, "The backend service is not available", ""},
      {"a failure without a reason", [] { return playback::streamSearchFailureText(std::make_exception_ptr(42)); },
       "unknown error", ""},
      {"Sosac's status", [] { return std::string(sosac::SosacError::unexpectedStatusCode(503).what()); },
       "Sosac answered with the unexpected status 503", "503"},
      {"Sosac's streaming error", [] { return std::string(sosac::SosacError::streamingError("E42").what()); },
       "Sosac streaming error: E42", "E42"},
      {"Sosac not configured", [] { return std::string(sosac::SosacError::notConfigured(platform::console::Text()).what()); },
       "Sosac is not configured", ""},
      {"Sosac's account", [] { return std::string(sosac::SosacError::noAccess().what()); },
       "The Sosac account has no access", ""},
  };
  // English is compared word for word. The other languages are checked without fixing their
  // wording: the text must differ from the English one, keep the data and contain none of the
  // listed English words.
  for (const std::string language : {"en", "cs", "sk"}) {
    platform::setUiLanguage(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(language + ": " + c.name);
      const std::string text = c.text();
      if (language == "en") {
        EXPECT_EQ(text, c.english);
        continue;
      }
      EXPECT_NE(text, c.english);
      // Guards against a translation that is empty or only the data: with "503" as data the text
      // must be longer than 3 + 8 = 11 bytes, and with no data longer than 8.
      EXPECT_GT(text.size(), c.data.size() + 8) << text;
      // For cases without data this searches for an empty string, which is found at position 0 in
      // any text, so the check then passes by itself.
      EXPECT_NE(text.find(c.data), std::string::npos) << text;
      // "Sosac answered" is listed instead of the bare name, since the name itself may stay in a
      // translated sentence.
      for (const char* word : {"not available", "unknown", "error", "Sosac answered", "configured", "account", "received"})
        EXPECT_EQ(text.find(word), std::string::npos) << "\"" << word << "\" in: " << text;
    }
  }
}

TEST_F(DetailScreensTest, MovieScreenLinesAndSectionsFollowTheRecord) {
  // Sparse: a backdrop, an empty overview, no genres, no credits.
  auto sparse = heat();
  sparse.backdropPath = platform::Url::parse("/back.jpg");
  // An overview that is present but empty must lead to the fallback text, and the empty genre list
  // below must hide its heading, so the page has to test the content and not only whether the
  // optional is set.
  sparse.overview = "";
  sparse.genres = std::vector<tmdb::Genre>{};
  showMovie([&](MovieDetailViewModel& m) { m.movie = sparse; });
  EXPECT_TRUE(showsImageContaining("/w1280/back.jpg"));
  EXPECT_TRUE(h.shows(localized("description_not_available")));
  EXPECT_FALSE(showsPrefix(localized("director")));
  EXPECT_FALSE(h.shows(localized("genres")));
  EXPECT_FALSE(h.shows(localized("cast")));

  // Full: no backdrop (and so no shades), an overview, genres, a director and a cast.
  auto full = heat();
  full.overview = "Cops and robbers.";
  tmdb::Genre drama;
  drama.id = 18;
  drama.name = "Drama";
  full.genres = std::vector<tmdb::Genre>{drama};
  tmdb::ShowCredits credits;
  tmdb::CrewMember director;
  director.name = "Michael Mann";
  director.job = "Director";
  credits.crew = {director};
  // Both entries carry the id 1 and differ only in the character, so cards told apart by the
  // person's id alone would collide here.
  credits.cast = {castMember(1, "Al Pacino", "Vincent Hanna"), castMember(1, "Al Pacino", "Himself")};
  showMovie([&](MovieDetailViewModel& m) {
    m.movie = full;
    m.credits = credits;
  });
  EXPECT_FALSE(showsImageContaining("w1280"));
  EXPECT_TRUE(h.shows("Cops and robbers."));
  EXPECT_FALSE(h.shows(localized("description_not_available")));
  EXPECT_TRUE(h.shows(localized("director") + "Michael Mann"));
  EXPECT_TRUE(h.shows("Drama"));
  EXPECT_TRUE(h.shows(localized("cast")));
  // The same person twice gets two cards.
  EXPECT_EQ(h.all(ui::Role::card).size(), 3u);  // the play button and two cast cards
  EXPECT_TRUE(h.shows("Himself"));
}

// Shared edges count as enclosed, so a rectangle encloses itself and a text may touch the border
// of its card.
bool encloses(const ui::Rect& outer, const ui::Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

// The rectangle a card covers with its focus look: its own, scaled about the centre by the
// scale it reports.
ui::Rect shownRect(const ui::Element& card) {
  // The scale is read back from the card's value, for example "scale 1.120". If the value has
  // another form the expectation fails and the scale stays 1, which gives the card's plain
  // rectangle.
  float scale = 1;
  EXPECT_EQ(std::sscanf(card.value.c_str(), "scale %f", &scale), 1) << card.value;
  const ui::Vec2 m = card.rect.centre();
  // A card at x 100 and 200 wide has its centre at 200. With a scale of 1.12 it covers 224 points
  // from 200 - 112 = 88 to 312, so it grows 12 points on either side.
  return {m.x - card.rect.w * scale / 2, m.y - card.rect.h * scale / 2, card.rect.w * scale, card.rect.h * scale};
}

// The page starts 40 points down the safe area; the title keeps 20 more above it, after the
// stack's 15 points of spacing.
TEST_F(DetailScreensTest, TheTitleStandsBelowThePagesTopSpacer) {
  showMovie([](MovieDetailViewModel& m) { m.movie = heat(); });
  const auto title = h.find(ui::Role::text, "Heat");
  ASSERT_TRUE(title);
  // The title's top is 40 + 15 + 20 = 75 points below the top of the safe area. The safe area is
  // computed here, so a change to its size alone does not break the test.
  EXPECT_FLOAT_EQ(title->rect.y, ui::safeAreaOf({ui::kDisplayWidth, ui::kDisplayHeight}).y + 40 + 15 + 20);
}

// A cast card is its photo, name and character together: the focus tints and grows all of
// them, and stays inside the card's column.
TEST_F(DetailScreensTest, TheCastCardsFocusCoversItsTexts) {
  auto movie = heat();
  tmdb::ShowCredits credits;
  // The second member has no character, so the two cards differ in height and their rectangles can
  // be compared below.
  credits.cast = {castMember(1, "Al Pacino", "Vincent Hanna"), castMember(2, "Robert De Niro", "")};
  showMovie([&](MovieDetailViewModel& m) {
    m.movie = movie;
    m.credits = credits;
  });
  ASSERT_TRUE(h.focusOn("Al Pacino"));
  h.settle();
  const auto card = h.find(ui::Role::card, "Al Pacino");
  const auto name = h.find(ui::Role::text, "Al Pacino");
  const auto character = h.find(ui::Role::text, "Vincent Hanna");
  ASSERT_TRUE(card && name && character);
  EXPECT_TRUE(card->focused);
  EXPECT_TRUE(encloses(card->rect, name->rect));
  EXPECT_TRUE(encloses(card->rect, character->rect));
  // The element's rectangle is the layout size without the growth; the growth is reported only in
  // this value, with three decimals. That is why the height check after it multiplies by 1.12
  // itself.
  EXPECT_EQ(card->value, "scale 1.120");
  EXPECT_LE(card->rect.h * 1.12f, ActorCardView::height() + 40);  // inside the row's room

  // Without a character the card ends under the name. The focused card stays clear of it.
  const auto other = h.find(ui::Role::card, "Robert De Niro");
  const auto otherName = h.find(ui::Role::text, "Robert De Niro");
  ASSERT_TRUE(other && otherName);
  EXPECT_TRUE(encloses(other->rect, otherName->rect));
  EXPECT_LT(other->rect.h, card->rect.h);
  // The neighbour has to be compared with the scaled rectangle: the layout rectangles do not
  // overlap in any case, while the grown card could still reach over the gap.
  EXPECT_LT(shownRect(*card).right(), other->rect.x);
}

TEST_F(DetailScreensTest, PlayPresentsResultsEvenWhenEmptyAndShowsASearchError) {
  auto screen = showMovie([](MovieDetailViewModel& m) { m.movie = heat(); });
  // Holds the search open until the test has looked at the busy state. It is atomic because the
  // reply function polls it on the search's thread while the test sets it on its own.
  std::atomic<bool> release{false};
  neighbours->searchReply = [&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::vector<streams::OmbexMovieStream>{};
  };
  ASSERT_TRUE(h.focusOn(localized("play")));
  h.select();
  // Checked straight after the key press with no waiting, so the page must turn busy within the
  // press itself and not when the search first answers.
  EXPECT_TRUE(h.shows(localized("searching")));
  EXPECT_TRUE(h.find(ui::Role::card, localized("play"))->busy);
  EXPECT_FALSE(h.find(ui::Role::card, localized("play"))->enabled);
  release = true;
  ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::cover; }, 10));
  ASSERT_EQ(neighbours->resultsScreens.size(), 1u);
  const auto request = neighbours->resultsScreens[0];
  EXPECT_EQ(request.movieTitle, "Heat");
  EXPECT_EQ(request.movieID, 42);
  // An empty result still opens the results screen; only a search that throws keeps the viewer on
  // the movie page, as the later part of this test shows.
  EXPECT_TRUE(request.results.empty());
  EXPECT_EQ(request.type, streams::MediaEntryType::movie);
  EXPECT_FALSE(request.seasonNumber);
  EXPECT_EQ(request.viewModel->getWebshareDownloadLink(stream("x"))->text(), "https://files.example/x");

  // A pick sends the watch statistic.
  server.on("POST", "/v1/stats/titles/external/42/watch", FakeReply::withStatus(204));
  request.onSelectStream(stream("x"));
  ASSERT_TRUE(h.waitUntil([&] { return count("POST", "/v1/stats/titles/external/42/watch") == 1; }, 10));

  // Leaving the cover shows the movie again without loading it.
  h.back();
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_TRUE(h.shows("Heat"));
  // The movie was put into the view model by hand, so any request for it would come from a reload
  // on returning from the cover.
  EXPECT_EQ(count("GET", "/3/movie/42"), 0u);

  neighbours->searchReply = []() -> std::vector<streams::OmbexMovieStream> { throw std::runtime_error("host down"); };
  ASSERT_TRUE(h.focusOn(localized("play")));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "host down"); }, 10));
  EXPECT_EQ(h.layers().size(), 1u);
  // Still the one results screen from the first search: a failed search must not ask for another.
  EXPECT_EQ(neighbours->resultsScreens.size(), 1u);
  EXPECT_TRUE(h.find(ui::Role::card, localized("play"))->enabled);

  // A search after an error of several lines: its status takes the error's place and the row
  // keeps the error's height while it runs, so that nothing below the row moves (the cast).
  tmdb::ShowCredits credits;
  credits.cast = {castMember(1, "Al Pacino", "Vincent Hanna")};
  screen->viewModel().credits = credits;
  std::string longError;
  // 40 times 17 characters gives 680, far more than fits on one line, so the error wraps and makes
  // its row taller than the plain status would.
  for (int i = 0; i < 40; ++i) longError += "the host is down ";
  neighbours->searchReply = [&longError]() -> std::vector<streams::OmbexMovieStream> {
    throw std::runtime_error(longError);
  };
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + longError); }, 10));
  // Taken once while the long error shows and used as the border for both measurements, so the
  // same line on the screen separates the row from what lies below it.
  const auto play = h.find(ui::Role::card, localized("play"));
  const auto below = [&] {
    std::vector<ui::Element> texts;
    for (const auto& e : h.all(ui::Role::text))
      if (e.rect.y > play->rect.bottom()) texts.push_back(e);
    return texts;
  };
  const auto before = below();
  ASSERT_FALSE(before.empty());
  // The flag is still true from the first search, so it has to be reset before the next one
  // starts; otherwise that search would end at once and its running state could be missed.
  release = false;
  neighbours->searchReply = [&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::vector<streams::OmbexMovieStream>{};
  };
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("searching")); }, 10));
  EXPECT_FALSE(h.shows(localized("error") + longError));
  const auto during = below();
  // The texts are then compared by index, so unequal counts must stop the test here before the
  // loop reads past the end of the shorter list.
  ASSERT_EQ(during.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(during[i].rect, before[i].rect) << before[i].label;
  release = true;
  ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::cover; }, 10));
}

// Play is busy while its search runs: it keeps the focus and a second Enter meanwhile does
// nothing (no actor's page, no second search); when the search fails, Enter tries again, and
// Back from the results lands on Play.
TEST_F(DetailScreensTest, PlayKeepsTheFocusWhileItsSearchRunsAndAfterItFailsAndBackFromItsResults) {
  tmdb::ShowCredits credits;
  credits.cast = {castMember(1, "Al Pacino", "Vincent Hanna"), castMember(2, "Robert De Niro", "Neil")};
  showMovie([&](MovieDetailViewModel& m) {
    m.movie = heat();
    m.credits = credits;
  });
  // A counter of permits: each increment lets exactly one search finish. The search takes the
  // permit before it throws or returns, so the count goes 0, 1, 0 and the next search waits again.
  std::atomic<int> replies{0};
  std::atomic<bool> fail{true};
  neighbours->searchReply = [&] {
    while (replies == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --replies;
    if (fail) throw std::runtime_error("HellSpy has a problem. Try again later.");
    return std::vector<streams::OmbexMovieStream>{};
  };
  ASSERT_TRUE(h.focusOn(localized("play")));
  h.select();
  EXPECT_TRUE(h.find(ui::Role::card, localized("play"))->busy);
  EXPECT_EQ(h.focusedLabel(), localized("play"));
  // The second press comes while the search is held. The second of running time that follows gives
  // a wrongly opened page or a moved focus time to appear before it is ruled out.
  h.select();
  h.runFor(1);
  EXPECT_EQ(h.layers().size(), 1u) << "no actor's page";
  EXPECT_EQ(h.focusedLabel(), localized("play"));
  EXPECT_TRUE(h.waitUntil([&] { return neighbours->searchCalls().size() == 1; }, 10));
  ++replies;
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "HellSpy has a problem. Try again later."); }, 10));
  EXPECT_EQ(h.focusedLabel(), localized("play"));

  // The second Enter searches again rather than opening the actor's page.
  fail = false;
  h.select();
  EXPECT_TRUE(h.waitUntil([&] { return neighbours->searchCalls().size() == 2; }, 10));
  EXPECT_EQ(h.layers().size(), 1u) << "no actor's page";
  ++replies;
  ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::cover; }, 10));
  ASSERT_EQ(neighbours->resultsScreens.size(), 1u);
  h.back();
  ASSERT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(h.focusedLabel(), localized("play"));
}

// A waiting screen draws when its spinner steps (six times a second), not every frame: each frame
// redraws the full-screen backdrop, which a box without a graphics processor draws in software.
TEST_F(DetailScreensTest, WaitingStatesDrawOnlyWhenTheSpinnerSteps) {
  auto withBackdrop = heat();
  withBackdrop.backdropPath = platform::Url::parse("/back.jpg");
  const std::vector<std::pair<const char*, std::function<void(MovieDetailViewModel&)>>> cases = {
      {"loading the details", [](MovieDetailViewModel& m) { m.isLoading = true; }},
      {"searching for streams", [](MovieDetailViewModel& m) { m.isSearchingWebshare = true; }},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    auto screen = showMovie([&](MovieDetailViewModel& m) { m.movie = withBackdrop; });
    // Applied to a page that has already settled, so the frames counted below belong to the
    // waiting state and not to the page's first appearance.
    prepare(screen->viewModel());
    h.frame();
    // The two states are told apart by the spinner's label: loading names itself, while the search
    // spinner has an empty label.
    ASSERT_TRUE(h.find(ui::Role::spinner, screen->viewModel().isLoading ? localized("loading_details") : ""));
    // The first half second is left out of the count, so frames drawn for the change of state do
    // not add to the spinner's.
    h.runFor(0.5);
    // Six steps a second over 3 seconds make 18 frames, and the limits allow 3 either way, 15 to
    // 21. Drawing at 60 frames a second would give about 180.
    const int frames = h.runFor(3);
    EXPECT_GE(frames, 15) << "the spinner still turns";
    EXPECT_LE(frames, 21);
  }
}

TEST_F(DetailScreensTest, CastCardOpensThePersonAndEachShowingRecordsAView) {
  // This test lets the page load for real, so the film and its credits both need replies; the
  // person page likewise needs the person and both credit lists, as one failed list turns the
  // whole page into an error.
  server.on("GET", "/3/movie/42",
            FakeReply::json(json{{"id", 42}, {"title", "Heat"}, {"backdrop_path", "/b.jpg"}}.dump()));
  server.on("GET", "/3/movie/42/credits",
            FakeReply::json(json{{"id", 42},
                                 {"cast", {{{"id", 500}, {"name", "Al Pacino"}, {"character", "Hanna"},
                                            {"credit_id", "c"}, {"order", 0}}}},
                                 {"crew", json::array()}}
                                .dump()));
  server.on("GET", "/3/person/500", FakeReply::json(json{{"id", 500}, {"name", "Alfredo James Pacino"}}.dump()));
  server.on("GET", "/3/person/500/movie_credits", FakeReply::json(R"({"id":500,"cast":[],"crew":[]})"));
  server.on("GET", "/3/person/500/tv_credits", FakeReply::json(R"({"id":500,"cast":[],"crew":[]})"));
  server.on("POST", "/v1/stats/titles/external/42/view", FakeReply::withStatus(204));

  h.setRoot(std::make_shared<MovieDetailView>(42, app));
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Heat") && h.shows("Al Pacino"); }, 10));
  ASSERT_TRUE(h.waitUntil([&] { return count("POST", "/v1/stats/titles/external/42/view") == 1; }, 10));

  ASSERT_TRUE(h.focusOn("Al Pacino"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  // The person's record has a longer name than the cast entry, so this text can come only from the
  // person page's own load and not from the card behind it.
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Alfredo James Pacino"); }, 10));

  h.back();
  ASSERT_EQ(h.layers().size(), 1u);
  EXPECT_TRUE(h.shows("Heat"));
  // Coming back from the cover counts as a new showing and sends a second view, yet the film is
  // not requested again: the statistic follows appearances, the loading follows what is held.
  ASSERT_TRUE(h.waitUntil([&] { return count("POST", "/v1/stats/titles/external/42/view") == 2; }, 10));
  EXPECT_EQ(count("GET", "/3/movie/42"), 1u);
}

TEST_F(DetailScreensTest, AShowingAfterAFailedCreditsLoadLoadsAgain) {
  server.on("GET", "/3/movie/42", FakeReply::json(R"({"id":42,"title":"Heat"})"));
  // The film itself loads and only its credits fail, which is enough to show the error for the
  // whole page.
  server.on("GET", "/3/movie/42/credits", FakeReply::withStatus(404));
  auto screen = std::make_shared<MovieDetailView>(42, app);
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "Failed to load movie details: Not found"); }, 10));

  server.on("GET", "/3/movie/42/credits", FakeReply::json(R"({"id":42,"cast":[],"crew":[]})"));
  // Another root takes the page off the screen, so setting the same page object again makes it
  // appear a second time with the state it kept.
  h.setRoot(std::make_shared<ui::FunctionScreen>("elsewhere", [] {}));
  h.settle();
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Heat"); }, 10));
  // The second showing repeats the whole load, the film included, and not only the credits that
  // had failed.
  EXPECT_EQ(count("GET", "/3/movie/42"), 2u);
}

TEST_F(DetailScreensTest, CastCardTexts) {
  struct Case {
    std::optional<std::string> name;
    std::string character;
    std::vector<std::string> lines;
  };
  // A missing name keeps its place as an empty first line, so the character stays on the second;
  // an empty character drops its line altogether.
  const std::vector<Case> cases = {
      {"Al Pacino", "Hanna", {"Al Pacino", "Hanna"}},
      {"Al Pacino", "", {"Al Pacino"}},
      {std::nullopt, "Hanna", {"", "Hanna"}},
  };
  for (const auto& c : cases) {
    ActorCardView card(castMember(1, c.name, c.character), app);
    EXPECT_EQ(card.lines(), c.lines);
  }
  EXPECT_FALSE(ActorCardView(castMember(1, "A", ""), app).photoAddress());  // no path: no request
}

class PersonScreenTest : public DetailScreensTest {
 protected:
  // The person is set before the page appears, so nothing is requested. The optional function
  // fills in credits and is tested first, because calling an empty std::function throws.
  std::shared_ptr<ActorDetailView> showPerson(const tmdb::Person& person,
                                              const std::function<void(ActorDetailViewModel&)>& more = {}) {
    auto screen = std::make_shared<ActorDetailView>(5, app);
    screen->viewModel().person = person;
    if (more) more(screen->viewModel());
    h.setRoot(screen);
    h.settle();
    return screen;
  }
};

TEST_F(PersonScreenTest, HiddenLinesAndSections) {
  struct Case {
    const char* name;
    std::function<void(tmdb::Person&)> person;
    std::vector<std::string> shown, hidden;
  };
  const std::string bioTitle = localized("biography");
  const std::vector<Case> cases = {
      {"bare person", [](tmdb::Person&) {},
       {localized("known_for") + ": Acting", localized("birth_year") + ": N/A"},
       {localized("age") + ": ", localized("birth_place") + ": ", bioTitle}},
      {"empty place and a biography",
       [](tmdb::Person& p) {
         p.birthday = std::chrono::year(1940) / 4 / 25;
         // An empty place still gets its line, while a missing one and "N/A" in the other cases
         // hide it.
         p.placeOfBirth = "";
         p.biography = "Born in New York.";
         p.knownForDepartment = "Directing";
       },
       {localized("known_for") + ": Directing", localized("birth_place") + ": ", localized("age") + ": ", bioTitle,
        "Born in New York."},
       {}},
      {"biography equal to the fallback text",
       [](tmdb::Person& p) { p.biography = platform::localized("biography_not_available"); }, {}, {bioTitle}},
      {"place N/A is no place", [](tmdb::Person& p) { p.placeOfBirth = "N/A"; }, {}, {localized("birth_place") + ": "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tmdb::Person person;
    person.name = "Al";
    c.person(person);
    showPerson(person);
    // Compared by prefix because the age depends on the day the test runs; only its label is
    // fixed.
    for (const auto& text : c.shown) EXPECT_TRUE(showsPrefix(text)) << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(showsPrefix(text)) << text;
    EXPECT_FALSE(h.shows(localized("movies_acting")));  // an empty list hides its row
  }
  EXPECT_EQ(server.requestCount(), 0u);  // a person held is not loaded again
}

TEST_F(PersonScreenTest, CreditsOpenTheirScreensAndLeavingACoverDoesNotReload) {
  tmdb::Person person;
  person.name = "Al";
  MovieItem first(11, "First", platform::Url::parse("/first.jpg"), std::nullopt);
  MovieItem second(12, "Second", std::nullopt, std::nullopt);
  SeriesItem show(30, "Show", std::nullopt, std::nullopt);
  auto screen = showPerson(person, [&](ActorDetailViewModel& m) {
    m.movieActingCredits = {first, second};
    // The same film stands in the acting and the crew row, so two cards carry the label "First"
    // and each row must still draw its own.
    m.movieCrewCredits = {first};
    m.tvCrewCredits = {show};
  });
  EXPECT_TRUE(h.shows(localized("movies_acting")));
  EXPECT_TRUE(h.shows(localized("movies_crew")));
  EXPECT_FALSE(h.shows(localized("tv_shows_acting")));
  EXPECT_TRUE(h.shows(localized("tv_shows_crew")));

  // Focus changes report the credit's backdrop.
  ASSERT_TRUE(h.focusOn("First"));
  EXPECT_EQ(screen->focusedBackdropURL(), first.backdropPath);
  // The poster and its title are one card: the focus covers both and stays in the column.
  h.settle();
  const auto card = h.focused();
  const auto title = h.find(ui::Role::text, "First");
  ASSERT_TRUE(card && title);
  EXPECT_EQ(card->label, "First");
  EXPECT_TRUE(encloses(card->rect, title->rect));
  // Taller than the poster alone, so the focusable card must include the title below it.
  EXPECT_GT(card->rect.h, kPosterHeight);
  EXPECT_EQ(card->value, "scale 1.120");
  const auto next = h.find(ui::Role::card, "Second");
  ASSERT_TRUE(next);
  EXPECT_LT(shownRect(*card).right(), next->rect.x);  // it does not reach the next card
  ASSERT_TRUE(h.focusOn("Second"));
  // A credit without a picture clears the reported address instead of leaving that of the credit
  // focused before.
  EXPECT_FALSE(screen->focusedBackdropURL());

  ASSERT_TRUE(h.focusOn("First"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  // No reply is set for film 11; the request alone proves that the cover was opened for the credit
  // chosen.
  ASSERT_TRUE(h.waitUntil([&] { return count("GET", "/3/movie/11") == 1; }, 10));
  h.back();
  ASSERT_EQ(h.layers().size(), 1u);
  // Closing the cover has to clear the selection as well, so that the page's state agrees with the
  // layers on screen.
  EXPECT_FALSE(screen->selectedMovie());
  EXPECT_TRUE(h.shows("Second"));

  ASSERT_TRUE(h.focusOn("Show"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  EXPECT_EQ(neighbours->seriesScreens, std::vector<std::int64_t>{30});
  h.back();
  EXPECT_EQ(count("GET", "/3/person/5"), 0u);
}

TEST_F(PersonScreenTest, AShowingAfterAFailedCreditsLoadLoadsAgain) {
  server.on("GET", "/3/person/5", FakeReply::json(R"({"id":5,"name":"Al Pacino"})"));
  server.on("GET", "/3/person/5/movie_credits", FakeReply::json(R"({"id":5,"cast":[],"crew":[]})"));
  // Two of the three requests succeed, so the person is already held when the page turns to the
  // error.
  server.on("GET", "/3/person/5/tv_credits", FakeReply::withStatus(404));
  auto screen = std::make_shared<ActorDetailView>(5, app);
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows(localized("error") + "Failed to load actor details: Not found"); }, 10));
  // This is the case that matters: a person held normally means no new load, so the page must also
  // take the error into account or it would stay on the failure for good.
  ASSERT_TRUE(screen->viewModel().person);  // held before the credits failed

  server.on("GET", "/3/person/5/tv_credits", FakeReply::json(R"({"id":5,"cast":[],"crew":[]})"));
  h.setRoot(std::make_shared<ui::FunctionScreen>("elsewhere", [] {}));
  h.settle();
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Al Pacino"); }, 10));
  EXPECT_FALSE(screen->viewModel().errorMessage);
  // One request for each showing: the retry fetches the person again although the first load had
  // already brought it.
  EXPECT_EQ(count("GET", "/3/person/5"), 2u);
}

}  // namespace
}  // namespace tavek::detail::testing
