// The UI layer driven headless: focus, presses, presentation layers, fields, rows, tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/task_hook.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

// Drives the UI runtime without a window: a test gives a Harness a root screen or a body function
// that runs anew for each frame, sends it remote keys or moves its clock, then reads back focus,
// layers and recorded elements. Widgets report a press as a true return value inside the body, so
// the captured locals are the state that links one frame to the next. Covers, sheets and alerts
// take that state by reference, and dismissing them writes back to it. Work started through a
// TaskHook or posted to the main queue shows only once the harness has run the queue, hence the
// settle and waitUntil calls before many checks.
TEST(Harness, ArrowsMoveFocusAndSelectPressesTheFocusedButton) {
  Harness h;
  std::vector<std::string> pressed;
  h.show([&] {
    beginHStack(20);
    for (const char* name : {"One", "Two", "Three"}) {
      if (button(name, name)) pressed.push_back(name);
    }
    endHStack();
    if (button("below", "Below")) pressed.push_back("Below");
  });
  EXPECT_EQ(h.focusedLabel(), "One");  // the first item when nothing is preferred
  EXPECT_FALSE(h.runtime().needsFrame());  // nothing changes, nothing is drawn
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Two");
  h.right();
  h.right();  // nothing further right: focus stays
  EXPECT_EQ(h.focusedLabel(), "Three");
  h.select();
  EXPECT_EQ(pressed, std::vector<std::string>{"Three"});
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Below");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "One");  // lined up with "Below" on the left
  h.back();  // back on the root with nothing to pop does nothing
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(h.focusedLabel(), "One");
}

TEST(Harness, LongPressIsDeliveredInsteadOfSelect) {
  Harness h;
  int selects = 0;
  int longPresses = 0;
  h.show([&] {
    // Both questions concern the same item: lastItemLongPressed refers to the button drawn just
    // before it, so nothing else may be drawn between the two lines.
    if (button("card", "Card")) ++selects;
    if (lastItemLongPressed()) ++longPresses;
  });
  h.longPress();
  EXPECT_EQ(longPresses, 1);
  EXPECT_EQ(selects, 0);
  h.longPress(RemoteKey::select, 0.3);  // too short: an ordinary select
  EXPECT_EQ(longPresses, 1);
  EXPECT_EQ(selects, 1);
}

TEST(Harness, DisabledButtonsTakeNoFocusAndNoPress) {
  Harness h;
  int pressed = 0;
  h.show([&] {
    ButtonOptions off;
    off.enabled = false;
    if (button("a", "Off", off)) ++pressed;
    if (button("b", "On")) ++pressed;
  });
  // "Off" is drawn first, yet the initial focus skips it, and moving up from "On" finds nothing
  // that can take focus.
  EXPECT_EQ(h.focusedLabel(), "On");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "On");
  // A disabled button is still drawn and recorded, so it can be found by its label. Only its
  // enabled flag tells it from the others.
  auto off = h.find(Role::button, "Off");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
}

// A small screen for others to present or push. Its text and title both carry the given name, so a
// test can tell which instance is showing, and its one button dismisses it from inside.
class Detail : public Screen {
 public:
  explicit Detail(std::string name, int* appeared = nullptr) : name_(std::move(name)), appeared_(appeared) {}
  void body() override {
    text("Detail of " + name_);
    if (button("close", "Close")) dismiss();
  }
  std::string title() const override { return name_; }
  void onAppear() override {
    if (appeared_) ++*appeared_;
  }

 private:
  std::string name_;
  // Borrowed, not owned: the counter must outlive the screen. Null means that nobody is counting.
  int* appeared_;
};

struct Movie {
  int id;
  std::string title;
};

