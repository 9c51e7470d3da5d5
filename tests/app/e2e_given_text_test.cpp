// A field that opens for an edit with text it was given, on the application's screens against the
// loopback world: the search's field filled by a recent search. A remote has no End key, so what
// is typed goes where it goes after the viewer typed that text, at its end, and TMDb is asked for
// that; the arrows still move the caret from there. No other screen sets a field's text (the
// sign-ins, Add link and the TMDb key show what was typed into them); the field's own cases are in
// tests/ui/text_field_given_text_test.cpp.
#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "platform/http.hpp"
#include "search/search_view.hpp"

namespace tavek::app {
namespace {

class GivenTextTest : public WorldTest {
 protected:
  void openSearch() {
    makeApp();
    app->setTab(AppCoordinator::Tab::search);
    content = std::make_shared<ContentView>(app);
    h.setRoot(content);
    h.settle();
  }
  std::shared_ptr<search::SearchView> searchView() const {
    for (const auto& tab : content->tabView()->tabs()) {
      if (tab.tag != "search") continue;
      auto stack = std::dynamic_pointer_cast<ui::NavigationStack>(tab.screen);
      if (stack) return std::dynamic_pointer_cast<search::SearchView>(stack->top());
    }
    return nullptr;
  }
  static std::string placeholder() { return platform::localized("search_placeholder"); }
  std::string fieldText() const {
    const auto field = h.find(ui::Role::field, placeholder());
    return field ? field->value : "(no field)";
  }
  void clickOn(ui::Role role, const std::string& label) {
    const auto e = h.find(role, label);
    ASSERT_TRUE(e) << label;
    h.runtime().mouseMove(e->rect.centre());
    h.runtime().mouseButton(true);
    h.runtime().mouseButton(false);
    h.settle();
  }
  void key(ui::EditKey k) {
    h.runtime().editKey(k);
    h.settle();
  }
  // The queries the search asked TMDb for since the request log held `from` entries.
  std::vector<std::string> queriesSince(std::size_t from) const {
    std::vector<std::string> queries;
    const auto log = world->requestLog();
    for (std::size_t i = from; i < log.size(); ++i) {
      if (log[i].service != "tmdb" || log[i].path != "/3/search/multi") continue;
      const std::string& raw = log[i].rawQuery;
      const std::size_t at = raw.find("query=");
      if (at == std::string::npos) continue;
      const std::size_t end = raw.find('&', at);
      queries.push_back(platform::percentDecode(raw.substr(at + 6, end == std::string::npos ? end : end - at - 6)));
    }
    return queries;
  }

  ui::Harness h;
  std::shared_ptr<ContentView> content;
};

// The steps the viewer took: "brad" typed and Return, the field opened again and emptied with four
// BackSpaces, the recent search chosen and the field opened again (by the remote, or by clicks on
// the entry and the field), the keys given, "Y" typed and Return.
TEST_F(GivenTextTest, ARecentSearchChosenTakesWhatIsTypedAtItsEnd) {
  struct Case {
    const char* what;
    bool pointer;
    const char* recent;
    std::vector<ui::EditKey> keys;
    const char* expected;
  };
  using ui::EditKey;
  const std::vector<Case> cases{
      {"the remote", false, "brad", {}, "bradY"},
      {"the pointer", true, "brad", {}, "bradY"},
      {"letters beyond ASCII", false, "Amélie", {}, "AmélieY"},
      {"Left twice first", false, "brad", {EditKey::left, EditKey::left}, "brYad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store = std::make_unique<platform::DefaultsStore>((dir / (std::string("defaults-") + c.what + ".json")).string());
    openSearch();
    ASSERT_TRUE(h.focusOn(placeholder()));
    h.typeIntoFocused("brad");
    h.select();
    ASSERT_TRUE(h.runtime().isEditingText());
    for (int i = 0; i < 4; ++i) key(EditKey::backspace);
    key(EditKey::enter);
    ASSERT_EQ(fieldText(), "");
    const auto view = searchView();
    ASSERT_TRUE(view);
    view->model()->addToHistory(c.recent);
    h.settle();

    if (c.pointer) {
      clickOn(ui::Role::button, c.recent);
      ASSERT_EQ(fieldText(), c.recent);
      clickOn(ui::Role::field, placeholder());
    } else {
      ASSERT_TRUE(h.focusOn(c.recent));
      h.select();
      ASSERT_EQ(fieldText(), c.recent);
      ASSERT_TRUE(h.focusOn(placeholder()));
      h.select();
    }
    ASSERT_TRUE(h.runtime().isEditingText());
    const std::size_t logged = world->requestLog().size();
    for (const EditKey k : c.keys) key(k);
    h.runtime().textInput("Y");
    h.settle();
    key(EditKey::enter);
    EXPECT_EQ(fieldText(), c.expected);
    EXPECT_TRUE(h.waitUntil([&] {
      const auto sent = queriesSince(logged);
      return !sent.empty() && sent.back() == c.expected;
    })) << "TMDb was asked for: " << ::testing::PrintToString(queriesSince(logged));
    h.setRoot(nullptr);
    content.reset();
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
  }
}

}  // namespace
}  // namespace tavek::app
