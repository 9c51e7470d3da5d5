// Every control that starts a request is busy while the request runs: it keeps the focus, shows
// that it works, and drops presses; the arrows move from it as from the idle control. One table
// of controls (the sign-ins, Trakt's Retry, the search's Try Again, Play, an episode's row) and
// presses made while the loopback world holds the control's request, in English and in Slovak
// (an episode's row in Czech). Turning busy changes nothing on the screen but the spinner's
// place: a frame diff of each control before and while busy, in every language, with the
// glyphs of a 720p and a 4K display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/login_view.hpp"
#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "platform/localization.hpp"
#include "support/drawn_look.hpp"
#include "ui/frame_diff.hpp"

namespace tavek::app {
namespace {

using ui::RemoteKey;

// What is pressed after the first Enter: a pause on the window's clock, then a key (or typing).
struct Step {
  double pause = 0;
  std::optional<RemoteKey> key;  // none: two letters typed
};
struct Presses {
  std::string name;
  std::vector<Step> steps;
};

const std::vector<Presses>& pressTable() {
  static const std::vector<Presses> table = [] {
    std::vector<Presses> t;
    for (double pause : {0.03, 0.1, 0.4, 0.5}) {
      const std::string ms = std::to_string(static_cast<int>(pause * 1000));
      t.push_back({"TwoEnters" + ms + "ms", {{pause, RemoteKey::select}}});
      t.push_back({"ThreeEnters" + ms + "ms", {{pause, RemoteKey::select}, {pause, RemoteKey::select}}});
    }
    t.push_back({"EnterThenTyping", {{0.2, std::nullopt}}});
    t.push_back({"EnterThenEnterAndTyping", {{0.4, RemoteKey::select}, {0.1, std::nullopt}}});
    t.push_back({"EnterThenUp", {{0.2, RemoteKey::up}}});
    t.push_back({"EnterThenDown", {{0.2, RemoteKey::down}}});
    t.push_back({"EnterThenLeft", {{0.2, RemoteKey::left}}});
    t.push_back({"EnterThenRight", {{0.2, RemoteKey::right}}});
    return t;
  }();
  return table;
}

struct Case {
  std::string control;
  std::string language;
  int displayHeight = 1080;  // the glyphs are rasterised for this display's pixels
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.control << " in " << c.language << " at " << c.displayHeight << "p";
}

class BusyControlTest : public WorldTest, public ::testing::WithParamInterface<Case> {
 protected:
  // A control ready to start its work, focused.
  struct Control {
    std::vector<std::string> services;   // the world services whose replies are held
    std::string label;                   // the focused control's label
    std::function<void()> start;         // the press that starts the work (Enter on the control)
    std::function<std::string()> state;  // what the presses must not change (the fields' text)
    std::function<bool()> outcome;       // the work's end shows: an error or the result
    // The first words of the status a control shows beside its spinner while busy, and of the
    // words that status takes the place of: their places are a part of the busy control's.
    std::vector<std::string> status;
  };

  // A fresh app and screen for each row of presses; the world stays.
  std::unique_ptr<ui::Harness> harness;
  std::shared_ptr<ContentView> content;
  ui::Harness& h() const { return *harness; }

