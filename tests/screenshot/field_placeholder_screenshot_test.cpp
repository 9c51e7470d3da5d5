// Every text field's placeholder, where it is the field's only label, in the real window under
// Xvfb: the sign-ins (Sosac's, Webshare's, FastShare's, TMDb's), the search tab and Add link's form
// on its panel, in both styles, in English, Slovak and Czech, at 1024x576 (the windowed size on a
// 1024x768 display, where glyphs are thinnest), 720p, 1366x768 and 1080p. Each
// placeholder is measured on the window's pixels by its own colour: the core of its glyphs against
// the field's median (test::glyphCoreContrast). It reads at 4.5:1 or more on the field at rest
// and focused (and on the paper of a field being edited), and stays weaker than typed text on the
// same field. The screenshots are kept under <build>/artefacts as
// field-<screen>-<style>-<language>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/login_view.hpp"
#include "control_window_test.hpp"
#include "pixel_contrast.hpp"
#include "playback/web_share_results_view.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using K = ui::RemoteKey;

const char* styleName(ui::InterfaceStyle style) { return style == ui::InterfaceStyle::dark ? "dark" : "light"; }

struct Look {
  int width;
  int height;
  const char* language;
};
void PrintTo(const Look& l, std::ostream* out) { *out << l.language << " at " << l.width << "x" << l.height; }

struct Shot {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

class FieldPlaceholderScreenshot : public test::ControlWindowTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    ControlWindowTest::SetUp();
    if (HasFatalFailure()) return;
    before_ = ui::interfaceStyle();
    open(GetParam().width, GetParam().height, GetParam().language);
  }
  void TearDown() override {
    ControlWindowTest::TearDown();
    ui::setInterfaceStyle(before_);
  }

  std::string where(const std::string& screen) const {
    return screen + "-" + styleName(ui::interfaceStyle()) + "-" + GetParam().language + "-" +
           std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
  }

  // The frame once the focus has settled, kept as a screenshot.
  Shot shoot(const std::string& name) {
    frames({}, 500ms);
    Shot shot;
    shot.pixels = window->readPixels(shot.width, shot.height);
    EXPECT_GT(shot.width, 0);
    std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) / ("field-" + name + ".png");
    stbi_write_png(file.c_str(), shot.width, shot.height, 4, shot.pixels.data(), shot.width * 4);
    return shot;
  }

  std::optional<ui::Element> field(const std::string& label) {
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    for (const auto& e : elements())
      if ((e.role == ui::Role::field || e.role == ui::Role::secureField) && e.layer == top && e.label == label) return e;
    return std::nullopt;
  }

  // What the field shows (its placeholder or its text), by the core of its glyphs against the field.
  float measure(const Shot& shot, const std::string& label, const std::string& what, const std::string& state) {
    const auto e = field(label);
    EXPECT_TRUE(e) << "no field \"" << label << "\"";
    if (!e) return 0;
    EXPECT_EQ(e->focused, state != "resting") << label << " " << state;
    // The glyphs inside the field, clear of its edge: a field being edited is framed by the focus
    // plate's outline, whose lines ImGui draws from the font atlas as it draws glyphs, and its
    // caret stands at the text's start (20 points in), in the typed text's ink.
    const ui::Rect glyphs = test::glyphBox(window->runtime(), e->rect), inner = e->rect.inset(6);
    const float left = std::max(glyphs.x, inner.x + (state == "editing" ? 20 : 0));
    const float top = std::max(glyphs.y, inner.y);
    const ui::Rect box{left, top, std::min(glyphs.right(), inner.right()) - left,
                       std::min(glyphs.bottom(), inner.bottom()) - top};
    const float ratio =
        box.w > 0 ? test::glyphCoreContrast(shot.pixels, shot.width, shot.height, e->rect.inset(12), box) : 0;
    std::printf("[field] %dx%d %s %s \"%s\" %s %s: %.2f:1\n", GetParam().width, GetParam().height,
                styleName(ui::interfaceStyle()), GetParam().language, label.c_str(), what.c_str(), state.c_str(),
                static_cast<double>(ratio));
    return ratio;
  }
  float expectPlaceholder(const Shot& shot, const std::string& label, const std::string& state) {
    const float ratio = measure(shot, label, "placeholder", state);
    EXPECT_GE(ratio, 4.5f) << "the placeholder \"" << label << "\" " << state;
    return ratio;
  }

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
};

