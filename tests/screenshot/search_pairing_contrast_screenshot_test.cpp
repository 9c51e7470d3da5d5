// The search tab's history and field, and the Trakt pairing screen's failure, in the real window
// under Xvfb, in both styles and in English and Czech (the labels' widths differ): every text
// reads at 4.5:1 or more on the window's pixels, the placeholder on the field at rest and focused,
// "Clear" at rest and focused, and the signs of state and focus (the "kept on this device" drive,
// a focused plate against the page) at 3:1 or more. The screenshots are kept under
// <build>/artefacts as contrast-<screen>-<style>-<language>.png.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>

#include "pixel_contrast.hpp"
#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "search/search_view_model.hpp"
#include "support/fake_server.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

const char* styleName(ui::InterfaceStyle style) { return style == ui::InterfaceStyle::dark ? "dark" : "light"; }

class SearchPairingContrastScreenshot : public test::WindowWorldTest {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    before_ = ui::interfaceStyle();
  }
  void TearDown() override {
    WindowWorldTest::TearDown();
    ui::setInterfaceStyle(before_);
    platform::setUiLanguage("en");
  }

  // The last frame's pixels, kept as a screenshot.
  std::vector<std::uint8_t> shot(const std::string& name) {
    frames({}, 500ms);
    const auto pixels = window->readPixels(width_, height_);
    EXPECT_GT(width_, 0);
    std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) / ("contrast-" + name + ".png");
    stbi_write_png(file.c_str(), width_, height_, 4, pixels.data(), width_ * 4);
    return pixels;
  }

  void expectText(const std::vector<std::uint8_t>& pixels, const std::string& where, const ui::Element& e) {
    const float ratio = test::textPixelContrast(window->runtime(), pixels, width_, height_, e.rect);
    EXPECT_GE(ratio, 4.5f) << where << ": \"" << e.label << "\"";
    std::printf("[measure] %s: \"%s\" %.2f:1\n", where.c_str(), e.label.c_str(), static_cast<double>(ratio));
  }
  // Every text element of the top layer.
  void expectTexts(const std::vector<std::uint8_t>& pixels, const std::string& where) {
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    for (const auto& e : elements())
      if (e.role == ui::Role::text && !e.label.empty() && e.layer == top) expectText(pixels, where, e);
  }
  // A sign against what is round it: the sign's strongest pixel inside its rectangle.
  void expectSign(const std::vector<std::uint8_t>& pixels, const std::string& where, const ui::Element& e) {
    const float ratio = test::strongestPixelContrast(pixels, width_, height_, e.rect);
    EXPECT_GE(ratio, 3.0f) << where << ": " << e.label;
    std::printf("[measure] %s: sign %s %.2f:1\n", where.c_str(), e.label.c_str(), static_cast<double>(ratio));
  }
  // A focused control's plate (just inside its left end) against the page beside it, clear of
  // its shadow.
  void expectPlate(const std::vector<std::uint8_t>& pixels, const std::string& where, const ui::Element& e) {
    const float scale = static_cast<float>(width_) / ui::kDisplayWidth;
    const auto at = [&](float x, float y) {
      return test::pixelAt(pixels, width_, static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    const float ratio = test::contrast(at(e.rect.x + 8, e.rect.centre().y), at(e.rect.x - 60, e.rect.centre().y));
    EXPECT_GE(ratio, 3.0f) << where << ": the plate of \"" << e.label << "\"";
    std::printf("[measure] %s: plate of \"%s\" on the page %.2f:1\n", where.c_str(), e.label.c_str(),
                static_cast<double>(ratio));
  }
  std::optional<ui::Element> find(ui::Role role, const std::function<bool(const ui::Element&)>& match) {
    for (const auto& e : elements())
      if (e.role == role && match(e)) return e;
    return std::nullopt;
  }
  std::optional<ui::Element> focused() {
    for (const auto& e : elements())
      if (e.focused) return e;
    return std::nullopt;
  }

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
  int width_ = 0, height_ = 0;
};

TEST_F(SearchPairingContrastScreenshot, SearchHistoryAndFieldReadInBothStyles) {
  openWindow();
  for (const std::string language : {"en", "cs"}) {
    platform::setUiLanguage(language);
    for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
      const std::string name = std::string("search-") + styleName(style) + "-" + language;
      SCOPED_TRACE(name);
      ui::setInterfaceStyle(style);
      // The search tab as the application shows it, with two searches in its history (the
      // world has no cloud folder: the history is kept on this device, which its sign says).
      auto history = platform::Json::array();
      for (const char* query : {"Alien", "Matrix"})
        history.push_back({{"i", query}, {"q", query}, {"t", 787000000.0}});
      store->set(search::SearchViewModel::historyKey, history);
      makeApp();
      app->setTab(app::AppCoordinator::Tab::search);
      window->setRoot(std::make_shared<app::ContentView>(app));
      const auto isField = [](const ui::Element& e) { return e.id.ends_with("search-field"); };
      const auto isClear = [](const ui::Element& e) { return e.id.ends_with("clear-history"); };
      ASSERT_TRUE(frames([&] { return has(ui::Role::field, isField) && has(ui::Role::button, isClear); }, 10s));

      // The field focused (Down from the tab bar, Up from the history the focus was last left
      // on), "Clear" at rest.
      for (int i = 0; i < 4 && !(focused() && isField(*focused())); ++i)
        press(focused() && focused()->id.starts_with("tab:search/") ? ui::RemoteKey::up : ui::RemoteKey::down);
      ASSERT_TRUE(focused() && isField(*focused())) << (focused() ? focused()->id : "no focus");
      auto pixels = shot(name + "-field-focused");
      expectTexts(pixels, name);
      expectText(pixels, name + ", focused field", *find(ui::Role::field, isField));
      expectText(pixels, name + ", resting", *find(ui::Role::button, isClear));
      const auto drive = find(ui::Role::image, [](const ui::Element& e) { return e.label == "externaldrive"; });
      ASSERT_TRUE(drive);
      expectSign(pixels, name, *drive);

      // An entry focused: the field at rest.
      press(ui::RemoteKey::down);
      ASSERT_FALSE(isField(*focused())) << focused()->id;
      pixels = shot(name + "-field-resting");
      expectText(pixels, name + ", resting field", *find(ui::Role::field, isField));

      // "Clear" focused: up from the entry's delete control.
      press(ui::RemoteKey::right);
      press(ui::RemoteKey::up);
      ASSERT_TRUE(isClear(*focused())) << focused()->id;
      pixels = shot(name + "-clear-focused");
      expectText(pixels, name + ", focused", *focused());
      expectPlate(pixels, name, *focused());

      window->setRoot(nullptr);
    }
  }
}

