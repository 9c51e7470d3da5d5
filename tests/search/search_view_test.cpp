// The search tab on the headless harness: field, results area, rows, covers and the history section.
#include <gtest/gtest.h>

#include "search/search_view.hpp"

#include <algorithm>
#include <thread>

#include "platform/concurrency.hpp"
#include "support.hpp"
#include "support/drawn_look.hpp"
#include "ui/harness.hpp"
#include "ui/image.hpp"
#include "ui/presentation.hpp"

namespace tavek::search {
namespace {

using namespace std::chrono_literals;
using ui::Role;

// Posters: "/m.jpg" stays on its way until its load is cancelled; every other is missing.
class PosterSource : public ui::ImageSource {
 public:
  std::string fetch(const std::string& url) override {
    if (url.find("/m.jpg") == std::string::npos) throw ui::ImageError("no such poster");
    for (;;) {
      platform::checkCancelled();
      std::this_thread::sleep_for(2ms);
    }
  }
};

class SearchViewTest : public testing::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    server.on("GET", "/3/search/multi",
              test::FakeReply::json(testing::multiPage(testing::movieHit(1, "Matrix CZ", "The Matrix") + "," +
                                                       testing::personHit(2, "Keanu", ""))));
    DetailScreens details;
    details.movie = [](std::int64_t id) {
      return std::make_shared<ui::FunctionScreen>("Movie " + std::to_string(id), [] {});
    };
    details.person = [](std::int64_t id) {
      return std::make_shared<ui::FunctionScreen>("Person " + std::to_string(id), [] {});
    };
    view = std::make_shared<SearchView>(environment(), details, "cs");
    h.setRoot(std::make_shared<ui::NavigationStack>(view));
    h.settle();
  }
  void TearDown() override {
    h.setRoot(nullptr);
    view.reset();
    SearchFixture::TearDown();
  }
  void typeQuery(const std::string& text) {
    ASSERT_TRUE(h.focusOn("Movies, series and people"));
    h.typeIntoFocused(text);
  }
  // Types `text` into the field in the interface language of the moment and waits for the search
  // to fail: the console lines it wrote meanwhile, or nothing when the tab did not say it failed.
  std::optional<std::vector<std::string>> failedSearchLines(const std::string& text) {
    h.frame();
    if (!h.focusOn(platform::localized("search_placeholder"))) return std::nullopt;
    h.typeIntoFocused(text);
    testing::ConsoleCapture console;
    scheduler->advance(200ms);
    const bool shown = h.waitUntil([&] { return h.shows(platform::localized("search_failed_title")); }, 10);
    auto lines = console.lines();
    if (!shown) return std::nullopt;
    return lines;
  }

  ui::Harness h{{std::make_shared<PosterSource>()}};
  std::shared_ptr<SearchView> view;
};

TEST_F(SearchViewTest, TypingShowsTheSpinnerThenRowsAndAHitOpensItsCoverUntilBack) {
  EXPECT_TRUE(h.shows("Type the name of a movie, a series or a person"));
  typeQuery("matrix");
  EXPECT_TRUE(h.find(Role::spinner, "Searching…"));
  // Waiting, the tab draws when the spinner steps (six times a second), not every frame.
  const int frames = h.runFor(3);
  EXPECT_GE(frames, 15);
  EXPECT_LE(frames, 21);
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "The Matrix").has_value(); }, 10));
  auto person = h.find(Role::button, "Keanu");
  ASSERT_TRUE(person);
  EXPECT_EQ(person->value, "Person");

  ASSERT_TRUE(h.focusOn("The Matrix"));
  h.select();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  EXPECT_EQ(h.topLayer().title, "Movie 1");
  ASSERT_EQ(view->model()->searchHistory.size(), 1u);
  h.back();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root);
  EXPECT_TRUE(h.find(Role::button, "The Matrix")) << "the list is unchanged after the cover closes";
}