  void freshRound() {
    content.reset();
    harness.reset();
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
    // No account stored by the round before: an app that signs in with it at start would keep
    // the service busy before the press.
    keychain = std::make_shared<accounts::KeychainWrapper>("test.world", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    harness = std::make_unique<ui::Harness>();
    // As the window does for its display: 2/3 of a pixel a point at 720p, 2 at 4K.
    harness->runtime().setFontScale(static_cast<float>(GetParam().displayHeight) / ui::kDisplayHeight);
  }

  void enter() { key(RemoteKey::select); }
  void key(RemoteKey key) {
    h().runtime().keyDown(key);
    h().frame();
    h().runtime().keyUp(key);
    h().frame();
  }
  void type(const std::string& text) {
    h().runtime().textInput(text);
    h().frame();
    h().frame();
  }
  std::string focusedId() const { return h().topLayer().focusedId; }
  std::optional<ui::Element> element(const std::string& id) const {
    for (const auto& e : h().elements())
      if (e.id == id) return e;
    return std::nullopt;
  }

  void showApp(AppCoordinator::Tab tab) {
    makeApp();
    platform::setUiLanguage(GetParam().language);
    app->setTab(tab);
    content = std::make_shared<ContentView>(app);
    h().setRoot(content);
  }

  std::shared_ptr<accounts::LoginView> loginView() const { return settingsLoginView(*content); }

  // The settings row opens the log-in screen; the fields are filled, the log-in button focused
  // (or, `fromPassword`, the password field, whose Enter signs in).
  Control signIn(const std::string& row, std::vector<std::string> services, bool fromPassword = false) {
    showApp(AppCoordinator::Tab::settings);
    EXPECT_TRUE(h().focusOn(platform::localized(row)));
    h().select();
    auto view = loginView();
    if (!view) {
      ADD_FAILURE() << "no log-in screen";
      return {};
    }
    auto model = view->model();
    model->username = "viewer";
    model->password = "secret";
    h().settle();
    Control c;
    c.services = std::move(services);
    c.label = platform::localized(fromPassword ? "password" : "login_button");
    if (fromPassword) {
      // Enter ends the password's edit and signs in.
      c.start = [this] {
        enter();
        h().settle();
        type("x");
        enter();
      };
    } else {
      c.start = [this] { enter(); };
    }
    c.state = [model] { return model->username + "|" + std::to_string(model->password.size()); };
    c.outcome = [this, view] {
      return h().topLayer().kind == ui::LayerKind::alert || loginView() != view;
    };
    return c;
  }

  Control traktRetry() {
    showApp(AppCoordinator::Tab::settings);
    EXPECT_TRUE(h().focusOn(platform::localized("Trakt")));
    h().select();
    const std::string retry = platform::localized("Retry");
    // The world knows no device codes: the first attempt fails and offers Retry.
    EXPECT_TRUE(h().waitUntil([&] { return h().find(ui::Role::button, retry).has_value(); }));
    Control c;
    c.services = {"trakt"};
    c.label = retry;
    c.start = [this] { enter(); };
    c.state = [] { return std::string(); };
    const std::string error = platform::localized("Error: %@", {""});
    c.status = {error, platform::localized("Requesting pairing code...")};
    c.outcome = [this, retry, error] {
      auto button = h().find(ui::Role::button, retry);
      if (!button || button->busy) return false;
      for (const auto& text : h().all(ui::Role::text))
        if (text.label.rfind(error, 0) == 0) return true;
      return false;
    };
    return c;
  }

  Control searchTryAgain() {
    world->fail("tmdb", test::World::Fault::serverError);
    showApp(AppCoordinator::Tab::search);
    h().settle();
    const std::string placeholder = platform::localized("search_placeholder");
    EXPECT_TRUE(h().focusOn(placeholder));
    h().typeIntoFocused("matrix");
    const std::string again = platform::localized("search_try_again");
    EXPECT_TRUE(h().waitUntil([&] { return h().find(ui::Role::button, again).has_value(); }));
    world->restore("tmdb");
    Control c;
    c.services = {"tmdb"};
    c.label = again;
    c.start = [this] { enter(); };
    c.state = [this, placeholder] {
      auto field = h().find(ui::Role::field, placeholder);
      return field ? field->value : std::string("<no field>");
    };
    c.outcome = [this, again] {
      return !h().find(ui::Role::button, again) && h().find(ui::Role::button, "The Matrix").has_value();
    };
    return c;
  }

  Control play() {
    makeApp();
    platform::setUiLanguage(GetParam().language);
    h().setRoot(app->makeMovieDetail(test::World::firstMovieId));
    EXPECT_TRUE(h().waitUntil([&] { return h().shows("A story told by movie 1001."); }));
    Control c;
    c.services = {"wikidata"};
    c.label = platform::localized("play");
    c.status = {platform::localized("searching")};
    c.start = [this] { enter(); };
    c.state = [] { return std::string(); };
    c.outcome = [this] { return !rowsOnTop(h()).empty(); };
    return c;
  }

  // An episode's row on the series page: Enter searches the episode's streams.
  Control episode() {
    storeAccounts();
    makeApp();
    platform::setUiLanguage(GetParam().language);
    h().setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
    const std::string label = platform::localized("Episode %lld", {1LL});
    EXPECT_TRUE(h().waitUntil([&] { return h().showsOnTop(label); }));
    Control c;
    c.services = {"hellspy"};
    c.label = label;
    c.start = [this] { enter(); };
    c.state = [] { return std::string(); };
    c.outcome = [this] { return h().topLayer().kind == ui::LayerKind::cover; };
    return c;
  }

  Control control() {
    const std::string& name = GetParam().control;
    if (name == "Episode") return episode();
    // Sosac finds its player's address first (once), then signs in there.
    if (name == "SosacSignIn") return signIn("sosac_login", {"sosac", "sosacPlayer"});
    if (name == "SosacPasswordEnter") return signIn("sosac_login", {"sosac", "sosacPlayer"}, true);
    if (name == "WebshareSignIn") return signIn("webshare_login", {"webshare"});
    if (name == "FastShareSignIn") return signIn("fastshare_login", {"fastshare"});
    if (name == "TMDbSignIn") return signIn("tmdb_login", {"tmdb"});
    if (name == "TraktRetry") return traktRetry();
    if (name == "SearchTryAgain") return searchTryAgain();
    return play();
  }

  std::string round(const Presses& presses);
};

// One row of presses on a fresh app: what it saw, for the side-by-side of two builds.
std::string BusyControlTest::round(const Presses& presses) {
  freshRound();
  Control c = control();
  if (!c.start || !h().focusOn(c.label)) {
    ADD_FAILURE() << "the control did not open: " << c.label;
    return "no-control";
  }
  const std::string id = focusedId();

  // Where each arrow of the table goes from the idle control.
  std::vector<std::string> idleTargets;
  for (const auto& step : presses.steps) {
    if (!step.key || *step.key == RemoteKey::select) continue;
    key(*step.key);
    h().settle();
    idleTargets.push_back(focusedId());
    if (!h().focusOn(c.label)) {
      ADD_FAILURE() << "the control went away after an arrow";
      return "no-control";
    }
  }

  const auto asked = [&] {
    std::size_t count = 0;
    for (const auto& service : c.services) count += world->requestCount(service);
    return count;
  };
  const std::size_t requests = asked();
  const std::size_t layers = h().layers().size();
  for (const auto& service : c.services) world->holdReplies(service);
  c.start();
  const std::string started = c.state();  // the password's own Enter typed a letter first
  std::ostringstream seen;
  std::vector<std::string> focusAfter;
  bool edited = h().runtime().isEditingText();
  bool alwaysBusy = true;
  const auto look = [&] {
    focusAfter.push_back(focusedId());
    edited = edited || h().runtime().isEditingText();
    auto e = element(id);
    alwaysBusy = alwaysBusy && e && e->busy;
  };
  look();
  for (const auto& step : presses.steps) {
    h().runFor(step.pause);
    if (step.key) key(*step.key);
    else type("ab");
    look();
  }
  h().settle();
  look();
  const std::string after = c.state();
  const bool sameLayers = h().layers().size() == layers;
  const bool requested = h().waitUntil([&] { return asked() > requests; });
  for (const auto& service : c.services) world->releaseReplies(service);
  const bool ended = h().waitUntil(c.outcome);
  h().settle();
  const bool stillShown = c.outcome();

  // The focus after each press, given as the control or where the idle control's arrow went.
  std::size_t arrow = 0;
  std::vector<std::string> expected{id};
  for (const auto& step : presses.steps) {
    if (step.key && *step.key != RemoteKey::select) ++arrow;
    expected.push_back(arrow == 0 ? id : idleTargets[arrow - 1]);
  }
  expected.push_back(expected.back());
  for (const auto& f : focusAfter) seen << (f == id ? "control" : f) << ' ';
  seen << (edited ? "edited " : "") << (alwaysBusy ? "busy " : "") << (after == started ? "" : "changed ")
       << (sameLayers ? "" : "layered ") << (ended && stillShown ? "outcome" : "no-outcome");

  EXPECT_TRUE(requested) << "the work never asked " << c.services.front() << "\n" << describe(world->requestLog());
  EXPECT_EQ(focusAfter, expected) << seen.str();
  EXPECT_FALSE(edited) << "a press opened a field's edit";
  EXPECT_EQ(after, started) << "a press or a typed key changed a field";
  EXPECT_TRUE(alwaysBusy) << "the control is not drawn busy while its work runs: " << seen.str();
  EXPECT_TRUE(sameLayers) << "a press opened something";
  EXPECT_TRUE(ended && stillShown) << "the work's end did not show (or did not stay)";
  return seen.str();
}

TEST_P(BusyControlTest, KeepsTheFocusAndDropsPressesWhileItsWorkRuns) {
  for (const auto& presses : pressTable()) {
    SCOPED_TRACE(presses.name);
    RecordProperty(presses.name, round(presses));
  }
}

// The frames before and while the control is busy, compared triangle by triangle: outside the
// area the frame diff gives, the two frames are drawn by the same triangles in the same order,
// so not one pixel there differs, at any size of display. That area must lie inside the place of
// the spinner the busy control shows.
class BusyLookTest : public BusyControlTest {};

std::string rectText(const ui::Rect& r) {
  std::ostringstream out;
  out << r.x << "-" << r.right() << " x " << r.y << "-" << r.bottom();
  return out.str();
}

TEST_P(BusyLookTest, TurningBusyChangesNothingButItsSpinnersPlace) {
  freshRound();
  Control c = control();
  ASSERT_TRUE(c.start && h().focusOn(c.label)) << "the control did not open: " << c.label;
  const std::string id = focusedId();
  h().settle();
  const std::optional<ui::Element> idle = element(id);
  ASSERT_TRUE(idle && !idle->busy);
  const std::vector<ui::Element> idleTexts = h().all(ui::Role::text);
  ui::FrameDiff diff;
  h().frame();
  diff.changedArea(h().runtime().drawData(), nullptr);

  for (const auto& service : c.services) world->holdReplies(service);
  c.start();
  EXPECT_TRUE(h().waitUntil([&] {
    auto e = element(id);
    return e && e->busy;
  })) << "the control did not turn busy";
  h().settle();
  h().frame();
  const std::optional<ui::Rect> changed = diff.changedArea(h().runtime().drawData(), nullptr);
  const std::optional<ui::Element> busy = element(id);
  std::optional<ui::Rect> spinner;
  for (const auto& e : h().all(ui::Role::spinner)) {
    if (!busy || !busy->rect.intersects(e.rect)) continue;
    // The triangles' boxes are taken in whole points.
    const float x0 = std::floor(e.rect.x), y0 = std::floor(e.rect.y);
    spinner = ui::Rect{x0, y0, std::ceil(e.rect.right()) - x0, std::ceil(e.rect.bottom()) - y0};
  }
  const auto isStatus = [&](const ui::Element& e) {
    for (const auto& words : c.status)
      if (e.label.rfind(words, 0) == 0) return true;
    return false;
  };
  // The texts that moved, each matched with the one of its words in the same place among its
  // namesakes.
  std::ostringstream moved;
  const std::vector<ui::Element> busyTexts = h().all(ui::Role::text);
  std::map<std::string, int> seen;
  for (const auto& before : idleTexts) {
    if (isStatus(before)) continue;
    int index = seen[before.label]++;
    std::optional<ui::Rect> after;
    for (const auto& e : busyTexts)
      if (e.label == before.label && index-- == 0) after = e.rect;
    if (!after || *after != before.rect) moved << "  \"" << before.label << "\" " << rectText(before.rect) << " -> "
                                               << (after ? rectText(*after) : std::string("gone")) << "\n";
  }
  for (const auto& service : c.services) world->releaseReplies(service);
  EXPECT_TRUE(h().waitUntil(c.outcome)) << "the work's end did not show";

  ASSERT_TRUE(busy && changed);
  ASSERT_TRUE(spinner) << "no spinner shows in the busy control";
  const auto widen = [&spinner](const ui::Rect& r, float dx, float dy) {
    const float x0 = std::min(spinner->x, std::floor(r.x - dx)), y0 = std::min(spinner->y, std::floor(r.y - dy));
    const float x1 = std::max(spinner->right(), std::ceil(r.right() + dx));
    const float y1 = std::max(spinner->bottom(), std::ceil(r.bottom() + dy));
    spinner = ui::Rect{x0, y0, x1 - x0, y1 - y0};
  };
  // With the panel a status may rest on (12 points beside its words and the point its width is
  // rounded up by, 8 above and below).
  for (const auto& e : idleTexts)
    if (isStatus(e)) widen(e.rect, 14, 8);
  for (const auto& e : busyTexts)
    if (isStatus(e)) widen(e.rect, 14, 8);
  // A status's words change its triangles, and the comparison takes in all drawn between them and
  // the spinner: the control itself, with the shadow of its focus (the real window's pixels of it
  // are compared one by one in the busy look's screenshot test).
  if (!c.status.empty()) widen({busy->rect.x, busy->rect.y + 8, busy->rect.w, busy->rect.h}, 24, 24);
  EXPECT_EQ(busy->rect, idle->rect) << "the control moved or grew: " << rectText(idle->rect) << " -> " << rectText(busy->rect);
  EXPECT_TRUE(changed->w == 0 || (changed->x >= spinner->x && changed->y >= spinner->y &&
                                  changed->right() <= spinner->right() && changed->bottom() <= spinner->bottom()))
      << "the frames differ over " << rectText(*changed) << ", the spinner's place is " << rectText(*spinner)
      << "\ntexts that moved:\n" << moved.str();
}

// A button that can be busy looks, idle, as it did before it could be: its label on its plate's
// middle, within a display pixel, and busy the label stays there (the spinner turns in equal room
// beside it). Where the label is drawn is read from its glyphs, less the room its first and last
// letters leave beside their ink.
class BusyLabelTest : public BusyControlTest {
 protected:
  // How far the label lies right of its plate's middle, in display pixels.
  float labelOffset(const std::string& id, const std::string& label) {
    const std::optional<ui::Element> plate = element(id);
    if (!plate) {
      ADD_FAILURE() << "no " << label;
      return 0;
    }
    // The focused plate grows about its middle.
    const ui::Rect area{plate->rect.x - plate->rect.w * 0.05f, plate->rect.y - plate->rect.h * 0.05f, plate->rect.w * 1.1f,
                        plate->rect.h * 1.1f};
    const std::optional<ui::Rect> ink = test::inkBox(h().runtime(), area);
    if (!ink) {
      ADD_FAILURE() << "no glyphs on " << label;
      return 0;
    }
    const test::InkReach reach = test::inkReach(h().runtime(), label, ui::TextStyle::headline);
    return (ink->x - reach.left + reach.advance / 2 - plate->rect.centre().x) * h().runtime().fontScale();
  }
};

TEST_P(BusyLabelTest, ItsLabelSitsOnItsPlatesMiddleIdleAndBusy) {
  freshRound();
  Control c = control();
  ASSERT_TRUE(c.start && h().focusOn(c.label)) << "the control did not open: " << c.label;
  const std::string id = focusedId();
  h().settle();
  const float idle = labelOffset(id, c.label);
  for (const auto& service : c.services) world->holdReplies(service);
  c.start();
  const bool turned = h().waitUntil([&] {
    auto e = element(id);
    return e && e->busy;
  });
  h().settle();
  const float busy = labelOffset(id, c.label);
  for (const auto& service : c.services) world->releaseReplies(service);
  EXPECT_TRUE(h().waitUntil(c.outcome)) << "the work's end did not show";
  ASSERT_TRUE(turned) << "the control did not turn busy";
  EXPECT_LE(std::fabs(idle), 1.0f) << "\"" << c.label << "\" lies " << idle << " px right of its plate's middle, idle";
  EXPECT_LE(std::fabs(busy), 1.0f) << "\"" << c.label << "\" lies " << busy << " px right of its plate's middle, busy";
  RecordProperty("offset", std::to_string(idle) + " px idle, " + std::to_string(busy) + " px busy");
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const char* control : {"SosacSignIn", "SosacPasswordEnter", "WebshareSignIn", "FastShareSignIn", "TMDbSignIn",
                              "TraktRetry", "SearchTryAgain", "Play", "Episode"}) {
    const std::string name = control;
    // The log-in screens were seen to lose their focus in Slovak; every control runs in English.
    std::vector<std::string> languages{"en"};
    if (name.find("SignIn") != std::string::npos || name == "SosacPasswordEnter") languages.push_back("sk");
    if (name == "SosacSignIn" || name == "Episode") languages.push_back("cs");
    for (const auto& language : languages) all.push_back({name, language});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, BusyControlTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.control + "_" + info.param.language;
                         });

// Every control in every language, with the glyphs of a 720p and of a 4K display (other widths of
// text wrap otherwise). The password's Enter is left out: it ends the field's edit, which changes
// the field, and turns the sign-in button busy as SosacSignIn does.
std::vector<Case> lookCases() {
  std::vector<Case> all;
  for (const char* control : {"SosacSignIn", "WebshareSignIn", "FastShareSignIn", "TMDbSignIn", "TraktRetry",
                              "SearchTryAgain", "Play", "Episode"})
    for (const char* language : {"cs", "sk", "en"})
      for (const int height : {720, 2160}) all.push_back({control, language, height});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, BusyLookTest, ::testing::ValuesIn(lookCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.control + "_" + info.param.language + "_" +
                                  std::to_string(info.param.displayHeight) + "p";
                         });

// Every button that can be busy (Play, whose symbol stands before its label, is not one of them),
// in every language, with the glyphs of a 720p, a 1080p and a 4K display.
std::vector<Case> labelCases() {
  std::vector<Case> all;
  for (const char* control : {"SosacSignIn", "WebshareSignIn", "FastShareSignIn", "TMDbSignIn", "TraktRetry", "SearchTryAgain"})
    for (const char* language : {"cs", "sk", "en"})
      for (const int height : {720, 1080, 2160}) all.push_back({control, language, height});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, BusyLabelTest, ::testing::ValuesIn(labelCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.control + "_" + info.param.language + "_" +
                                  std::to_string(info.param.displayHeight) + "p";
                         });

}  // namespace
}  // namespace tavek::app
