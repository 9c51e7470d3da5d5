#include "playback/web_share_results_view.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "fake_launcher.hpp"
#include "platform/localization.hpp"
#include "search_support.hpp"
#include "support/drawn_look.hpp"
#include "ui/harness.hpp"

namespace tavek::playback {
namespace {

using testing::FakeLauncher;
using testing::record;

// A detail model whose link lookup answers from a script, optionally held until released.
class ScriptedModel : public WebShareSearchable {
 public:
  std::optional<platform::Url> link = platform::Url::parse("https://cdn.example/a.mkv");
  std::optional<platform::console::Text> failure;  // an error of the lookup's own
  bool failsWithoutReason = false;  // throws what is no exception
  std::atomic<int> lookups{0};

  void hold() { held_ = true; }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  std::optional<platform::Url> getWebshareDownloadLink(const OmbexMovieStream& stream) override {
    ++lookups;
    std::unique_lock lock(mutex_);
    asked_.push_back(stream);
    changed_.wait(lock, [this] { return !held_; });
    if (failure) throw platform::Failure(*failure);
    if (failsWithoutReason) throw 42;
    return link;
  }
  // "source/id/hash" of every file whose link was asked for.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& file : asked_) names.push_back(streams::caseName(file.source) + "/" + file.id + "/" + file.fileHash.value_or("-"));
    return names;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::vector<OmbexMovieStream> asked_;
};

class ResultsViewTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setUiLanguage("en"); }
  void TearDown() override {
    model->release();
    platform::setUiLanguage("");
  }

  std::shared_ptr<WebShareResultsView> show(std::vector<OmbexMovieStream> results = {}) {
    if (results.empty()) {
      auto webshare = record("w1", 1);
      webshare.normalizedName = "Heat 1995";
      webshare.description = "1080p, 4.2 GB";
      auto sosac = record("s1", 0, std::nullopt, streams::StreamSource::sosac);
      sosac.normalizedName = "Heat";
      results = {webshare, sosac};
    }
    WebShareResultsInput input;
    input.movieTitle = "Heat";
    input.movieID = 949;
    input.results = std::move(results);
    input.viewModel = model;
    input.onSelectStream = [this](const OmbexMovieStream& file) { selected.push_back(file.id); };
    auto view = std::make_shared<WebShareResultsView>(std::move(input), Players::over(launcher));
    h.setRoot(std::make_shared<ui::NavigationStack>(view));
    h.settle();
    return view;
  }
  // Presses the row of this file and waits for its lookup to finish.
  void play(const std::shared_ptr<WebShareResultsView>& view, const std::string& name) {
    ASSERT_TRUE(h.focusOn(name));
    h.select();
    ASSERT_TRUE(h.waitUntil([&] { return !view->isLookingUp(); }, 10));
  }

  ui::Harness h;
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
  std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
  std::vector<std::string> selected;
};

TEST_F(ResultsViewTest, ListsTheFilesUnderTheTitle) {
  show();
  EXPECT_EQ(h.topLayer().title, "Heat");
  auto rows = h.all(ui::Role::row);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "Heat 1995");
  EXPECT_TRUE(h.shows("1080p, 4.2 GB"));
  // The add-link control is the plus symbol at the bar's leading edge, before the title.
  const auto add = h.find(ui::Role::button, "Add Webshare Link");
  const auto title = h.find(ui::Role::title, "Heat");
  ASSERT_TRUE(add && title);
  EXPECT_EQ(add->value, "plus.circle.fill");
  EXPECT_EQ(add->rect.w, add->rect.h) << "a symbol, not a labelled button";
  EXPECT_EQ(add->rect.x, rows[0].rect.x);
  EXPECT_EQ(add->rect.y, title->rect.y);
  EXPECT_LE(add->rect.right(), title->rect.x);
  EXPECT_LE(add->rect.bottom(), rows[0].rect.y);
}

// Every text of the screen reads at 4.5:1 or more against what is drawn behind it, in both
// styles: the title, the files' names and descriptions on resting and focused rows, and the
// notice's bubble laid over the list.
TEST_F(ResultsViewTest, EveryTextReadsInBothStyles) {
  const ui::InterfaceStyle before = ui::interfaceStyle();
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    const char* styleName = style == ui::InterfaceStyle::dark ? "dark" : "light";
    SCOPED_TRACE(styleName);
    ui::setInterfaceStyle(style);
    auto view = show();
    for (const std::string focused : {"Heat 1995", "Heat"}) {
      ASSERT_TRUE(h.focusOn(focused));
      h.settle();
      for (const bool notice : {false, true}) {
        if (notice) {
          view->showMessage("Could not get the file's link");
          h.settle();
        }
        int measured = 0;
        for (const auto& e : h.runtime().elements()) {
          // (The bar's title is also recorded as a mark of no width, beside the text it draws.)
          if ((e.role != ui::Role::text && e.role != ui::Role::title) || e.label.empty() || e.rect.w <= 0) continue;
          const float ratio = test::textContrast(h.runtime(), e.rect);
          ++measured;
          EXPECT_GE(ratio, 4.5f) << "\"" << e.label << "\", " << focused << " focused";
          std::printf("[measure] %s style, \"%s\" focused%s: \"%s\" %.2f:1\n", styleName, focused.c_str(),
                      notice ? ", a notice shown" : "", e.label.c_str(), static_cast<double>(ratio));
        }
        EXPECT_GE(measured, notice ? 5 : 4);
      }
    }
  }
  ui::setInterfaceStyle(before);
}