// Seen from three metres, the focused hit stands out as the tab bar's focused tab does.
TEST_F(SearchViewTest, TheFocusedHitIsABrightRaisedPlateWithDarkText) {
  typeQuery("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "Keanu").has_value(); }, 10));
  for (const std::string& name : std::initializer_list<std::string>{"The Matrix", "Keanu"}) {
    ASSERT_TRUE(h.focusOn(name));
    const std::string other = name == "Keanu" ? "The Matrix" : "Keanu";
    EXPECT_TRUE(test::hasRowFocusLook(h.runtime(), h.find(Role::button, name)->rect)) << name;
    EXPECT_TRUE(test::hasRowRestingLook(h.runtime(), h.find(Role::button, other)->rect)) << other;
  }
}

TEST_F(SearchViewTest, PostersAskForTheW342AddressOfTheirPathAsItStands) {
  // The one address rule: the image host, the size token and the path verbatim (a path without
  // its slash runs into the token); a hit without a path asks for nothing.
  std::string second = testing::movieHit(3, "Alien", "Alien");
  second.replace(second.find("/m.jpg"), 6, "a.jpg");
  std::string third = testing::movieHit(4, "Heat", "Heat");
  third.replace(third.find("\"/m.jpg\""), 8, "null");
  server.on("GET", "/3/search/multi",
            test::FakeReply::json(testing::multiPage(testing::movieHit(1, "Matrix CZ", "The Matrix") + "," + second + "," + third)));
  typeQuery("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "Heat").has_value(); }, 10));
  std::vector<std::string> asked;
  for (const auto& e : h.all(Role::image)) {
    if (e.label.rfind("https://", 0) == 0) asked.push_back(e.label);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"https://image.tmdb.org/t/p/w342/m.jpg", "https://image.tmdb.org/t/p/w342a.jpg"}));
}

TEST_F(SearchViewTest, NoHitsShowTheEmptySearchViewForTheRawText) {
  server.on("GET", "/3/search/multi", test::FakeReply::json(testing::multiPage("")));
  typeQuery("zzz ");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("No results for “zzz ”"); }, 10));
  // The platform's look: a large magnifying glass over the title and the hint, all centred.
  const auto glass = h.find(Role::image, "magnifyingglass");
  const auto title = h.find("No results for “zzz ”");
  const auto hint = h.find(Role::text, "Check the spelling or try a new search.");
  ASSERT_TRUE(glass && title && hint);
  EXPECT_LT(glass->rect.bottom(), title->rect.y);
  EXPECT_LT(title->rect.bottom(), hint->rect.y);
  EXPECT_NEAR(glass->rect.centre().x, title->rect.centre().x, 1);
  EXPECT_NEAR(hint->rect.centre().x, title->rect.centre().x, 1);
}

// A failed search is not "No results": it says what failed, and Enter (in the field or on the
// button under the message) or a changed text asks again.
TEST_F(SearchViewTest, AFailedSearchSaysWhatFailedAndEnterTriesAgain) {
  const std::string ok = testing::multiPage(testing::movieHit(1, "Matrix CZ", "The Matrix"));
  server.on("GET", "/3/search/multi", test::FakeReply::withStatus(500));
  typeQuery("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The search failed"); }, 10));
  EXPECT_FALSE(h.shows("No results for “matrix”"));
  EXPECT_FALSE(h.shows("Check the spelling or try a new search."));
  EXPECT_TRUE(h.shows(*view->model()->searchError));
  EXPECT_NE(view->model()->searchError->find("500"), std::string::npos) << *view->model()->searchError;
  EXPECT_TRUE(h.shows("Press Enter or change the text to try again."));
  const auto sign = h.find(Role::image, "exclamationmark.triangle");
  const auto title = h.find("The search failed");
  ASSERT_TRUE(sign && title);
  EXPECT_NEAR(sign->rect.centre().x, title->rect.centre().x, 1);

  // Enter in the field, the text unchanged.
  server.on("GET", "/3/search/multi", test::FakeReply::json(ok));
  const auto asked = server.requestCount();
  ASSERT_TRUE(h.focusOn("Movies, series and people"));
  h.typeIntoFocused("");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "The Matrix").has_value(); }, 10));
  EXPECT_EQ(server.requestCount(), asked + 1);

  // The button under the message, reached with Down from the field.
  server.on("GET", "/3/search/multi", test::FakeReply::withStatus(503));
  typeQuery("2");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The search failed"); }, 10));
  server.on("GET", "/3/search/multi", test::FakeReply::json(ok));
  h.down();
  ASSERT_TRUE(h.focused());
  EXPECT_EQ(h.focused()->label, "Try Again");
  // Failing again: the rebuilt view gives the focus back to its button, and Enter there asks
  // once more.
  server.on("GET", "/3/search/multi", test::FakeReply::withStatus(503));
  h.select();
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The search failed") && !view->model()->isLoading; }, 10));
  EXPECT_EQ(h.focusedLabel(), "Try Again");
  server.on("GET", "/3/search/multi", test::FakeReply::json(ok));
  h.select();
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "The Matrix").has_value(); }, 10));
  EXPECT_EQ(view->model()->searchText, "matrix2");
}