// A presenter with one cover bound to a flag and one bound to an optional item. The state is
// public so that tests can present and dismiss by assignment as well as by key press, and the
// counters show how often this screen and its flag cover came and went.
class Home : public Screen {
 public:
  void body() override {
    text("Home");
    if (button("flag", "Open by flag")) showFlag = true;
    if (button("item", "Open by item")) selected = Movie{7, "Seven"};
    // Called on every frame, shown or not, since this call is what compares the flag with the
    // layers. It stands after the buttons, so a flag set by a press is seen in the same pass of
    // the body.
    fullScreenCover("flagCover", showFlag, [this] { return std::make_shared<Detail>("flag", &detailAppearances); });
    // Here the optional plays the part of the flag: a value presents the cover and is handed to
    // the builder, and dismissing the cover empties it.
    fullScreenCover<Movie>("itemCover", selected,
                           [](const Movie& m) -> ScreenPtr { return std::make_shared<Detail>(m.title); });
  }
  void onAppear() override { ++appearances; }
  void onDisappear() override { ++disappearances; }
  bool showFlag = false;
  std::optional<Movie> selected;
  int appearances = 0;
  int disappearances = 0;
  int detailAppearances = 0;
};

// A screenful of rows that appears (search results, say) draws once: each row's focus look starts
// where it stands and asks for frames only when it moves.
TEST(Animation, ItemsThatAppearAskForNoFramesUntilTheirLookMoves) {
  Harness h;
  int rows = 0;
  bool focused = false;
  h.show([&] {
    // Only row 0 ever changes its target, from 0 to 1 once `focused` is set. The other rows keep
    // the target they appeared with.
    for (int i = 0; i < rows; ++i) ui::animate("row" + std::to_string(i) + "#focus", i == 0 && focused ? 1.0f : 0.0f, 0.15f);
  });
  h.settle();
  rows = 20;
  // The runtime cannot see a captured variable change, so the frame that draws the new rows has to
  // be asked for.
  h.runtime().requestFrame();
  h.frame();
  EXPECT_EQ(h.runFor(1.0), 0);
  focused = true;
  h.runtime().requestFrame();
  h.frame();
  // runFor returns the number of frames drawn. 0.15 s at 60 a second is about 9, and the bounds of
  // 5 and 11 leave room for how the first and last frames fall.
  const int moving = h.runFor(1.0);
  EXPECT_GE(moving, 5);  // 0.15 s at 60 frames a second
  EXPECT_LE(moving, 11);
}

TEST(Presentation, CoverFollowsItsFlagAndBackClearsIt) {
  Harness h;
  auto home = std::make_shared<Home>();
  h.setRoot(home);
  EXPECT_EQ(home->appearances, 1);
  // Focus starts on the first button, "Open by flag", so this press sets showFlag and the cover
  // follows.
  h.select();
  ASSERT_EQ(h.topLayer().kind, LayerKind::cover);
  EXPECT_TRUE(h.showsOnTop("Detail of flag"));
  EXPECT_FALSE(h.shows("Home"));  // a full-screen cover hides what is below
  EXPECT_EQ(home->disappearances, 1);
  EXPECT_EQ(home->detailAppearances, 1);
  h.back();
  EXPECT_EQ(h.topLayer().kind, LayerKind::root);
  EXPECT_FALSE(home->showFlag);
  EXPECT_TRUE(h.shows("Home"));
  // Uncovering counts as appearing again: once for setRoot, once when the cover went.
  EXPECT_EQ(home->appearances, 2);
  EXPECT_EQ(h.focusedLabel(), "Open by flag");  // focus restored below

  // Setting the flag in code presents it; clearing it in code dismisses it.
  home->showFlag = true;
  h.settle();
  EXPECT_EQ(h.topLayer().kind, LayerKind::cover);
  home->showFlag = false;
  h.settle();
  EXPECT_EQ(h.topLayer().kind, LayerKind::root);

  // The presented screen can dismiss itself.
  home->showFlag = true;
  h.settle();
  h.select();  // "Close"
  EXPECT_EQ(h.topLayer().kind, LayerKind::root);
  EXPECT_FALSE(home->showFlag);
}

TEST(Presentation, ItemCoverIsBuiltFromTheItemAndRebuiltWhenItChanges) {
  Harness h;
  auto home = std::make_shared<Home>();
  h.setRoot(home);
  h.down();
  h.select();
  EXPECT_EQ(h.topLayer().kind, LayerKind::cover);
  EXPECT_EQ(h.topLayer().title, "Seven");
  // The item is replaced while its cover is up. Two layers afterwards, not three, show that the
  // new cover takes the place of the old one instead of stacking on it.
  home->selected = Movie{8, "Eight"};
  h.settle();
  EXPECT_EQ(h.layers().size(), 2u);
  EXPECT_EQ(h.topLayer().title, "Eight");
  h.back();
  EXPECT_FALSE(home->selected.has_value());
  EXPECT_EQ(h.layers().size(), 1u);
}