TEST_F(SearchPairingContrastScreenshot, PairingFailureAndItsRetryPlateReadInBothStyles) {
  openWindow();
  test::FakeServer server;
  server.on("POST", "/oauth/device/code", test::FakeReply::withStatus(500));
  auto config = platform::Config::sharedSnapshot();
  platform::ServiceConfig trakt;
  trakt.baseUrl = server.baseUrl();
  trakt.allowPlainHttp = true;
  config.setService("trakt", trakt);
  platform::Config::setShared(config);
  trakt::TraktClientInfo::setClientCredentials("shot-client-id", "shot-client-secret");
  for (const std::string language : {"en", "cs"}) {
    platform::setUiLanguage(language);
    for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
      const std::string name = std::string("pairing-") + styleName(style) + "-" + language;
      SCOPED_TRACE(name);
      ui::setInterfaceStyle(style);
      auto view = std::make_shared<trakt::TraktPairingView>(
          std::make_shared<trakt::TraktTVLoginService>(std::make_shared<trakt::TraktService>()));
      window->setRoot(view);
      const auto isRetry = [](const ui::Element& e) { return e.id.ends_with("retry"); };
      ASSERT_TRUE(frames([&] { return has(ui::Role::button, [&](const ui::Element& e) { return isRetry(e) && e.focused; }); },
                         20s));
      const auto pixels = shot(name);
      expectTexts(pixels, name);
      const auto retry = find(ui::Role::button, isRetry);
      expectText(pixels, name + ", focused", *retry);
      expectPlate(pixels, name, *retry);
      window->setRoot(nullptr);
    }
  }
}

}  // namespace
}  // namespace tavek