// Without a TMDb key no search can succeed: in every language the tab gives the guidance the home
// tabs give, not the error's own words, and offers no "Try Again"; the console keeps its line.
TEST_F(SearchViewTest, ASearchWithoutATMDbKeySaysWhereTheKeyGoesInTheViewersLanguage) {
  client = std::make_shared<tmdb::TMDbClient>(
      std::nullopt, std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient(server.clientOptions())));
  for (const std::string language : {"en", "cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    const auto lines = failedSearchLines(language);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(h.shows(platform::localized("home_configure_tmdb")));
    EXPECT_FALSE(h.shows("tmdb is not configured"));
    EXPECT_FALSE(h.shows(platform::localized("search_failed_hint")));
    EXPECT_FALSE(h.find(Role::button, platform::localized("search_try_again")));
    // The console is English in every language, and says that the key is what is missing.
    EXPECT_TRUE(testing::contains(*lines, "Search failed: the service \"tmdb\" has no API key (its \"apiKey\" in "
                                          "config.json; see the README's table of services)"));
  }
  EXPECT_EQ(server.requestCount(), 0u);
  platform::setUiLanguage("en");
}

// A TMDb that refuses the search or does not know it: the console says so in English in every
// language, while the tab reads in the viewer's.
TEST_F(SearchViewTest, AFailedSearchIsToldInEnglishOnTheConsoleInEveryLanguage) {
  const std::pair<int, const char*> cases[] = {{401, "Search failed: tmdb: Unauthorised (status 401, "},
                                               {404, "Search failed: tmdb: Not found (status 404, "}};
  for (const auto& [status, line] : cases) {
    server.on("GET", "/3/search/multi", test::FakeReply::json(R"({"status_message": "refused"})", status));
    for (const std::string language : {"en", "cs", "sk"}) {
      SCOPED_TRACE(language + " " + std::to_string(status));
      platform::setUiLanguage(language);
      const auto lines = failedSearchLines(std::to_string(status));
      ASSERT_TRUE(lines);
      EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [&](const std::string& l) { return l.starts_with(line); }))
          << ::testing::PrintToString(*lines);
    }
  }
  platform::setUiLanguage("en");
}

// A poster on its way shows a spinner in its place, one that failed a still placeholder; the
// field and the rows stay inside the television's safe area.
TEST_F(SearchViewTest, APosterWaitsBehindASpinnerAndTheTabStaysInTheSafeArea) {
  typeQuery("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "The Matrix").has_value(); }, 10));
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::image, "photo.fill").has_value(); }, 10));
  const auto spinnersIn = [&](const ui::Element& row) {
    int count = 0;
    for (const auto& e : h.all(Role::spinner)) count += row.rect.contains(e.rect.centre()) ? 1 : 0;
    return count;
  };
  const auto loading = h.find(Role::button, "The Matrix");
  const auto failed = h.find(Role::button, "Keanu");  // a person whose photo is missing
  ASSERT_TRUE(loading && failed);
  EXPECT_EQ(spinnersIn(*loading), 1);
  EXPECT_EQ(spinnersIn(*failed), 0);
  EXPECT_TRUE(failed->rect.contains(h.find(Role::image, "photo.fill")->rect.centre()));
  const ui::Rect safe{80, 60, 1760, 960};
  for (const auto& e : h.elements()) {
    if (e.role == Role::field || e.role == Role::button || e.role == Role::title) {
      EXPECT_GE(e.rect.x, safe.x) << e.label;
      EXPECT_GE(e.rect.y, safe.y) << e.label;
      EXPECT_LE(e.rect.right(), safe.right()) << e.label;
    }
  }
}