TEST(Presentation, LayerGoesWhenItsPresenterGoes) {
  Harness h;
  auto home = std::make_shared<Home>();
  h.setRoot(home);
  h.select();
  ASSERT_EQ(h.layers().size(), 2u);
  // Watches the screen without keeping it alive. Once the test's own reference is reset, expired()
  // tells whether the runtime still holds the old root through a layer or a leftover callback.
  std::weak_ptr<Home> weak = home;
  home.reset();
  h.setRoot(std::make_shared<FunctionScreen>("", [] { text("Other"); }));
  h.settle();
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_TRUE(h.shows("Other"));
  EXPECT_TRUE(weak.expired());
}

TEST(Presentation, AlertWithTextFieldsTypesAndActs) {
  Harness h;
  bool showing = false;
  std::string url;
  std::string secret;
  std::vector<std::string> added;
  h.show([&] {
    if (button("open", "Add link")) {
      showing = true;
      url.clear();
    }
    AlertSpec spec;
    spec.title = "Add Webshare Link";
    spec.message = "Enter a Webshare URL or just the file identifier";
    // The fields write straight into these strings through the pointers, so the strings must
    // outlive the alert. The last value marks the password as secure, which gives it the
    // secureField role.
    spec.fields = {{"Enter URL or ident", &url, false}, {"Password", &secret, true}};
    // The spec is built anew on every frame, so the enabled state of "Add" follows the url:
    // disabled while it is empty, enabled in the frame after something is typed.
    spec.buttons = {{"Cancel", AlertButton::Kind::cancel, [&] { url.clear(); }},
                    {"Add", AlertButton::Kind::normal, [&] { added.push_back(url); }, !url.empty()}};
    alert("add", showing, spec);
  });
  h.select();
  ASSERT_EQ(h.topLayer().kind, LayerKind::alert);
  EXPECT_EQ(h.topLayer().title, "Add Webshare Link");
  EXPECT_EQ(h.focused()->role, Role::field);  // the first field is focused
  auto add = h.find(Role::button, "Add");
  ASSERT_TRUE(add);
  EXPECT_FALSE(add->enabled);

  h.typeIntoFocused("abc ť–ř");
  EXPECT_EQ(url, "abc ť–ř");
  EXPECT_FALSE(h.runtime().isEditingText());
  h.down();
  EXPECT_EQ(h.focused()->role, Role::secureField);
  h.typeIntoFocused("hunter2");
  EXPECT_EQ(secret, "hunter2");
  // The secret reaches its string but must not appear in the recorded value of any element,
  // whatever its role.
  for (const auto& e : h.elements()) EXPECT_EQ(e.value.find("hunter2"), std::string::npos);

  EXPECT_TRUE(h.find(Role::button, "Add")->enabled);
  ASSERT_TRUE(h.focusOn("Add"));
  h.select();
  EXPECT_EQ(added, std::vector<std::string>{"abc ť–ř"});
  EXPECT_FALSE(showing);
  EXPECT_EQ(h.layers().size(), 1u);

  // Back runs the cancel button.
  h.select();
  // Set after the alert has opened, because the opening press clears the url itself. Without this
  // text the url would be empty whether or not the cancel action ran.
  url = "x";
  h.settle();
  h.back();
  EXPECT_TRUE(url.empty());
  EXPECT_FALSE(showing);
}

TEST(Presentation, BackWhileEditingEndsTheEditKeepingTheText) {
  Harness h;
  std::string text;
  h.show([&] { textField("name", "Name", text); });
  h.select();
  ASSERT_TRUE(h.runtime().isEditingText());
  // The text goes in without the edit being ended, so the back press below is the only thing that
  // can end it.
  h.runtime().textInput("Žluťoučký");
  h.settle();
  h.back();
  EXPECT_FALSE(h.runtime().isEditingText());
  EXPECT_EQ(text, "Žluťoučký");
  EXPECT_EQ(h.layers().size(), 1u);
}

