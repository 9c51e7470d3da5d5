// The light style against the loopback world: every tab screen's texts read on what is behind
// them as well as in the dark style, and the focused card shows a sign, measured on the drawn
// colours of the whole application's frame.
#include <cstdio>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "images/backdrop_cards.hpp"
#include "support/drawn_look.hpp"
#include "ui/card_style.hpp"
#include "ui/resources.hpp"

namespace tavek::app {
namespace {

class LightStyleTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    before_ = ui::interfaceStyle();
    ui::setInterfaceStyle(ui::InterfaceStyle::light);
  }
  void TearDown() override {
    ui::setInterfaceStyle(before_);
    WorldTest::TearDown();
  }

  // The weakest text on screen against what is behind it, named (a text of a row's cell beyond
  // the display's edge is listed but draws no glyph).
  std::pair<float, std::string> weakestText(ui::Harness& h) {
    std::pair<float, std::string> weakest{21.0f, ""};
    for (const auto& e : h.elements()) {
      if (e.role != ui::Role::text || e.layer != 0 || e.label.empty() || e.rect.w <= 0) continue;
      if (test::drawnLook(h.runtime(), e.rect.centre(), e.rect.inset(-2)).ink.empty()) continue;
      const float ratio = test::textContrast(h.runtime(), e.rect);
      if (ratio < weakest.first) weakest = {ratio, e.label};
    }
    return weakest;
  }

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
};

TEST_F(LightStyleTest, EveryTabScreensTextsReadOnTheirBackground) {
  makeApp();
  struct Tab {
    AppCoordinator::Tab tab;
    const char* name;
    std::function<bool(ui::Harness&)> loaded;
  };
  const auto cards = [](ui::Harness& h) { return h.all(ui::Role::card).size() >= 3; };
  const std::vector<Tab> tabs = {
      {AppCoordinator::Tab::search, "search", [](ui::Harness& h) { return !h.all(ui::Role::field).empty(); }},
      {AppCoordinator::Tab::movies, "movies", cards},
      {AppCoordinator::Tab::series, "series", cards},
      {AppCoordinator::Tab::settings, "settings", [](ui::Harness& h) { return h.find(ui::Role::button, "Webshare account").has_value(); }},
  };
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.name);
    app->setTab(tab.tab);
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    ASSERT_TRUE(h.waitUntil([&] { return tab.loaded(h); }, 30));
    h.settle();
    const auto [ratio, label] = weakestText(h);
    EXPECT_GE(ratio, 4.5f) << "\"" << label << "\"";
    std::printf("[measure] light style, %s tab: weakest text %.2f:1 (\"%s\")\n", tab.name, static_cast<double>(ratio),
                label.c_str());
  }
}

// A focused series card (the plain button look: no tint of its own) stands out from its resting
// neighbour by a light round its picture, as plain as the cards' tint.
TEST_F(LightStyleTest, TheFocusedCardShowsASign) {
  makeApp();
  app->setTab(AppCoordinator::Tab::series);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  // Every row in (no spinner left): a row that arrives later must not move the cards measured.
  ASSERT_TRUE(h.waitUntil([&] { return h.all(ui::Role::card).size() >= 4 && h.all(ui::Role::spinner).empty(); }, 30));
  h.settle();
  const auto cards = h.all(ui::Role::card);
  ASSERT_TRUE(h.focusOn(cards[1].label));
  h.settle();
  const auto byId = [&](const std::string& id) -> std::optional<ui::Element> {
    for (const auto& card : h.all(ui::Role::card))
      if (card.id == id) return card;
    return std::nullopt;
  };
  const auto focused = byId(cards[1].id);
  const auto resting = byId(cards[2].id);
  ASSERT_TRUE(focused && focused->focused && resting && !resting->focused);
  ASSERT_EQ(focused->rect.y, resting->rect.y);
  // Just left of each picture (clear of the focused picture's growth), half way down it.
  const auto beside = [&](const ui::Rect& card) {
    return test::behind(h.runtime(), {card.x - 8, card.y + images::kBackdropPictureSize.y / 2}).overBlack;
  };
  const ui::Color lit = beside(focused->rect);
  const ui::Color plain = beside(resting->rect);
  const ui::Color background = ui::adaptiveBackground();
  const ui::Color tint = ui::CustomParalaxTVButtonStyle::look(true, {}).background;
  const ui::Color tinted{background.r + (tint.r - background.r) * tint.a, background.g + (tint.g - background.g) * tint.a,
                         background.b + (tint.b - background.b) * tint.a, 1};
  const float ratio = test::contrast(lit, plain);
  EXPECT_GE(ratio, test::contrast(tinted, background));
  std::printf("[measure] light style: beside the focused series card %.2f:1 against a resting one (%.2f,%.2f,%.2f vs %.2f,%.2f,%.2f)\n",
              static_cast<double>(ratio), static_cast<double>(lit.r), static_cast<double>(lit.g),
              static_cast<double>(lit.b), static_cast<double>(plain.r), static_cast<double>(plain.g),
              static_cast<double>(plain.b));
}

}  // namespace
}  // namespace tavek::app