// A person without a photo has no picture to wait for: a still placeholder holds its place, and
// with nothing else moving the program goes idle.
TEST_F(SearchViewTest, APersonWithoutAPhotoShowsAStillPlaceholderAndTheLoopGoesIdle) {
  std::string person = testing::personHit(2, "Keanu", "");
  person.replace(person.find("\"/p.jpg\""), 8, "null");
  server.on("GET", "/3/search/multi", test::FakeReply::json(testing::multiPage(person)));
  typeQuery("keanu");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "Keanu").has_value(); }, 10));
  h.settle();
  EXPECT_TRUE(h.find(Role::image, "photo.fill"));
  EXPECT_TRUE(h.all(Role::spinner).empty());
  EXPECT_FALSE(h.runtime().needsFrame());
  EXPECT_FALSE(h.runtime().nextDeadline().has_value()) << "nothing asks for a later frame";
}

// The prompt and the spinner of a running search stand in the middle of the area, as the
// empty-search view does.
TEST_F(SearchViewTest, ThePromptAndTheSpinnerAreCentredLikeTheEmptySearchView) {
  server.on("GET", "/3/search/multi", test::FakeReply::json(testing::multiPage("")));
  const auto prompt = h.find(Role::text, "Type the name of a movie, a series or a person");
  ASSERT_TRUE(prompt);
  typeQuery("zzz");
  const auto spinner = h.find(Role::spinner, "Searching…");
  ASSERT_TRUE(spinner);
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("No results for “zzz”"); }, 10));
  const auto glass = h.find(Role::image, "magnifyingglass");
  ASSERT_TRUE(glass);
  EXPECT_NEAR(prompt->rect.centre().x, glass->rect.centre().x, 1);
  EXPECT_NEAR(spinner->rect.centre().x, glass->rect.centre().x, 1);
  // Below the field, in the middle of the space under it.
  const auto field = h.find(Role::field, "Movies, series and people");
  ASSERT_TRUE(field);
  for (const auto& shown : {*prompt, *spinner}) {
    SCOPED_TRACE(shown.label);
    EXPECT_GT(shown.rect.y, field->rect.bottom() + 100);
    EXPECT_LT(shown.rect.bottom(), 1020);
  }
}

// The header: the title, the syncing spinner (at 0.8 of the icons' size, 8 points further on),
// the cloud with its usage mark 2 points after it, and the clear button at the trailing edge of
// the list, all on one line.
TEST_F(SearchViewTest, TheHistoryHeaderPutsClearAtTheTrailingEdge) {
  view->model()->checkICloudAvailability();
  ASSERT_TRUE(view->model()->isICloudAvailable);
  // A history over half the cloud store's budget shows the gauge.
  const std::string first = "a" + std::string(SearchViewModel::maxDataSize / 16, 'q');
  for (const char c : std::string("abcdefghij")) {
    view->model()->searchHistory.emplace_back(c + first.substr(1), std::chrono::system_clock::now());
  }
  ASSERT_EQ(view->model()->storageMark(), SearchViewModel::StorageMark::gauge);
  view->model()->isSyncing = true;
  h.settle();
  const auto title = h.find(Role::text, "Recent searches");
  const auto spinner = h.all(Role::spinner);
  const auto cloud = h.find(Role::image, "icloud");
  const auto clear = h.find(Role::button, "Clear");
  const auto entry = h.find(Role::button, first);
  const auto remover = h.find(Role::button, "Remove from recent searches");
  ASSERT_TRUE(title && cloud && clear && entry && remover);
  ASSERT_EQ(spinner.size(), 1u);
  // Padded by 20 at both ends of the list's width.
  EXPECT_NEAR(title->rect.x, entry->rect.x + 20, 0.5f);
  EXPECT_NEAR(clear->rect.right(), remover->rect.right() - 20, 0.5f);
  EXPECT_NEAR(spinner[0].rect.w, cloud->rect.w * 0.8f, 0.5f);
  EXPECT_GE(spinner[0].rect.x, title->rect.right() + 8);
  EXPECT_GE(cloud->rect.x, spinner[0].rect.right() + 4);
  const ui::Element* mark = nullptr;
  for (const auto& e : h.elements())
    if (e.label == "gauge.medium" || e.label == "exclamationmark.triangle.fill") mark = &e;
  ASSERT_TRUE(mark);
  EXPECT_NEAR(mark->rect.x, cloud->rect.right() + 2, 0.5f);
  for (const auto* e : {&*title, &spinner[0], &*cloud, mark, &*clear}) {
    EXPECT_NEAR(e->rect.centre().y, clear->rect.centre().y, 1) << e->label;
  }
}