TEST(Presentation, ContextMenuOnLongPress) {
  Harness h;
  std::vector<std::string> chosen;
  h.show([&] {
    button("file", "movie.mkv");
    // The menu belongs to the item drawn just before it, so this call has to follow its button
    // directly. "Cancel" carries an empty action, which makes choosing it or pressing back a plain
    // dismissal.
    contextMenu({{"Download", AlertButton::Kind::normal, [&] { chosen.push_back("download"); }},
                 {"Cancel", AlertButton::Kind::cancel, {}}},
                "movie.mkv");
  });
  h.select();
  EXPECT_EQ(h.layers().size(), 1u);
  h.longPress();
  ASSERT_EQ(h.topLayer().kind, LayerKind::dialog);
  EXPECT_EQ(h.focusedLabel(), "Download");
  h.select();
  EXPECT_EQ(chosen, std::vector<std::string>{"download"});
  EXPECT_EQ(h.layers().size(), 1u);
  h.longPress();
  h.back();
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(chosen.size(), 1u);
}

TEST(Presentation, ConfirmationDialogAddsCancelAndConditionalViewsBranch) {
  // The dialog adds its own cancel button with a localized label, and the test looks for the
  // English word.
  platform::setUiLanguage("en");
  struct Reset {
    // Runs however the test ends: a failed ASSERT returns early, and the language setting is
    // shared by every test in the process.
    ~Reset() { platform::setUiLanguage(""); }
  } reset;
  Harness h;
  bool asking = false;
  bool deleted = false;
  bool transformed = false;
  h.show([&] {
    if (button("delete", "Delete")) asking = true;
    confirmationDialog("confirm", asking, {"Delete the file?", "It cannot be undone.", {},
                                           {{"Delete", AlertButton::Kind::destructive, [&] { deleted = true; }}}});
    // With a false condition the first function must not run at all, not merely draw nothing. The
    // second draws the content unchanged.
    viewIf(false, [&] { transformed = true; }, [] { text("as it is"); });
  });
  EXPECT_FALSE(transformed);
  EXPECT_TRUE(h.shows("as it is"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, LayerKind::dialog);
  EXPECT_TRUE(h.find(Role::button, "Cancel"));
  h.back();
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(asking);
  // The first press opens the dialog again and the second lands on "Delete", which has the focus
  // as its first button.
  h.select();
  h.select();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(h.layers().size(), 1u);
}

TEST(Presentation, SheetDrawsOverTheDimmedScreenWhichTakesNoInput) {
  Harness h;
  bool showing = false;
  int underneath = 0;
  h.show([&] {
    text("Below");
    if (button("open", "Open")) {
      showing = true;
      ++underneath;
    }
    sheet("s", showing, [] {
      return std::make_shared<FunctionScreen>("Sheet", [] { button("inside", "Inside"); });
    });
  });
  h.select();
  EXPECT_EQ(h.topLayer().kind, LayerKind::sheet);
  EXPECT_TRUE(h.shows("Below"));
  // Unlike a full-screen cover, a sheet leaves the screen below drawn. shows() therefore finds its
  // text, while showsOnTop() looks at the sheet alone.
  EXPECT_FALSE(h.showsOnTop("Below"));
  EXPECT_EQ(h.focusedLabel(), "Inside");
  h.select();
  // The second select went to "Inside". Had it reached the screen below, "Open" would have counted
  // twice.
  EXPECT_EQ(underneath, 1);
  h.back();
  EXPECT_FALSE(showing);
}

TEST(Navigation, PushPopWithTitlesAndFocusRestored) {
  Harness h;
  auto stack = std::make_shared<NavigationStack>(std::make_shared<FunctionScreen>("Movies", [] {
    button("a", "First");
    // A push adds a screen to the enclosing NavigationStack, so the test follows depth() here and
    // not the number of layers.
    if (button("b", "Second")) push(std::make_shared<Detail>("Pushed"));
  }));
  h.setRoot(stack);
  EXPECT_EQ(h.find(Role::title, "Movies").has_value(), true);
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Second");
  h.select();
  EXPECT_EQ(stack->depth(), 2u);
  EXPECT_TRUE(h.shows("Detail of Pushed"));
  EXPECT_TRUE(h.find(Role::title, "Pushed"));
  EXPECT_EQ(h.focusedLabel(), "Close");
  h.back();
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_EQ(h.focusedLabel(), "Second");
  h.back();  // root of the stack on the root layer: nothing happens
  EXPECT_EQ(stack->depth(), 1u);
}

TEST(Rows, FocusedCardStaysVisibleAndOnlyNearCellsAreDrawn) {
  Harness h;
  int pressedIndex = -1;
  h.show([&] {
    text("Popular");
    lazyRow("row", 40, {288, 162}, [](int i) { return std::to_string(i); }, [&](int i) {
      if (cardButton({}, {288, 162}, [&](const ItemContext& item) {
            drawRect(item.rect, Color::gray());
          }, {true, false, Role::card, "Movie " + std::to_string(i)})) {
        pressedIndex = i;
      }
    });
  });
  const auto drawnAtStart = h.all(Role::card).size();
  // Far fewer than the 40 cards exist as elements, since cells out of reach are not built. The
  // lower bound makes sure that the visible part is filled.
  EXPECT_LT(drawnAtStart, 12u);
  EXPECT_GE(drawnAtStart, 6u);
  for (int i = 0; i < 20; ++i) h.right();
  auto focused = h.focused();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->label, "Movie 20");
  // Twenty cells of 288 put card 20 at 5760 or beyond in an unscrolled row, so lying within the
  // display means that the row has scrolled along with the focus.
  EXPECT_GE(focused->rect.x, 0.0f);
  EXPECT_LE(focused->rect.right(), kDisplayWidth);
  h.select();
  EXPECT_EQ(pressedIndex, 20);
  // Thirty more steps from 20 would lead to 50. Focus stops at 39, the last of the 40 cards.
  for (int i = 0; i < 30; ++i) h.right();
  EXPECT_EQ(h.focusedLabel(), "Movie 39");
  EXPECT_LE(h.focused()->rect.right(), kDisplayWidth);
}

