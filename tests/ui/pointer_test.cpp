// The pointer: a click presses the item the viewer sees where the click was made, or nothing. An
// item its region scrolled out of sight, one a background covers, or blank space takes no click;
// a click on a tab selects it wherever the focus was; a click away from a field being edited ends
// the edit, so that what is typed next goes where the click put the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

// Two tabs over a page: a field, a Go button and a column of full-width rows in a region that
// begins below the tab bar, so that rows scroll up under the tabs. `cover` is an area where an
// opaque background is drawn after the tabs (a page that hides what it lies on).
struct Page {
  Harness h;
  std::string selected = "a";
  std::string name;
  std::vector<std::string> log;
  Rect cover;  // where a background is drawn after the tabs, if anywhere

  Page() {
    const auto page = [this](const std::string& tag) {
      return std::make_shared<FunctionScreen>(tag, [this, tag] {
        if (cover.w > 0) {
          pushClip(cover);
          fillBackground(Color::background());
          popClip();
        }
        beginHStack(20);
        FieldOptions field;
        field.width = 400;
        textField("name", "Name", name, field);
        if (button("go", "Go")) log.push_back(tag + " go");
        endHStack();
        beginScroll("rows", Axis::vertical, {0, 500});
        for (int i = 0; i < 12; ++i) {
          const std::string id = "r" + std::to_string(i);
          if (focusable(id, {1700, 80}, {}, {.label = "R" + std::to_string(i)})) log.push_back(tag + " " + id);
          vspace(10);
        }
        endScroll();
      });
    };
    h.setRoot(std::make_shared<TabView>(std::vector<TabItem>{{"a", "Tab a", "film", page("a")},
                                                             {"b", "Tab b", "tv", page("b")}},
                                        [this] { return selected; }, [this](const std::string& tag) { selected = tag; }));
    h.settle();
  }

  Rect rectOf(const std::string& label) {
    const auto e = h.find(label);
    return e ? e->rect : Rect{};
  }
  void clickAt(Vec2 at) {
    h.runtime().mouseMove(at);
    h.runtime().mouseButton(true);
    h.runtime().mouseButton(false);
    h.settle();
  }
  void click(const std::string& label) { clickAt(rectOf(label).centre()); }
  void type(const std::string& text) {
    h.runtime().textInput(text);
    h.settle();
  }
  // The rows scrolled so far down that the first lie under the tabs.
  void scrollDown() {
    ASSERT_TRUE(h.focusOn("R7"));
    h.settle();
    ASSERT_LT(rectOf("R0").bottom(), rectOf("Tab a").bottom()) << "R0 is not under the tabs";
  }
  std::string state() {
    std::string out = "tab " + selected + ", focus " + h.focusedLabel() + ", name '" + name + "'" +
                      (h.runtime().isEditingText() ? " (editing)" : "") + ", log";
    for (const auto& entry : log) out += " " + entry;
    return out;
  }
};

// Each case fails before: the click pressed the row under the tabs, a row left out of sight, the
// content under a cover, or left the tab bar's focus on the selected tab; typing went into a field
// the viewer had clicked away from.
TEST(Pointer, AClickPressesWhatTheViewerSeesUnderIt) {
  struct Case {
    const char* what;
    void (*steps)(Page&);
    const char* end;
  };
  const std::vector<Case> cases{
      {"a click on a tab over a row scrolled under it",
       [](Page& p) {
         p.scrollDown();
         p.click("Tab b");
       },
       "tab b, focus Tab b, name '', log"},
      {"a click on blank space beside the tabs, over a row scrolled under them",
       [](Page& p) {
         p.scrollDown();
         p.clickAt({p.rectOf("Tab b").right() + 100, p.rectOf("Tab b").centre().y});
       },
       "tab a, focus R7, name '', log"},
      {"a click on the part of a row that the region's bottom edge cuts, left out of sight whole",
       [](Page& p) {
         const Rect row = p.rectOf("R5");
         ASSERT_FALSE(p.h.find(Role::scroll, "")->rect.contains({row.x + 1, row.bottom() - 1}));
         p.clickAt({row.centre().x, row.y + 5});
       },
       "tab a, focus Tab a, name '', log"},
      {"a click on a tab from the content",
       [](Page& p) {
         p.click("R1");
         p.click("Tab b");
       },
       "tab b, focus Tab b, name '', log a r1"},
      {"a click on a tab from a field being edited, then typing",
       [](Page& p) {
         p.click("Name");
         p.type("user");
         p.click("Tab b");
         p.type("xyz");
       },
       "tab b, focus Tab b, name 'user', log"},
      {"a click on a button from a field being edited, then typing",
       [](Page& p) {
         p.click("Name");
         p.type("user");
         p.click("Go");
         p.type("xyz");
       },
       "tab a, focus Go, name 'user', log a go"},
      {"a click on blank space from a field being edited",
       [](Page& p) {
         p.click("Name");
         p.type("user");
         p.clickAt({1800, 1000});
       },
       "tab a, focus Name, name 'user', log"},
      {"a drag from one row to another",
       [](Page& p) {
         p.h.runtime().mouseMove(p.rectOf("R1").centre());
         p.h.runtime().mouseButton(true);
         p.h.settle();
         p.h.runtime().mouseMove(p.rectOf("R2").centre());
         p.h.runtime().mouseButton(false);
         p.h.settle();
       },
       "tab a, focus Tab a, name '', log"},
      {"a press on a row, the pointer away and back, the release on it",
       [](Page& p) {
         p.h.runtime().mouseMove(p.rectOf("R1").centre());
         p.h.runtime().mouseButton(true);
         p.h.runtime().mouseMove(p.rectOf("R2").centre());
         p.h.settle();
         p.h.runtime().mouseMove(p.rectOf("R1").centre());
         p.h.runtime().mouseButton(false);
         p.h.settle();
       },
       "tab a, focus R1, name '', log a r1"},
      {"a click on a tab's part that a background drawn after it covers, then on its part beside",
       [](Page& p) {
         const Rect tab = p.rectOf("Tab b");
         p.cover = {tab.x - 5, 0, tab.w / 2 + 5, kDisplayHeight};
         p.h.settle();
         ASSERT_EQ(p.state(), "tab a, focus Tab a, name '', log");
         p.clickAt({tab.x + 5, tab.centre().y});
         ASSERT_EQ(p.selected, "a");
         p.clickAt({tab.right() - 5, tab.centre().y});
       },
       "tab b, focus Tab b, name '', log"},
  };
  for (const Case& c : cases) {
    Page p;
    c.steps(p);
    EXPECT_EQ(p.state(), c.end) << c.what;
    EXPECT_FALSE(p.h.runtime().needsFrame()) << c.what;
  }
}

// What the remote does is as it was: Up from the content lands on the selected tab, and a click
// on the row the viewer sees presses it.
TEST(Pointer, TheRemoteAndAClickOnWhatShowsActAsBefore) {
  Page p;
  ASSERT_TRUE(p.h.focusOn("R1"));
  p.h.up();
  p.h.up();
  EXPECT_EQ(p.h.focusedLabel(), "Tab a");
  EXPECT_EQ(p.selected, "a");
  p.scrollDown();
  p.click("R7");
  EXPECT_EQ(p.state(), "tab a, focus R7, name '', log a r7");
}

}  // namespace
}  // namespace tavek::ui