TEST_F(SearchViewTest, HistorySectionShowsStorageStateAndDeletesAndClears) {
  makeCloudUnavailable();
  view->model()->checkICloudAvailability();
  view->model()->addToHistory("Matrix");
  view->model()->addToHistory("Alien");
  h.settle();
  EXPECT_TRUE(h.shows("Recent searches"));
  EXPECT_TRUE(h.find(Role::image, "externaldrive"));
  EXPECT_FALSE(h.find(Role::image, "icloud"));
  auto entry = h.find(Role::button, "Alien");
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->value.empty()) << "the relative time";

  auto deletes = h.all(Role::button);
  std::vector<ui::Element> removers;
  for (const auto& e : deletes)
    if (e.label == "Remove from recent searches") removers.push_back(e);
  ASSERT_EQ(removers.size(), 2u);
  ASSERT_TRUE(h.focusOn("Alien"));
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Remove from recent searches");
  h.select();
  EXPECT_FALSE(h.find(Role::button, "Alien"));
  EXPECT_TRUE(h.find(Role::button, "Matrix"));

  ASSERT_TRUE(h.focusOn("Clear"));
  h.select();
  EXPECT_TRUE(view->model()->searchHistory.empty());
  EXPECT_EQ(defaults.value(SearchViewModel::historyKey), platform::Json::array());
  EXPECT_TRUE(h.shows("Type the name of a movie, a series or a person"));
}

// The history's destructive control is never where one arrow from the field lands: Down from the
// field goes to the newest search, Up from it comes back, and "Clear" is reached only by a move
// towards it (Up from a delete control beside it), from where Right goes nowhere.
TEST_F(SearchViewTest, ArrowsFromTheFieldReachTheHistoryEntriesBeforeItsClearButton) {
  view->model()->addToHistory("Matrix");
  view->model()->addToHistory("Alien");
  h.settle();
  ASSERT_TRUE(h.focusOn("Movies, series and people"));
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Alien");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Movies, series and people");
  h.down();
  h.right();
  ASSERT_EQ(h.focusedLabel(), "Remove from recent searches");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Clear");
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Clear") << "nothing lies beside it on the header's line";
  h.left();
  EXPECT_EQ(h.focusedLabel(), "Clear");
  EXPECT_EQ(view->model()->searchHistory.size(), 2u);
}

// Down from "Clear" goes to the first entry's row at the entry itself in every language, however
// wide the button's text, so that the same presses do the same: Clear, Down, Down, Enter searches
// the second entry again and deletes nothing.
TEST_F(SearchViewTest, DownFromClearLandsOnTheFirstEntryInEveryLanguage) {
  for (const char* language : {"en", "cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    view->model()->searchTextChanged("");
    view->model()->searchHistory.clear();
    view->model()->addToHistory("Matrix");
    view->model()->addToHistory("Alien");
    h.settle();
    ASSERT_TRUE(h.focusOn(platform::localized("clear_history")));
    h.down();
    EXPECT_EQ(h.focusedLabel(), "Alien");
    h.down();
    EXPECT_EQ(h.focusedLabel(), "Matrix");
    h.select();
    EXPECT_EQ(view->model()->searchHistory.size(), 2u) << "nothing deleted";
    EXPECT_EQ(view->model()->searchText, "Matrix");
  }
  platform::setUiLanguage("en");
}

TEST_F(SearchViewTest, ChoosingAHistoryEntryFillsTheFieldAndSearches) {
  view->model()->addToHistory("Matrix");
  h.settle();
  ASSERT_TRUE(h.focusOn("Matrix"));
  h.select();
  EXPECT_EQ(view->model()->searchText, "Matrix");
  auto field = h.find(Role::field, "Movies, series and people");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value, "Matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(h.waitUntil([&] { return h.find(Role::button, "The Matrix").has_value(); }, 10));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace tavek::search