TEST(Rows, DownMovesToTheCardBelowInTheNextRowOfAScrolledPage) {
  Harness h;
  h.show([&] {
    beginScroll("page", Axis::vertical);
    for (int row = 0; row < 8; ++row) {
      // All eight rows use the id "cards". The scope makes it distinct for each row, so that they
      // do not share state.
      IdScope scope("r" + std::to_string(row));
      TextOptions heading;
      heading.style = TextStyle::title3;
      text("Row " + std::to_string(row), heading);
      lazyRow("cards", 10, {288, 162}, {}, [&](int i) {
        cardButton({}, {288, 162}, {}, {true, false, Role::card, std::to_string(row) + ":" + std::to_string(i)});
      });
    }
    endScroll();
  });
  h.right();
  h.down();
  EXPECT_EQ(h.focusedLabel(), "1:1");
  // One step down has been made already, so six more lead from row 1 to row 7, the last, with the
  // column kept.
  for (int i = 0; i < 6; ++i) h.down();
  EXPECT_EQ(h.focusedLabel(), "7:1");
  const auto f = h.focused();
  EXPECT_LE(f->rect.bottom(), kDisplayHeight);
  EXPECT_GE(f->rect.y, 0.0f);
}

TEST(Grid, LazyGridMovesByRowsAndColumns) {
  Harness h;
  h.show([&] {
    beginScroll("page", Axis::vertical);
    lazyGrid("grid", 100, 5, {288, 162}, {}, [&](int i) {
      cardButton({}, {288, 162}, {}, {true, false, Role::card, "Cell " + std::to_string(i)});
    });
    endScroll();
  });
  EXPECT_EQ(h.focusedLabel(), "Cell 0");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Cell 5");
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Cell 6");
  // With five columns a cell's number is row * 5 + column. Fifteen rows down from cell 6 is 6 + 75
  // = 81.
  for (int i = 0; i < 15; ++i) h.down();
  EXPECT_EQ(h.focusedLabel(), "Cell 81");
  EXPECT_LE(h.focused()->rect.bottom(), kDisplayHeight);
  EXPECT_LT(h.all(Role::card).size(), 60u);
}