// Seen from three metres, the focused row stands out as the tab bar's focused tab does.
TEST_F(ResultsViewTest, TheFocusedRowIsABrightRaisedPlateWithDarkText) {
  show();
  for (const std::string& name : std::initializer_list<std::string>{"Heat 1995", "Heat"}) {
    ASSERT_TRUE(h.focusOn(name));
    const std::string other = name == "Heat" ? "Heat 1995" : "Heat";
    EXPECT_TRUE(test::hasRowFocusLook(h.runtime(), h.find(ui::Role::row, name)->rect)) << name;
    EXPECT_TRUE(test::hasRowRestingLook(h.runtime(), h.find(ui::Role::row, other)->rect)) << other;
  }
}

TEST_F(ResultsViewTest, TheFirstInstalledPlayerGetsTheLinkThenThePresenterHears) {
  struct Case {
    const char* name;
    std::set<std::string> handlers;
    std::set<std::string> programs;
    std::string opened;   // prefix of the link given to xdg-open
    std::string started;  // program started
  };
  const Case cases[] = {
      {"infuse before vlc", {"infuse", "vlc-x-callback"}, {"vlc"}, "infuse://x-callback-url/play?", ""},
      {"vlc handler", {"vlc-x-callback", "iina"}, {}, "vlc-x-callback://x-callback-url/stream?", ""},
      {"vlc program before mpv", {}, {"vlc", "mpv"}, "", "/bin/vlc"},
      {"iina handler", {"iina"}, {"mpv"}, "iina://open?url=", ""},
      {"mpv in iina's place", {}, {"mpv"}, "", "/bin/mpv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher = std::make_shared<FakeLauncher>();
    launcher->handlers = c.handlers;
    launcher->programs = c.programs;
    selected.clear();
    auto view = show();
    play(view, "Heat 1995");
    ASSERT_EQ(launcher->opened.size() + launcher->started.size(), 1u);
    if (!c.opened.empty()) {
      EXPECT_EQ(launcher->opened[0].rfind(c.opened, 0), 0u);
    }
    if (!c.started.empty()) {
      EXPECT_EQ(launcher->started[0][0], c.started);
    }
    EXPECT_EQ(selected, std::vector<std::string>{"w1"});
    EXPECT_FALSE(view->downloadMessage());
  }
}

TEST_F(ResultsViewTest, TheInfuseCallbackCarriesTheTitleAsAMovie) {
  launcher->handlers = {"infuse"};
  play(show(), "Heat 1995");
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_NE(launcher->opened[0].find("movieID%3D949"), std::string::npos);
  EXPECT_NE(launcher->opened[0].find("type%3Dmovie"), std::string::npos);
}

TEST_F(ResultsViewTest, WithoutAPlayedLinkThePresenterHearsNothingAndTheViewerIsTold) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string notice;  // in English; the lookup's own failure ("Webshare is down") is data
    std::string data;
  };
  const Case cases[] = {
      {"lookup throws", [&] { model->failure = platform::console::Text("Webshare is down"); }, "Could not get the file's link: ", "Webshare is down"},
      {"lookup fails without a reason", [&] { model->failsWithoutReason = true; },
       "Could not get the file's link: unknown error", ""},
      {"no link", [&] { model->link.reset(); }, "This file has no playable link", ""},
      {"no player", [] {}, "No player is installed: install VLC or mpv", ""},
      {"player fails", [&] { launcher->programs = {"vlc"}; launcher->startsFail = true; },
       "The player could not be started", ""},
      {"not an http link", [&] { launcher->programs = {"vlc"}; model->link = platform::Url::parse("file:///etc/passwd"); },
       "The player could not be started", ""},
  };
  // In Czech and Slovak the notice is the sentence in that language, with no English left in it.
  for (const std::string language : {"en", "cs", "sk"}) {
    platform::setUiLanguage(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(language + ": " + c.name);
      launcher = std::make_shared<FakeLauncher>();
      model = std::make_shared<ScriptedModel>();
      c.arrange();
      auto view = show();
      ::testing::internal::CaptureStdout();
      play(view, "Heat 1995");
      std::string console = ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(selected.empty());
      const auto notice = view->downloadMessage();
      ASSERT_TRUE(notice);
      EXPECT_TRUE(h.shows(*notice));
      if (language == "en") {
        EXPECT_EQ(*notice, c.notice + c.data);
      } else {
        EXPECT_EQ(notice->find(c.notice), std::string::npos) << *notice;
        EXPECT_EQ(notice->find("error"), std::string::npos) << *notice;
        EXPECT_TRUE(notice->ends_with(c.data)) << *notice;
        EXPECT_GT(notice->size(), c.data.size() + 10) << *notice;
      }
      if (model->failure) {
        EXPECT_NE(console.find("Error getting download link: Webshare is down"), std::string::npos);
      }
    }
  }
}