// Each sign-in: its user name and password fields at rest and focused, empty and then typed in:
// the placeholder reads, clearly weaker than the typed text (the password's dots) does.
TEST_P(FieldPlaceholderScreenshot, SignIns) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    ui::setInterfaceStyle(style);
    for (const char* row : {"sosac_login", "webshare_login", "fastshare_login", "tmdb_login"}) {
      SCOPED_TRACE(std::string(row) + " " + styleName(style));
      withoutAccounts();
      showTab(app::AppCoordinator::Tab::settings);
      ASSERT_TRUE(focusOn(platform::localized(row)));
      press(K::select);
      const std::string user = platform::localized("username"), password = platform::localized("password");
      ASSERT_TRUE(frames([&] { return field(user) && field(user)->focused && field(password); }, 10s));
      const std::string name = where(row);
      Shot shot = shoot(name + "-user-focused");
      const float userFocused = expectPlaceholder(shot, user, "focused");
      const float passwordResting = expectPlaceholder(shot, password, "resting");
      press(K::down);
      ASSERT_TRUE(field(password)->focused);
      shot = shoot(name + "-password-focused");
      const float passwordFocused = expectPlaceholder(shot, password, "focused");
      const float userResting = expectPlaceholder(shot, user, "resting");

      auto model = app::settingsLoginView(*content)->model();
      model->username = "viewer";
      model->password = "secret";
      // A hint stays clearly weaker than what is typed: typed text reads at more than 1.2 times
      // the placeholder by the same measure, as the style's inks do (tests/ui/style_test.cpp).
      const auto expectWeaker = [](float placeholder, float typed, const std::string& what) {
        EXPECT_LT(placeholder * 1.2f, typed) << what << ": the placeholder " << placeholder << ", typed " << typed;
      };
      shot = shoot(name + "-typed-password-focused");
      expectWeaker(userResting, measure(shot, user, "text", "resting"), user + " resting");
      expectWeaker(passwordFocused, measure(shot, password, "text", "focused"), password + " focused");
      press(K::up);
      ASSERT_TRUE(field(user)->focused);
      shot = shoot(name + "-typed-user-focused");
      expectWeaker(userFocused, measure(shot, user, "text", "focused"), user + " focused");
      expectWeaker(passwordResting, measure(shot, password, "text", "resting"), password + " resting");
      window->setRoot(nullptr);
    }
  }
}

// The search tab's field focused, at rest (the focus on the tab bar above it) and being edited.
TEST_P(FieldPlaceholderScreenshot, Search) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);
    showTab(app::AppCoordinator::Tab::search);
    const std::string label = platform::localized("search_placeholder");
    ASSERT_TRUE(focusOn(label));
    expectPlaceholder(shoot(where("search-focused")), label, "focused");
    press(K::up);
    ASSERT_FALSE(field(label)->focused);
    expectPlaceholder(shoot(where("search-resting")), label, "resting");
    press(K::down);
    ASSERT_TRUE(field(label)->focused);
    press(K::select);
    ASSERT_TRUE(frames([&] { return window->runtime().isEditingText(); }, 5s));
    expectPlaceholder(shoot(where("search-editing")), label, "editing");
    press(K::back);
    window->setRoot(nullptr);
  }
}

// Add link's form, an alert on the style's panel: its two fields, each focused and at rest.
TEST_P(FieldPlaceholderScreenshot, AddLinkForm) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);
    playback::WebShareResultsInput input;
    input.movieTitle = "The Matrix";
    input.movieID = test::World::firstMovieId;
    streams::OmbexMovieStream file;
    file.id = "w1";
    file.source = streams::StreamSource::webshare;
    file.name = "The Matrix 1999 1080p.mkv";
    file.normalizedName = "The Matrix 1999 1080p";
    input.results.push_back(file);
    window->setRoot(playback::WebShareResultsView::make(std::move(input)));
    ASSERT_TRUE(focusOn(platform::localized("Add Webshare Link")));
    press(K::select);
    const std::string address = platform::localized("Enter URL or ident"), csfd = platform::localized("Enter CSFD ID");
    ASSERT_TRUE(frames([&] { return field(address) && field(address)->focused && field(csfd); }, 10s));
    Shot shot = shoot(where("add-link-address-focused"));
    expectPlaceholder(shot, address, "focused");
    expectPlaceholder(shot, csfd, "resting");
    press(K::down);
    ASSERT_TRUE(field(csfd)->focused);
    shot = shoot(where("add-link-csfd-focused"));
    expectPlaceholder(shot, csfd, "focused");
    expectPlaceholder(shot, address, "resting");
    window->setRoot(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, FieldPlaceholderScreenshot,
                         ::testing::Values(Look{1024, 576, "en"}, Look{1024, 576, "sk"}, Look{1024, 576, "cs"},
                                           Look{1280, 720, "en"}, Look{1280, 720, "sk"}, Look{1280, 720, "cs"},
                                           Look{1366, 768, "en"}, Look{1366, 768, "sk"}, Look{1366, 768, "cs"},
                                           Look{1920, 1080, "en"}, Look{1920, 1080, "sk"}, Look{1920, 1080, "cs"}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace tavek