TEST(Text, LineLimitCutsWithAnEllipsisAndCzechGlyphsExist) {
  Harness h;
  const std::string longTitle =
      "Příliš žluťoučký kůň úpěl ďábelské ódy – a pak ještě dlouho, předlouho pokračoval dál a dál";
  h.show([&] {
    TextOptions options;
    options.lineLimit = 1;
    options.width = 400;
    text(longTitle, options);
    text("ť ř –", {TextStyle::caption});
  });
  // The label keeps the full text, so the element is found by it even when cut. What was actually
  // drawn is in the value.
  auto cut = h.find(Role::text, longTitle);
  ASSERT_TRUE(cut);
  ASSERT_FALSE(cut->value.empty());
  // These three bytes are the UTF-8 form of the ellipsis character.
  EXPECT_NE(cut->value.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_LE(cut->rect.w, 400.0f);
  for (char32_t c : {U'ť', U'ř', U'–', U'ž', U'…', U'Ő', U'€'}) {
    EXPECT_TRUE(h.runtime().hasGlyph(c)) << static_cast<unsigned>(c);
  }
}

TEST(Tasks, CancelledTaskNeverPublishes) {
  Harness h;
  // The cancelled work outlives this test's scope (the process joins it at exit): it owns its flag.
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::vector<int> published;
  {
    TaskHook hook;
    hook.start<int>([release] {
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 1;
    }, [&](int v) { published.push_back(v); });
    // Cancelled while the work is still spinning on its flag, so its result can only come after
    // the cancellation.
    hook.cancel();
    *release = true;
  }
  TaskHook finishing;
  finishing.start<int>([] { return 2; }, [&](int v) { published.push_back(v); });
  ASSERT_TRUE(h.waitUntil([&] { return !published.empty(); }));
  // Gives the cancelled work time to return its 1 and settle a chance to deliver it. Without the
  // wait the check could pass merely because it came too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  h.settle();
  EXPECT_EQ(published, std::vector<int>{2});
}

// A view-model update that throws is that update's fault: the frame still draws, and the work
// posted after it still runs.
TEST(Tasks, AFailingMainQueueTaskStopsNeitherTheFrameNorTheTasksAfterIt) {
  Harness h;
  int counter = 0;
  h.show([&] { text("count " + std::to_string(counter)); });
  // An error of Tavek's own: the line gives its console text.
  platform::MainQueue::post([] { throw platform::Failure(platform::console::Text("bad update")); });
  platform::MainQueue::post([&] { ++counter; });
  ::testing::internal::CaptureStdout();
  // settle runs the posted tasks. The error has to be caught and printed there, neither leaving
  // this call nor keeping the counter's task from running.
  EXPECT_NO_THROW(h.settle());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("bad update"), std::string::npos) << out;
  EXPECT_TRUE(h.shows("count 1"));
}

// Ties a task to the time its screen is shown. The result callback captures `this` without owning
// it, so the task is cancelled when the screen disappears.
class Loading : public Screen {
 public:
  void body() override { text(result.empty() ? "loading" : result); }
  void onAppear() override {
    hook.start<std::string>([] { return std::string("loaded"); }, [this](std::string v) { result = v; });
  }
  void onDisappear() override { hook.cancel(); }
  TaskHook hook;
  std::string result;
};

TEST(Tasks, ScreenTaskStartsOnAppear) {
  Harness h;
  auto screen = std::make_shared<Loading>();
  h.setRoot(screen);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("loaded"); }));
}