TEST_F(ResultsViewTest, ASecondPressWhileALookupRunsIsIgnored) {
  launcher->programs = {"vlc"};
  model->hold();
  auto view = show();
  ASSERT_TRUE(h.focusOn("Heat 1995"));
  h.select();
  ASSERT_TRUE(h.focusOn("Heat"));
  h.select();
  model->release();
  ASSERT_TRUE(h.waitUntil([&] { return !view->isLookingUp(); }, 10));
  EXPECT_EQ(model->lookups.load(), 1);
  EXPECT_EQ(selected, std::vector<std::string>{"w1"});

  // A lookup still under way when the screen closes still hands its link on.
  model->hold();
  h.select();
  h.setRoot(std::make_shared<ui::FunctionScreen>("other", [] {}));
  view.reset();
  model->release();
  ASSERT_TRUE(h.waitUntil([&] { return selected.size() == 2; }, 10));
}

// Files under one id (two hashes at one host, or two hosts' numbering) are rows of their own: each
// takes the focus, and a press looks up that row's file, which shows it is busy meanwhile. A file
// listed twice is two rows too, and only the pressed copy shows it is busy.
TEST_F(ResultsViewTest, RowsWithTheSameIdEachPlayTheirOwnFile) {
  launcher->programs = {"vlc"};
  auto first = record("5", 3, std::nullopt, streams::StreamSource::hellspy, "ha");
  first.normalizedName = "Heat A";
  auto second = record("5", 2, std::nullopt, streams::StreamSource::hellspy, "hb");
  second.normalizedName = "Heat B";
  auto third = record("5", 1);
  third.normalizedName = "Heat W";
  auto view = show({first, second, second, third});
  const auto rows = h.all(ui::Role::row);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(h.all(ui::Role::spinner).empty());

  // Busy: a spinner in the pressed row, and only there.
  const auto pressAndCheckBusy = [&](std::size_t row) {
    SCOPED_TRACE(row);
    model->hold();
    h.select();
    const auto spinners = h.all(ui::Role::spinner);
    ASSERT_EQ(spinners.size(), 1u);
    const ui::Rect busy = rows[row].rect;
    EXPECT_GE(spinners[0].rect.y, busy.y);
    EXPECT_LE(spinners[0].rect.bottom(), busy.bottom());
    // Waiting, the screen draws when the spinner steps (six times a second), not every frame.
    const int frames = h.runFor(3);
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 21);
    model->release();
    ASSERT_TRUE(h.waitUntil([&] { return !view->isLookingUp(); }, 10));
    h.settle();
    EXPECT_TRUE(h.all(ui::Role::spinner).empty());
  };
  ASSERT_TRUE(h.focusOn("Heat A"));
  h.down();
  ASSERT_EQ(h.focused()->id, rows[1].id);
  pressAndCheckBusy(1);
  h.down();
  ASSERT_EQ(h.focused()->id, rows[2].id);
  pressAndCheckBusy(2);

  h.down();
  ASSERT_EQ(h.focusedLabel(), "Heat W");
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return !view->isLookingUp(); }, 10));
  EXPECT_EQ(model->asked(), (std::vector<std::string>{"hellspy/5/hb", "hellspy/5/hb", "webshare/5/-"}));
  EXPECT_EQ(launcher->started.size(), 3u);
}

