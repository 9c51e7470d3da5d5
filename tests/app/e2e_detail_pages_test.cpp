// The detail pages as the remote meets them on the whole application against the loopback
// world: Play while its search runs, and where a page stands when it opens, however it is
// reached and whatever the page below was scrolled to.
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::app {
namespace {

using ui::RemoteKey;

// A press as the window sees one: the key goes down, a frame, the key comes up, a frame; no
// settling, so that the time between presses is the test's.
void tap(ui::Harness& h, RemoteKey key) {
  h.runtime().keyDown(key);
  h.frame();
  h.runtime().keyUp(key);
  h.frame();
}

int topLayer(const ui::Harness& h) { return static_cast<int>(h.layers().size()) - 1; }

// The vertical scroll region of the top layer that holds the most of it: the page's own.
std::optional<ui::Element> pageScroll(const ui::Harness& h) {
  std::optional<ui::Element> page;
  for (const auto& e : h.all(ui::Role::scroll))
    if (e.layer == topLayer(h) && (!page || e.rect.h * e.rect.w > page->rect.h * page->rect.w)) page = e;
  return page;
}

std::optional<ui::Element> textOnTop(const ui::Harness& h, const std::string& label) {
  for (const auto& e : h.all(ui::Role::text))
    if (e.layer == topLayer(h) && e.label == label) return e;
  return std::nullopt;
}

// Presses `key` until `done`, at most `most` times.
bool pressUntil(ui::Harness& h, RemoteKey key, const std::function<bool()>& done, int most = 30) {
  for (int i = 0; i < most && !done(); ++i) h.press(key);
  return done();
}

// Whether the top layer shows a card (a home row or a grid has loaded).
bool showsACard(const ui::Harness& h) {
  for (const auto& e : h.all(ui::Role::card))
    if (e.layer == topLayer(h)) return true;
  return false;
}

bool personRequested(const test::World& world) {
  for (const auto& r : world.requestsTo("tmdb"))
    if (r.path.starts_with("/3/person/")) return true;
  return false;
}

class DetailPagesTest : public WorldTest {
 protected:
  void openApp(AppCoordinator::Tab tab) {
    makeApp();
    app->setTab(tab);
    h = std::make_unique<ui::Harness>();
    h->setRoot(std::make_shared<ContentView>(app));
  }
  // The movie detail of the first card of the Movies tab's first row, loaded, its Play focused.
  ::testing::AssertionResult openFirstMovie() {
    if (!h->waitUntil([&] { return showsACard(*h); }, 30))
      return ::testing::AssertionFailure() << "the home never showed a row";
    h->settle();
    if (h->focusedLabel() == "Movies") h->down();
    h->select();
    if (!h->waitUntil([&] { return h->showsOnTop("Play"); }, 30)) return ::testing::AssertionFailure() << "no detail";
    h->settle();
    if (h->focusedLabel() != "Play") return ::testing::AssertionFailure() << "focused: " << h->focusedLabel();
    return ::testing::AssertionSuccess();
  }
  std::unique_ptr<ui::Harness> h;
};

// Two Enters on Play, the second while the search the first started still runs (a source that
// stalls): the second does nothing, the focus stays on Play (drawn busy) and no person page is
// asked for, whatever the time between them; the arrows move from the busy Play as from Play,
// and after the search Down still reaches the cast.
TEST_F(DetailPagesTest, ASecondEnterOnPlayWhileItsSearchRunsOpensNothing) {
  storeAccounts();
  openApp(AppCoordinator::Tab::movies);
  for (const double gap : {0.1, 0.2, 0.3, 0.45, 0.5}) {
    SCOPED_TRACE(::testing::Message() << "Enters " << gap << " s apart");
    ASSERT_TRUE(openFirstMovie());
    const std::size_t layers = h->layers().size();
    world->holdReplies("wikidata");  // the search's first step: it stalls there until released
    world->clearLog();
    tap(*h, RemoteKey::select);
    h->runFor(gap - 2.0 / 60);
    tap(*h, RemoteKey::select);
    h->runFor(1);
    // A page opened by the second Enter would ask for its person within moments.
    h->waitUntil([&] { return personRequested(*world); }, 1);
    const bool asked = personRequested(*world);
    const std::size_t opened = h->layers().size() - layers;
    const std::string focus = h->focusedLabel();
    std::printf("[measure] Enters %.2f s apart: person page asked %s, pages opened %zu, focus on \"%s\"\n", gap,
                asked ? "yes" : "no", opened, focus.c_str());
    EXPECT_FALSE(asked);
    EXPECT_EQ(opened, 0u) << "no page opened over the movie";
    while (h->layers().size() > layers) h->back();
    auto focused = h->focused();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focus, "Play");
    EXPECT_TRUE(focused->busy) << "Play shows that its search runs";
    EXPECT_FALSE(focused->enabled) << "and that a press does nothing";
    EXPECT_TRUE(h->find(ui::Role::spinner, ""));

    // The arrows move from the busy Play as from Play, and back to it.
    h->down();
    EXPECT_EQ(h->focusedLabel(), "Keanu Matrix");
    h->up();
    EXPECT_EQ(h->focusedLabel(), "Play");

    world->releaseReplies("wikidata");
    ASSERT_TRUE(h->waitUntil([&] { return !rowsOnTop(*h).empty(); }, 120)) << describe(world->requestLog());
    EXPECT_FALSE(personRequested(*world));
    h->back();
    ASSERT_EQ(h->layers().size(), layers);
    EXPECT_EQ(h->focusedLabel(), "Play");
    focused = h->focused();
    EXPECT_TRUE(focused && focused->enabled && !focused->busy);
    h->down();
    EXPECT_EQ(h->focusedLabel(), "Keanu Matrix") << "Down from Play reaches the cast";
    h->back();  // to the home, for the next round
    ASSERT_EQ(h->topLayer().kind, ui::LayerKind::root);
  }
}

// Every way a detail page (a movie, a series, a person) opens shows it at its top: its title is
// drawn inside the page's shown area from the first frame that draws it, at 720p, 1080p and 4K,
// whatever the page below was scrolled to.
TEST_F(DetailPagesTest, EveryDetailPageOpensAtItsTopWithItsTitleInView) {
  struct Way {
    const char* name;
    AppCoordinator::Tab tab;
    // The presses up to the last one, which the check makes; returns the title to look for.
    std::function<std::string(ui::Harness&)> reach;
  };
  const auto home = [](ui::Harness& h) {
    EXPECT_TRUE(h.waitUntil([&] { return showsACard(h); }, 30));
    h.settle();
    if (h.focused() && h.focused()->role == ui::Role::tab) h.down();
  };
  const auto loaded = [](ui::Harness& h, const std::string& text) {
    EXPECT_TRUE(h.waitUntil([&] { return h.showsOnTop(text); }, 30)) << text;
    h.settle();
  };
  const auto focusedCard = [](ui::Harness& h) {
    const auto f = h.focused();
    return f && f->role == ui::Role::card ? f->label : std::string();
  };
  // A movie's detail, scrolled down to its cast, then the first cast card's person.
  const auto person = [&](ui::Harness& h) {
    loaded(h, "Play");
    EXPECT_TRUE(pressUntil(h, RemoteKey::down, [&] { return h.focusedLabel() == "Keanu Matrix"; }, 5));
    h.select();
    loaded(h, "Keanu Matrix is an actor of the loopback world.");
  };
  // On a person's page, the card of the row of `kind` ("Movie", "Series", "The Matrix"), at its
  // far end when asked.
  const auto card = [&](ui::Harness& h, const std::string& prefix, bool farEnd) {
    EXPECT_TRUE(pressUntil(h, RemoteKey::down, [&] { return focusedCard(h).starts_with(prefix); }, 6)) << prefix;
    if (farEnd) {
      for (std::string before; before != focusedCard(h);) {
        before = focusedCard(h);
        h.right();
      }
    }
    return focusedCard(h);
  };
  const auto search = [&](ui::Harness& h, const std::string& result) {
    EXPECT_TRUE(h.focusOn("Movies, series and people"));
    h.typeIntoFocused("matrix");
    EXPECT_TRUE(h.waitUntil([&] { return h.find(ui::Role::button, result).has_value(); }, 30));
    EXPECT_TRUE(h.focusOn(result));
  };
  const std::vector<Way> ways = {
      {"a movie from a home row", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) { home(h); return focusedCard(h); }},
      {"a series from a home row", AppCoordinator::Tab::series,
       [&](ui::Harness& h) { home(h); return focusedCard(h); }},
      {"a movie from a grid, scrolled down", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) {
         home(h);
         EXPECT_TRUE(pressUntil(h, RemoteKey::right, [&] { return h.focusedLabel() == "All content"; }, 80));
         h.select();
         EXPECT_TRUE(h.waitUntil([&] { return h.focused() && h.focusedLabel() != "All content"; }, 30));
         for (int i = 0; i < 3; ++i) h.down();
         return focusedCard(h);
       }},
      {"a movie from a search", AppCoordinator::Tab::search,
       [&](ui::Harness& h) { search(h, "The Matrix"); return std::string("The Matrix"); }},
      {"a series from a search", AppCoordinator::Tab::search,
       [&](ui::Harness& h) { search(h, "The Matrix Files"); return std::string("The Matrix Files"); }},
      {"a person from a search", AppCoordinator::Tab::search,
       [&](ui::Harness& h) { search(h, "Keanu Matrix"); return std::string("Keanu Matrix"); }},
      {"a person from a cast card", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) {
         home(h);
         h.select();
         loaded(h, "Play");
         EXPECT_TRUE(pressUntil(h, RemoteKey::down, [&] { return h.focusedLabel() == "Keanu Matrix"; }, 5));
         return std::string("Keanu Matrix");
       }},
      {"a movie from a person's first row", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) { home(h); h.select(); person(h); return card(h, "The Matrix", false); }},
      {"a movie from the far end of a person's first row", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) { home(h); h.select(); person(h); return card(h, "The Matrix", true); }},
      {"a series from a person's row below the fold", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) { home(h); h.select(); person(h); return card(h, "The Matrix Files", false); }},
      {"a series from the far end of a person's row below the fold", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) { home(h); h.select(); person(h); return card(h, "The Matrix Files", true); }},
      {"a series from a person from a search", AppCoordinator::Tab::search,
       [&](ui::Harness& h) {
         search(h, "Keanu Matrix");
         h.select();
         loaded(h, "Keanu Matrix is an actor of the loopback world.");
         return card(h, "The Matrix Files", false);
       }},
      {"a series from a person from a movie from a person", AppCoordinator::Tab::movies,
       [&](ui::Harness& h) {
         home(h);
         h.select();
         person(h);
         card(h, "The Matrix", true);
         h.select();
         person(h);
         return card(h, "The Matrix Files", true);
       }},
  };
  struct Size {
    const char* name;
    float scale;  // device pixels a point: the layout is in points of a 1920×1080 display
  };
  for (const Size size : {Size{"720p", 720.0f / 1080}, Size{"1080p", 1}, Size{"4K", 2}}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(::testing::Message() << way.name << " at " << size.name);
      openApp(way.tab);
      h->runtime().setFontScale(size.scale);
      h->runtime().impl().framebufferScale = {size.scale, size.scale};
      const std::string title = way.reach(*h);
      if (title.empty()) {
        ADD_FAILURE() << "the way to the page failed";
        continue;
      }
      const std::size_t below = h->layers().size();
      tap(*h, RemoteKey::select);
      // The first frames that draw the page's title, then the page at rest.
      int checked = 0;
      std::string firstOut;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (checked < 30 && std::chrono::steady_clock::now() < until) {
        h->frame();
        const auto shown = textOnTop(*h, title);
        const auto page = pageScroll(*h);
        if (!shown || !page || h->layers().size() == below) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        if (firstOut.empty() && (shown->rect.y < page->rect.y - 0.5f || shown->rect.bottom() > page->rect.bottom() + 0.5f)) {
          std::ostringstream out;
          out << "frame " << checked << ": the title at y " << shown->rect.y << ".." << shown->rect.bottom()
              << ", the page shows " << page->rect.y << ".." << page->rect.bottom() << ", scrolled by " << page->value;
          firstOut = out.str();
        }
        ++checked;
      }
      std::printf("[measure] %s at %s (\"%s\"): %s\n", way.name, size.name, title.c_str(),
                  checked < 30 ? "never shown" : firstOut.empty() ? "title in view" : firstOut.c_str());
      EXPECT_EQ(checked, 30) << "the title never showed";
      EXPECT_EQ(firstOut, "") << "the title is drawn outside the page's shown area";
      h->settle();
      const auto page = pageScroll(*h);
      EXPECT_TRUE(textOnTop(*h, title));
      EXPECT_TRUE(page && page->value == "0") << "at rest the page is at its top";
      h.reset();
      app.reset();
      platform::joinBackgroundWork();
      platform::MainQueue::drain();
    }
  }
}

}  // namespace
}  // namespace tavek::app