// What the window holds back until its first frame is up starts then, in order, unless it was
// cancelled (or restarted) meanwhile.
TEST(Tasks, HeldStartsBeginOnReleaseAndCancelledOnesNever) {
  Harness h;
  std::mutex mutex;
  std::vector<std::string> ran;
  // Builds a job that records its name. Jobs run on other threads, hence the lock, and the name is
  // copied because the argument is gone by the time the job runs.
  auto note = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(mutex);
      ran.push_back(what);
    };
  };
  holdTaskStarts();
  struct ReleaseAtEnd {
    ~ReleaseAtEnd() { releaseTaskStarts(); }
  } releaseAtEnd;  // other tests in this process must not find starts held
  TaskHook first, cancelled, restarted;
  first.run(note("first"));
  cancelled.run(note("cancelled"));
  restarted.run(note("restarted-old"));
  cancelled.cancel();
  // Running a hook again replaces its held start, so "restarted-old" must never be recorded.
  restarted.run(note("restarted-new"));
  EXPECT_TRUE(first.isActive());
  EXPECT_FALSE(cancelled.isActive());
  {
    // Destroying a hook drops its held start just as cancelling does, which is why "gone" is
    // missing from the expected list.
    auto gone = std::make_unique<TaskHook>();
    gone->run(note("gone"));
  }
  // A held start has no thread yet; a broken hold would have run by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty());
  }
  releaseTaskStarts();
  ASSERT_TRUE(h.waitUntil([&] {
    std::lock_guard lock(mutex);
    // At least two, not exactly two: a start that should have been dropped then ends the wait as
    // well and shows up in the comparison below.
    return ran.size() >= 2;
  }));
  first.cancel();
  restarted.cancel();
  std::lock_guard lock(mutex);
  // The jobs run on separate threads and may record themselves in either order, so only the set of
  // names is compared.
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "restarted-new"}));
}

TEST(Progress, SpinnerAndBarAreRecorded) {
  Harness h;
  h.show([&] {
    spinner("loading_movies");
    progressBar(0.25f);
  });
  ASSERT_TRUE(h.find(Role::spinner, "loading_movies"));
  auto bars = h.all(Role::progress);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].value, "0.25");
}

// A spinner turns in steps, six a second, and wakes the loop for the next step only: it never
// keeps the loop drawing every frame.
TEST(Progress, SpinnerWakesTheLoopOnlyForItsNextStep) {
  Harness h;
  int drawn = 0;
  h.show([&] {
    ++drawn;
    spinner("loading_movies");
  });
  EXPECT_FALSE(h.runtime().needsFrame());
  EXPECT_LE(drawn, 2);
  const auto next = h.runtime().nextDeadline();
  ASSERT_TRUE(next);
  EXPECT_GT(*next, h.runtime().now());
  // The next step is at most one sixth of a second away, about 0.167 s. The small addition absorbs
  // rounding.
  EXPECT_LE(*next - h.runtime().now(), 1.0 / 6 + 1e-9);
  // Frames drawn for other reasons before the step ask for the same moment.
  h.frame();
  EXPECT_EQ(h.runtime().nextDeadline(), next);
  // At the step it is drawn again and asks for the one after.
  h.advance(*next - h.runtime().now() + 1e-9);
  const auto after = h.runtime().nextDeadline();
  ASSERT_TRUE(after);
  EXPECT_GT(*after, *next);
  EXPECT_GE(*after - *next, 1.0 / 15 - 1e-6);  // at most 15 steps a second
  EXPECT_LE(*after - *next, 1.0 / 6 + 1e-6);
}

}  // namespace
}  // namespace tavek::ui