TEST_F(ResultsViewTest, ALongPressPresentsTheRowsMenuWithItsSymbols) {
  show();
  ASSERT_TRUE(h.focusOn("Heat 1995"));
  h.longPress();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::dialog);
  EXPECT_EQ(h.topLayer().title, "Heat 1995");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& button : h.all(ui::Role::button)) {
    if (button.layer == static_cast<int>(h.layers().size()) - 1) entries.emplace_back(button.label, button.value);
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"Mark as correct", "checkmark.circle"}, {"Download", "arrow.down.circle"}, {"Cancel", "xmark"}}));
  ASSERT_TRUE(h.focusOn("Download"));
  h.select();
  EXPECT_TRUE(h.shows(WebShareResultsView::unavailableNotice));
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(model->lookups.load(), 0);  // the long press started no playback

  ASSERT_TRUE(h.focusOn("Heat"));
  h.longPress();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::dialog);
  EXPECT_TRUE(h.find(ui::Role::button, "Download"));
  EXPECT_FALSE(h.find(ui::Role::button, "Mark as correct"));
  ASSERT_TRUE(h.focusOn("Cancel"));
  h.select();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root);
  EXPECT_EQ(model->lookups.load(), 0);
}

// The description stands under the name, beside the logo, and the whole list inside the
// television's safe area.
TEST_F(ResultsViewTest, RowsLayTheirTextsBesideTheLogoInsideTheSafeArea) {
  auto webshare = record("w1", 1);
  webshare.normalizedName = "Heat 1995";
  for (int i = 0; i < 30; ++i) webshare.description += "CZ dabing, 1080p, 4.2 GB ";
  show({webshare});
  const auto name = h.find(ui::Role::text, "Heat 1995");
  const auto description = h.find(ui::Role::text, webshare.description);
  const auto row = h.find(ui::Role::row, "Heat 1995");
  ASSERT_TRUE(name && description && row);
  EXPECT_EQ(description->rect.x, name->rect.x);
  EXPECT_GE(name->rect.x, row->rect.x + FileRowView::logoSize);
  EXPECT_GT(description->rect.y, name->rect.y);
  EXPECT_GT(description->rect.h, name->rect.h);  // no line limit: it wraps and the row grows
  EXPECT_LE(description->rect.bottom(), row->rect.bottom());
  const ui::Rect safe{80, 60, 1760, 960};
  for (const auto& e : h.elements()) {
    if (e.role == ui::Role::text || e.role == ui::Role::row || e.role == ui::Role::button || e.role == ui::Role::title) {
      EXPECT_GE(e.rect.x, safe.x) << e.label;
      EXPECT_GE(e.rect.y, safe.y) << e.label;
      EXPECT_LE(e.rect.right(), safe.right()) << e.label;
    }
  }
}

TEST_F(ResultsViewTest, TheRowsOwnMenuMatchesItsSource) {
  FileRowView row{record("w", 1), false, 0, {}, {}};
  EXPECT_EQ(row.menuEntries().size(), 3u);
  row.file.source = streams::StreamSource::hellspy;
  ASSERT_EQ(row.menuEntries().size(), 2u);
  EXPECT_EQ(row.menuEntries()[1].kind, ui::AlertButton::Kind::cancel);
}

TEST_F(ResultsViewTest, AddIsEnabledOnlyForVisibleTextAndShowsTheNotice) {
  auto view = show();
  ASSERT_TRUE(h.focusOn("Add Webshare Link"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::alert);
  EXPECT_FALSE(h.find(ui::Role::button, "Add")->enabled);
  h.typeIntoFocused(" \t ");
  EXPECT_FALSE(h.find(ui::Role::button, "Add")->enabled);
  h.down();
  h.typeIntoFocused("12345");
  h.up();
  h.typeIntoFocused(" x ");
  EXPECT_TRUE(h.find(ui::Role::button, "Add")->enabled);
  ASSERT_TRUE(h.focusOn("Add"));
  h.select();
  EXPECT_TRUE(h.shows(WebShareResultsView::unavailableNotice));

  // Reopened: the address is empty, the CSFD number is kept.
  ASSERT_TRUE(h.focusOn("Add Webshare Link"));
  h.select();
  auto fields = h.all(ui::Role::field);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].value, "");
  EXPECT_EQ(fields[1].value, "12345");
  EXPECT_FALSE(hasVisibleText("\u00A0\n\u2028"));
  EXPECT_TRUE(hasVisibleText("\u00A0x"));
}

TEST_F(ResultsViewTest, TheBubbleShowsForThreeSecondsFromTheLatestMessage) {
  auto view = show();
  view->showMessage("first");
  h.settle();
  h.advance(2.0);
  EXPECT_TRUE(h.shows("first"));
  view->showMessage("second");
  h.settle();
  EXPECT_FALSE(h.shows("first"));
  h.advance(2.0);
  EXPECT_TRUE(h.shows("second"));  // five seconds after the first message
  h.advance(1.1);
  EXPECT_FALSE(h.shows("second"));
  EXPECT_FALSE(view->downloadMessage());
}

}  // namespace
}  // namespace tavek::playback
