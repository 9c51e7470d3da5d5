// Texts at the edges of their boxes, in Czech and Slovak, in the real window under Xvfb at three
// display sizes: a scroll area shows whole lines only (no line, row or control cut by its edge,
// descenders included), the settings list shows its languages whole with the ticked one on
// screen, and the season column keeps its air dates inside its rows. The checks read the
// semantic list of the real window; the screenshots are kept under <build>/artefacts as
// text-edges-<screen>-<language>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <filesystem>
#include <string>

#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using Size = test::DisplaySize;
const auto name = test::sizeName;

bool encloses(const ui::Rect& outer, const ui::Rect& inner) {
  constexpr float slack = 0.5f;
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.right() <= outer.right() + slack &&
         inner.bottom() <= outer.bottom() + slack;
}

class TextEdgesScreenshot : public test::WindowWorldTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    if (HasFatalFailure()) return;
    openWindow(GetParam().width, GetParam().height);
  }
  void TearDown() override {
    platform::setUiLanguage("");
    WindowWorldTest::TearDown();
  }
  void speak(const std::string& language) {
    platform::setUiLanguage(language);
    app->setLanguage(language);
  }

  std::string shown() {
    std::string out;
    for (const auto& e : elements()) out += std::string(ui::roleName(e.role)) + " " + e.label + " | " + e.value + "\n";
    return out;
  }

  // Saves the frame; true when the window had the size asked for.
  bool keep(const std::string& screen, const std::string& language) {
    window->renderFrame();
    int width = 0, height = 0;
    const auto rgba = window->readPixels(width, height);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) /
                      ("text-edges-" + screen + "-" + language + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(stbi_write_png(file.c_str(), width, height, 4, rgba.data(), width * 4));
    return width == GetParam().width && height == GetParam().height;
  }

  // Every line, row and control that shows in a vertical scroll area shows whole: it lies
  // inside the part of the area the viewer sees, or outside it.
  void expectWholeLines(const std::string& screen) {
    std::vector<ui::Element> areas;
    for (const auto& e : elements())
      if (e.role == ui::Role::scroll && e.layer == static_cast<int>(window->runtime().layers().size()) - 1) areas.push_back(e);
    ASSERT_FALSE(areas.empty()) << screen;
    for (const auto& e : elements()) {
      if (e.role != ui::Role::text && e.role != ui::Role::row && e.role != ui::Role::button) continue;
      for (const auto& area : areas) {
        // Only the areas the element lies in across (a row's own sideways area is not its edge).
        if (e.rect.x < area.rect.x - 0.5f || e.rect.right() > area.rect.right() + 0.5f) continue;
        if (!e.rect.intersects(area.rect)) continue;
        // A text of one line (the tallest style's line is under 80 points) shows whole or not at
        // all; a longer one may show some of its lines.
        if (e.role == ui::Role::text && e.rect.h >= 80) continue;
        EXPECT_TRUE(encloses(area.rect, e.rect)) << screen << ": " << e.label << " cut by " << area.id;
      }
    }
  }
};

TEST_P(TextEdgesScreenshot, SeriesHomeSettingsAndSeasonColumn) {
  for (const std::string language : {"cs", "sk"}) {
    SCOPED_TRACE(language);
    speak(language);
    app->setTab(app::AppCoordinator::Tab::series);
    window->setRoot(std::make_shared<app::ContentView>(app));
    ASSERT_TRUE(frames([&] { return has(ui::Role::tab); }, 10s));

    // The series home: its rows' titles end whole at the bottom of the tab.
    ASSERT_TRUE(frames([&] { return has(ui::Role::card); }, 30s)) << shown() << describe(world->requestLog());
    frames([&] { return !has(ui::Role::spinner); }, 10s);
    frames({}, 500ms);
    // On the bare X server ctest starts the window gets the size it asks for, as DisplaySize does.
    ASSERT_TRUE(keep("series-home", language)) << "the window is not " << name(GetParam());
    expectWholeLines("series home");

    // The settings: the ticked language shows whole; no row is cut by the list's edge.
    press(ui::RemoteKey::right);
    ASSERT_TRUE(frames([&] { return has(ui::Role::button, [](const ui::Element& e) { return e.label == "English"; }); }, 10s));
    frames({}, 500ms);
    keep("settings", language);
    expectWholeLines("settings");
    std::optional<ui::Element> list, ticked;
    for (const auto& e : elements()) {
      if (e.role == ui::Role::scroll && e.id.ends_with("settings.list")) list = e;
      if (e.role == ui::Role::button && e.value == "checkmark") ticked = e;
    }
    ASSERT_TRUE(list && ticked);
    EXPECT_TRUE(encloses(list->rect, ticked->rect)) << "the ticked language is off the list's visible part";

    // The series page: the season column's air dates stay inside their rows.
    window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
    ASSERT_TRUE(frames([&] { return has(ui::Role::row); }, 30s)) << describe(world->requestLog());
    frames([&] { return !has(ui::Role::spinner); }, 10s);
    frames({}, 1s);
    keep("series-detail", language);
    const std::string airDate = platform::localized("air_date");
    int dates = 0;
    for (const auto& row : elements()) {
      if (row.role != ui::Role::row) continue;
      for (const auto& text : elements()) {
        if (text.role != ui::Role::text || text.label.rfind(airDate, 0) != 0) continue;
        if (!row.rect.contains(text.rect.centre())) continue;
        ++dates;
        EXPECT_TRUE(encloses(row.rect, text.rect)) << text.label;
        EXPECT_TRUE(text.value.empty()) << "cut: " << text.value;
        EXPECT_NE(text.label.find("2008"), std::string::npos) << text.label;
      }
    }
    EXPECT_GT(dates, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextEdgesScreenshot,
                         ::testing::Values(Size{1280, 720}, Size{1920, 1080}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size>& info) { return name(info.param); });

}  // namespace
}  // namespace tavek