namespace tavek::ui {
namespace {

TEST(Timing, ScheduledFrameWakesTheLoopWithoutDrawingInBetween) {
  Harness h;
  std::optional<double> hideAt;
  bool visible = true;
  h.show([&] {
    if (visible) {
      text("Saved");
      // The time is fixed and the wake-up asked for once, in the first frame. Later frames only
      // compare the clock, so redrawing for another reason does not push the moment back.
      if (!hideAt) {
        hideAt = now() + 3.0;
        scheduleFrame(3.0);
      } else if (now() >= *hideAt) {
        visible = false;
      }
    }
  });
  EXPECT_FALSE(h.runtime().needsFrame());
  ASSERT_TRUE(h.runtime().nextDeadline());
  EXPECT_NEAR(*h.runtime().nextDeadline() - h.runtime().now(), 3.0, 0.1);
  // Passes the deadline at 3.0 s. The frame drawn then hides the text and schedules nothing, so no
  // deadline is left.
  h.advance(3.1);
  EXPECT_FALSE(visible);
  EXPECT_FALSE(h.runtime().nextDeadline());
}

// The window's loop runs posted work as it arrives, between frames: a background task waiting for
// the main thread is not kept waiting for the next frame's pacing. The change still wants a frame.
TEST(Timing, PostedWorkRunsBetweenFramesAndWantsAFrameToShowIt) {
  Harness h;
  std::string shown = "before";
  h.show([&] { text(shown); });
  ASSERT_FALSE(h.runtime().needsFrame());
  platform::MainQueue::post([&] { shown = "after"; });
  h.runtime().runPosted();
  EXPECT_EQ(shown, "after");
  EXPECT_TRUE(h.runtime().needsFrame());
  h.settle();
  EXPECT_TRUE(h.shows("after"));
  h.runtime().runPosted();  // nothing posted: no frame wanted
  EXPECT_FALSE(h.runtime().needsFrame());
}

// A layer presented while drawing takes effect after the frame: the frame says so, and the window
// draws again before presenting, so that the layer shows at once.
TEST(Timing, AFrameThatPresentsOrDismissesALayerSaysSo) {
  Harness h;
  bool showing = false;
  h.show([&] { fullScreenCover("cover", showing, [] { return std::make_shared<FunctionScreen>("Cover", [] { text("X"); }); }); });
  EXPECT_FALSE(h.runtime().layersChangedInLastFrame());
  showing = true;
  // A single frame, not settle, which could go on to draw the next one and lose the answer for
  // this one. The cover is already a layer afterwards, but its content is first drawn by the
  // second frame.
  h.frame();
  EXPECT_TRUE(h.runtime().layersChangedInLastFrame());
  EXPECT_EQ(h.layers().size(), 2u);
  h.frame();
  EXPECT_FALSE(h.runtime().layersChangedInLastFrame());
  EXPECT_TRUE(h.showsOnTop("X"));
  h.back();
  EXPECT_EQ(h.layers().size(), 1u);
}

TEST(Timing, AppearedReportsCardsComingIntoView) {
  Harness h;
  std::vector<int> cameIntoView;
  h.show([&] {
    lazyRow("row", 30, {288, 162}, {}, [&](int i) {
      // True only in the frame in which the id comes into view. Cells that are not drawn never get
      // here, so the list records the cards in the order they appeared.
      if (appeared("card" + std::to_string(i))) cameIntoView.push_back(i);
      cardButton({}, {288, 162}, {}, {true, false, Role::card, std::to_string(i)});
    });
  });
  const auto first = cameIntoView.size();
  EXPECT_GT(first, 5u);
  h.settle();
  EXPECT_EQ(cameIntoView.size(), first);  // still in view: no new appearance
  for (int i = 0; i < 15; ++i) h.right();
  EXPECT_GT(cameIntoView.size(), first);
  // Fifteen steps put the focus on card 15, with card 16 right after it. It was drawn over many
  // frames but must have been reported once.
  EXPECT_EQ(std::count(cameIntoView.begin(), cameIntoView.end(), 16), 1);
}

TEST(Images, PixelsMadeInCodeAreDrawable) {
  Harness h;
  DecodedImage qr;
  qr.width = 2;
  qr.height = 2;
  // Two by two pixels of four bytes each make 16 bytes, all 255: opaque white.
  qr.rgba.assign(16, 255);
  ImagePhase phase = ImagePhase::empty;
  h.show([&] {
    phase = asyncImage("qr:pairing", {200, 200});
  });
  EXPECT_EQ(phase, ImagePhase::failure);  // nothing under that key, and no image source
  h.show([&] {
    // The pixels are handed over once, before the same key is drawn below, so asyncImage finds
    // them without an image source.
    if (appeared("once")) provideImage("qr:pairing", qr);
    phase = asyncImage("qr:pairing", {200, 200});
  });
  EXPECT_EQ(phase, ImagePhase::success);
}

}  // namespace
}  // namespace tavek::ui
