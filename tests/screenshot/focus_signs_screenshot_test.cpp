// The focus signs of every focusable kind the remote reaches on the home, detail, search and
// settings screens, in the real window under Xvfb against the loopback world, in both styles, at
// 720p, 1080p and 4K: one table. A focused item must be found from three metres, so its look
// stands 3:1 or more both from its resting look and from the page, over a band at least two
// points thick round the item (a caption wash or a grey that only brightens is no sign). A text
// field being edited counts as focused, and its placeholder reads at 4.5:1 on it. The screenshots
// are kept under <build>/artefacts as focus-<screen>-<kind>-<style>-<width>x<height>.png.
// Beside the signs, the red of every error text reads at 4.5:1 on what stands behind it, in both
// styles and at every size (error-<screen>-<style>-<width>x<height>.png).
//
// Measured on the pixels: pictures and glyphs are left out (a poster's own colours are no focus
// sign, and texts are measured by the text tests), so what counts is the plates, rings and glows
// the focus draws.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "app/content_view.hpp"
#include "catalogue/category_grids.hpp"
#include "pixel_contrast.hpp"
#include "platform/localization.hpp"
#include "search/search_view_model.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

const char* styleName(ui::InterfaceStyle style) { return style == ui::InterfaceStyle::dark ? "dark" : "light"; }

struct Size {
  int width;
  int height;
};

// One drawn frame: its pixels and which of them belong to a picture or a glyph.
struct Frame {
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> masked;
  int width = 0, height = 0;
  float scale = 1;  // pixels a point

  ui::Color at(int x, int y) const { return test::pixelAt(rgba, width, x, y); }
  bool isMasked(int x, int y) const { return masked[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] != 0; }
  // The pixels of `rect` (display points), clamped to the window.
  template <class F>
  void each(const ui::Rect& rect, F&& visit) const {
    const int x0 = std::max(0, static_cast<int>(std::floor(rect.x * scale)));
    const int y0 = std::max(0, static_cast<int>(std::floor(rect.y * scale)));
    const int x1 = std::min(width, static_cast<int>(std::ceil(rect.right() * scale)));
    const int y1 = std::min(height, static_cast<int>(std::ceil(rect.bottom() * scale)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) visit(x, y);
  }
};

// Where the font atlas keeps its baked lines: a thick outline is drawn from them, and it is a
// fill, not a glyph.
struct AtlasParts {
  ImVec2 white;
  ImVec4 lines{1e9f, 1e9f, -1e9f, -1e9f};
  explicit AtlasParts(const ImFontAtlas& atlas) : white(atlas.TexUvWhitePixel) {
    for (const ImVec4& uv : atlas.TexUvLines) {
      lines.x = std::min({lines.x, uv.x, uv.z}), lines.y = std::min({lines.y, uv.y, uv.w});
      lines.z = std::max({lines.z, uv.x, uv.z}), lines.w = std::max({lines.w, uv.y, uv.w});
    }
  }
  bool fill(const ImDrawVert& v) const {
    return (v.uv.x == white.x && v.uv.y == white.y) ||
           (v.uv.x >= lines.x && v.uv.x <= lines.z && v.uv.y >= lines.y && v.uv.y <= lines.w);
  }
};

// Marks the pixels that the last frame's pictures (smaller than a quarter of the display: a
// backdrop behind a page is what the page stands on) and glyphs cover.
void maskPicturesAndGlyphs(ui::Runtime& runtime, Frame& frame) {
  frame.masked.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), 0);
  ImDrawData* data = runtime.drawData();
  if (!data) return;
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const AtlasParts parts(atlas);
  const float quarter = ui::kDisplayWidth * ui::kDisplayHeight / 4;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback) continue;
      const bool font = command.TextureId == atlas.TexID;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool plain = true;
        for (unsigned k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
          plain = plain && parts.fill(*v[k]);
        }
        if (font && plain) continue;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto* vertex : v) {
          x0 = std::min(x0, vertex->pos.x), y0 = std::min(y0, vertex->pos.y);
          x1 = std::max(x1, vertex->pos.x), y1 = std::max(y1, vertex->pos.y);
        }
        if (!font && (x1 - x0) * (y1 - y0) > quarter) continue;
        x0 = std::max(x0, command.ClipRect.x), y0 = std::max(y0, command.ClipRect.y);
        x1 = std::min(x1, command.ClipRect.z), y1 = std::min(y1, command.ClipRect.w);
        if (x1 <= x0 || y1 <= y0) continue;
        // A glyph is an axis-aligned quad (its smoothed edge inside it): the pixels whose middle
        // its box holds are enough. A picture's quad may be tilted by a card's look; its box
        // masks a little more than it covers, which only leaves out more.
        const int px0 = std::max(0, static_cast<int>(std::ceil(x0 * frame.scale - 0.5f)));
        const int py0 = std::max(0, static_cast<int>(std::ceil(y0 * frame.scale - 0.5f)));
        const int px1 = std::min(frame.width, static_cast<int>(std::ceil(x1 * frame.scale - 0.5f)));
        const int py1 = std::min(frame.height, static_cast<int>(std::ceil(y1 * frame.scale - 0.5f)));
        for (int y = py0; y < py1; ++y)
          for (int x = px0; x < px1; ++x)
            frame.masked[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x)] = 1;
      }
    }
  }
}

// The weakest contrast of the glyphs drawn inside `rect` (their ink as drawn) against the pixels
// two and three pixels above and below them.
float glyphContrast(ui::Runtime& runtime, const Frame& frame, const ui::Rect& rect) {
  ImDrawData* data = runtime.drawData();
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const AtlasParts parts(atlas);
  std::vector<ui::Color> ink;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback || command.TextureId != atlas.TexID) continue;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        bool glyph = true, within = true;
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
          glyph = glyph && !parts.fill(*v[k]);
          within = within && rect.contains({v[k]->pos.x, v[k]->pos.y});
        }
        if (!glyph || !within) continue;
        const ImVec4 c = ImGui::ColorConvertU32ToFloat4(v[0]->col);
        ink.push_back({c.x, c.y, c.z, 1});
        for (const auto* vertex : v) {
          x0 = std::min(x0, vertex->pos.x), y0 = std::min(y0, vertex->pos.y);
          x1 = std::max(x1, vertex->pos.x), y1 = std::max(y1, vertex->pos.y);
        }
      }
    }
  }
  if (ink.empty()) return 0;
  float worst = 21;
  const int top = static_cast<int>(std::floor(y0 * frame.scale)), bottom = static_cast<int>(std::ceil(y1 * frame.scale));
  for (const int y : {top - 3, top - 2, bottom + 2, bottom + 3})
    for (int x = static_cast<int>(std::ceil(x0 * frame.scale)); x < static_cast<int>(x1 * frame.scale); ++x)
      for (const ui::Color& c : ink) worst = std::min(worst, test::contrast(c, frame.at(x, y)));
  return worst;
}

// The commonest colour of the unmasked pixels in `rect`, leaving out those in `holes`.
std::optional<ui::Color> commonest(const Frame& frame, const ui::Rect& rect, const std::vector<ui::Rect>& holes,
                                   const std::function<bool(ui::Color)>& counts = {}) {
  std::map<std::uint32_t, int> tally;
  int total = 0;
  frame.each(rect, [&](int x, int y) {
    const ui::Vec2 point{(x + 0.5f) / frame.scale, (y + 0.5f) / frame.scale};
    if (frame.isMasked(x, y) ||
        std::any_of(holes.begin(), holes.end(), [&](const ui::Rect& hole) { return hole.contains(point); }))
      return;
    ++total;
    const ui::Color c = frame.at(x, y);
    if (!counts || counts(c)) ++tally[c.packed()];
  });
  if (tally.empty()) return std::nullopt;
  const auto best = std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (counts && best->second * 10 < total) return std::nullopt;  // too few to be a look
  const ImVec4 v = ImGui::ColorConvertU32ToFloat4(best->first);
  return ui::Color{v.x, v.y, v.z, 1};
}

ui::Rect grown(const ui::Rect& r, float by) { return r.inset(-by); }

// The room a focused item may take round its resting rectangle: a card grows by 12 % about its
// middle, and a ring or glow lies outside that.
float focusRoom(const ui::Rect& r) { return 0.07f * std::max(r.w, r.h) + 12; }

// A focusable's kind: its role and its id with the numbers and the per-item names left out
// ("card:root/page/movies_acting/#").
std::string kindOf(const ui::Element& e) {
  std::string id;
  bool inName = false;
  for (const char c : e.id) {
    if (c == '/') inName = false;
    if (inName) continue;
    if (c == '-') {
      id += "-*";
      inName = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      if (id.empty() || id.back() != '#') id += '#';
    } else {
      id += c;
    }
  }
  return std::string(ui::roleName(e.role)) + ":" + id;
}

// A focused look waiting for its resting one.
struct Focused {
  std::string kind;
  std::string id;
  std::vector<ui::Color> pixels;  // the unmasked pixels round the item, focused
  float band = 0;                 // how many of them a sign two points thick round the item takes
};

class FocusSignsScreenshot : public test::WindowWorldTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    before_ = ui::interfaceStyle();
  }
  void TearDown() override {
    WindowWorldTest::TearDown();
    ui::setInterfaceStyle(before_);
    platform::setUiLanguage("");
  }

  Frame shoot() {
    Frame frame;
    frame.rgba = window->readPixels(frame.width, frame.height);
    EXPECT_GT(frame.width, 0);
    frame.scale = static_cast<float>(frame.width) / ui::kDisplayWidth;
    maskPicturesAndGlyphs(window->runtime(), frame);
    return frame;
  }
  void keep(const Frame& frame, const std::string& name) {
    std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
    std::string file = "focus-" + name + "-" + styleName(ui::interfaceStyle()) + "-" + std::to_string(frame.width) + "x" +
                       std::to_string(frame.height) + ".png";
    for (char& c : file)
      if (c == '/' || c == ':' || c == '*' || c == '#') c = '_';
    stbi_write_png((std::filesystem::path(TAVEK_ARTEFACT_DIR) / file).c_str(), frame.width, frame.height, 4,
                   frame.rgba.data(), frame.width * 4);
  }
  std::optional<ui::Element> focusedElement() {
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    for (const auto& e : elements())
      if (e.focused && e.layer == top) return e;
    return std::nullopt;
  }
  std::optional<ui::Element> byId(const std::string& id) {
    for (const auto& e : elements())
      if (e.id == id) return e;
    return std::nullopt;
  }

  Focused takeFocused(const Frame& frame, const ui::Element& e, const std::string& kind) {
    Focused f{kind, e.id, {}, 4 * (e.rect.w + e.rect.h) * frame.scale * frame.scale};
    frame.each(grown(e.rect, focusRoom(e.rect)), [&](int x, int y) {
      if (!frame.isMasked(x, y)) f.pixels.push_back(frame.at(x, y));
    });
    return f;
  }

  // The focused look against the resting one and the page, now that the item rests in `frame`:
  // the page is the commonest colour round the item, its resting look the commonest other colour
  // on it (the page when it has none of its own), and the sign the contrast that a band two points
  // thick of the focused look keeps from both. What the focus now lies on is neither.
  void measure(const std::string& screen, const Focused& f, const Frame& frame, const ui::Element& resting) {
    const ui::Rect r = resting.rect;
    std::vector<ui::Rect> holes{grown(r, 6)};
    const auto now = focusedElement();
    if (now) holes.push_back(grown(now->rect, focusRoom(now->rect)));
    const auto page = commonest(frame, grown(r, focusRoom(r) + 10), holes);
    ASSERT_TRUE(page) << f.kind;
    holes.erase(holes.begin());
    const auto own = commonest(frame, r, holes, [&](ui::Color c) { return test::contrast(c, *page) > 1.1f; });
    const ui::Color rest = own.value_or(*page);
    std::vector<float> stands;
    stands.reserve(f.pixels.size());
    for (const ui::Color& c : f.pixels) stands.push_back(std::min(test::contrast(c, *page), test::contrast(c, rest)));
    const auto n = static_cast<std::size_t>(f.band);
    float sign = 1;
    if (n > 0 && stands.size() >= n) {
      std::nth_element(stands.begin(), stands.begin() + static_cast<std::ptrdiff_t>(n - 1), stands.end(), std::greater<>());
      sign = stands[n - 1];
    }
    const auto rgb = [](ui::Color c) {
      return std::to_string(std::lround(c.r * 255)) + "," + std::to_string(std::lround(c.g * 255)) + "," +
             std::to_string(std::lround(c.b * 255));
    };
    std::printf("[measure] %dx%d %s %-8s %-52s sign %5.2f:1 (page %s, resting %s)\n", frame.width, frame.height,
                styleName(ui::interfaceStyle()), screen.c_str(), f.kind.c_str(), static_cast<double>(sign),
                rgb(*page).c_str(), rgb(rest).c_str());
    EXPECT_GE(sign, 3.0f) << screen << ", " << styleName(ui::interfaceStyle()) << ": " << f.kind << " (page " << rgb(*page)
                          << ", resting " << rgb(rest) << ")";
    measured_.insert(screen + " " + f.kind);
  }

  // Presses `keys` one by one; every kind of focusable the focus lands on is measured focused,
  // and again once the focus has left it while it is still on screen.
  void walk(const std::string& screen, const std::vector<ui::RemoteKey>& keys) {
    std::set<std::string> seen;
    std::vector<Focused> waiting;
    const auto look = [&] {
      const auto now = focusedElement();
      const bool fresh = now && !seen.contains(kindOf(*now));
      bool resting = false;
      for (const auto& f : waiting) {
        const auto e = byId(f.id);
        resting = resting || (e && !e->focused);
      }
      if (!fresh && !resting) return;
      const Frame frame = shoot();
      for (auto it = waiting.begin(); it != waiting.end();) {
        const auto e = byId(it->id);
        if (e && !e->focused) {
          measure(screen, *it, frame, *e);
          it = waiting.erase(it);
        } else {
          ++it;
        }
      }
      if (fresh) {
        seen.insert(kindOf(*now));
        keep(frame, screen + "-" + kindOf(*now));
        waiting.push_back(takeFocused(frame, *now, kindOf(*now)));
      }
    };
    frames({}, 500ms);
    look();
    for (const auto key : keys) {
      press(key);
      frames({}, 300ms);
      look();
    }
    for (const auto& f : waiting) std::printf("[measure] %s: %s not seen resting\n", screen.c_str(), f.kind.c_str());
  }

  void showTab(app::AppCoordinator::Tab tab) {
    app->setTab(tab);
    window->setRoot(std::make_shared<app::ContentView>(app));
    ASSERT_TRUE(frames([&] { return has(ui::Role::tab); }, 10s));
  }
  void showPage(ui::ScreenPtr page, ui::Role waitFor) {
    window->setRoot(std::move(page));
    ASSERT_TRUE(frames([&] { return has(waitFor) && !has(ui::Role::spinner); }, 30s)) << describe(world->requestLog());
    frames({}, 1s);
  }

  // The texts of the top layer drawn in red: a failure's line, whatever colour its screen took.
  std::vector<ui::Element> redTexts() {
    std::vector<ui::Element> found;
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    for (const auto& e : elements()) {
      if (e.role != ui::Role::text || e.label.empty() || e.layer != top) continue;
      const auto ink = test::drawnLook(window->runtime(), e.rect.centre(), e.rect.inset(-2)).ink;
      if (std::any_of(ink.begin(), ink.end(), [](ui::Color c) { return c.r - std::max(c.g, c.b) > 0.3f; }))
        found.push_back(e);
    }
    return found;
  }
  // Waits for the screen's error texts and measures each as the other texts are measured, both
  // ways: its ink against the window's pixels just above and below its glyphs (what stands behind
  // it), and its strongest pixel against the commonest one in its box (what the eye gets of thin
  // strokes, which smoothing leaves short of the ink).
  void measureErrorTexts(const std::string& screen) {
    ASSERT_TRUE(frames([&] { return !redTexts().empty() && !has(ui::Role::spinner); }, 180s))
        << screen << ": no error text\n" << describe(world->requestLog());
    frames({}, 500ms);
    int width = 0, height = 0;
    const auto pixels = window->readPixels(width, height);
    ASSERT_GT(width, 0);
    std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
    const std::string file = "error-" + screen + "-" + styleName(ui::interfaceStyle()) + "-" + std::to_string(width) +
                             "x" + std::to_string(height) + ".png";
    stbi_write_png((std::filesystem::path(TAVEK_ARTEFACT_DIR) / file).c_str(), width, height, 4, pixels.data(), width * 4);
    for (const auto& e : redTexts()) {
      const float behind = test::textPixelContrast(window->runtime(), pixels, width, height, e.rect);
      const float drawn = test::strongestPixelContrast(pixels, width, height, e.rect);
      std::printf("[measure] %dx%d %s %-8s error text \"%s\": ink on what is behind %.2f:1, drawn %.2f:1\n", width,
                  height, styleName(ui::interfaceStyle()), screen.c_str(), e.label.c_str(), static_cast<double>(behind),
                  static_cast<double>(drawn));
      EXPECT_GE(behind, 4.5f) << screen << ", " << styleName(ui::interfaceStyle()) << ": \"" << e.label << "\"";
      EXPECT_GE(drawn, 4.5f) << screen << ", " << styleName(ui::interfaceStyle()) << ", as drawn: \"" << e.label << "\"";
    }
  }

  std::set<std::string> measured_;

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
};

TEST_P(FocusSignsScreenshot, EveryFocusedKindStandsFromItsRestingLookAndThePage) {
  openWindow(GetParam().width, GetParam().height);
  using K = ui::RemoteKey;
  const std::vector<K> around = {K::down, K::right, K::down, K::right, K::down, K::right, K::down,
                                 K::up,   K::up,    K::up,   K::up,    K::up,   K::up,   K::right};
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);

    showTab(app::AppCoordinator::Tab::movies);
    ASSERT_TRUE(frames([&] { return has(ui::Role::card) && !has(ui::Role::spinner); }, 180s));
    frames({}, 1s);
    walk("home", around);
    showTab(app::AppCoordinator::Tab::settings);
    frames({}, 1s);
    walk("settings", {K::down, K::down, K::down, K::up, K::up, K::up});

    showPage(app->makeMovieDetail(test::World::firstMovieId), ui::Role::card);
    walk("movie", {K::down, K::right, K::down, K::right, K::down, K::right, K::left, K::up, K::up, K::up});
    showPage(app->makeSeriesDetail(test::World::firstSeriesId), ui::Role::row);
    walk("series", {K::down, K::right, K::down, K::right, K::down, K::left, K::up, K::up, K::up});
    showPage(app->makePersonDetail(test::World::firstPersonId), ui::Role::card);
    walk("person", {K::down, K::right, K::down, K::right, K::down, K::up, K::up, K::up});

    // The search tab with a history: its entries, their delete controls, "Clear" and the field.
    auto history = platform::Json::array();
    for (const char* query : {"Alien", "Matrix"}) history.push_back({{"i", query}, {"q", query}, {"t", 787000000.0}});
    store->set(search::SearchViewModel::historyKey, history);
    makeApp();
    showTab(app::AppCoordinator::Tab::search);
    const auto isField = [](const ui::Element& e) { return e.id.ends_with("search-field"); };
    ASSERT_TRUE(frames([&] { return has(ui::Role::field, isField) && has(ui::Role::button, [](const ui::Element& e) {
      return e.id.ends_with("clear-history");
    }); }, 10s));
    walk("search", {K::down, K::down, K::down, K::right, K::up, K::up, K::down, K::down, K::left, K::up, K::up, K::up});

    // The field being edited: focused, with its placeholder on it, then at rest.
    for (int i = 0; i < 6 && !(focusedElement() && isField(*focusedElement())); ++i)
      press(focusedElement() && focusedElement()->id.starts_with("tab:search/") ? K::up : K::down);
    ASSERT_TRUE(focusedElement() && isField(*focusedElement()));
    press(K::select);
    ASSERT_TRUE(frames([&] { return window->runtime().isEditingText(); }, 5s));
    frames({}, 500ms);
    const auto field = *focusedElement();
    const Frame editing = shoot();
    keep(editing, "search-field-editing");
    const Focused edited = takeFocused(editing, field, "field being edited");
    const float placeholder = glyphContrast(window->runtime(), editing, field.rect);
    std::printf("[measure] %dx%d %s search   placeholder of the field being edited %.2f:1\n", editing.width,
                editing.height, styleName(style), static_cast<double>(placeholder));
    EXPECT_GE(placeholder, 4.5f) << "the placeholder of the field being edited";
    press(K::back);
    press(K::down);
    ASSERT_FALSE(window->runtime().isEditingText());
    const auto resting = byId(field.id);
    ASSERT_TRUE(resting && !resting->focused);
    frames({}, 300ms);
    measure("search", edited, shoot(), *resting);
    window->setRoot(nullptr);
  }
  // The kinds the walks must have reached.
  for (const char* kind : {"home card:", "person card:", "search button:", "delete-*", "search field being edited",
                           "search field:", "movie card:"}) {
    EXPECT_TRUE(std::any_of(measured_.begin(), measured_.end(), [&](const std::string& m) { return m.find(kind) != std::string::npos; }))
        << kind << " was not measured";
  }
}

// Every screen's failure line: the home's and a grid's failed load, a detail page's, and Play's
// failed search on its panel over the backdrop, in Czech (the longest lines) and both styles.
// (The series page's line after a failed episode search is drawn as Play's is.)
TEST_P(FocusSignsScreenshot, EveryErrorTextReadsOnWhatStandsBehindIt) {
  openWindow(GetParam().width, GetParam().height);
  platform::setUiLanguage("cs");
  app->setLanguage("cs");
  const auto styles = {ui::InterfaceStyle::dark, ui::InterfaceStyle::light};
  // TMDb fails: nothing loads, and nothing is cached that a later screen could show instead.
  world->fail("tmdb", test::World::Fault::serverError);
  for (const auto style : styles) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);
    showTab(app::AppCoordinator::Tab::movies);
    measureErrorTexts("home");
    window->setRoot(std::make_shared<catalogue::MovieGridView>(catalogue::MovieCategory::popular, "Populární",
                                                                app->catalogueEnvironment()));
    measureErrorTexts("grid");
    window->setRoot(app->makeMovieDetail(test::World::firstMovieId));
    measureErrorTexts("movie");
    window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
    measureErrorTexts("series");
    window->setRoot(app->makePersonDetail(test::World::firstPersonId));
    measureErrorTexts("person");
    window->setRoot(nullptr);
  }
  world->restore("tmdb");

  // Every source fails: Play says so beside itself, on a panel over the backdrop.
  for (const char* source : {"webshare", "fastshare", "hellspy"}) world->fail(source, test::World::Fault::serverError);
  keychain->deleteItem(sosac::SosacService::usernameKey, accounts::KeychainStorageType::iCloud);
  makeApp();
  for (const auto style : styles) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);
    showPage(app->makeMovieDetail(test::World::firstMovieId), ui::Role::card);
    const auto playFocused = [&] {
      const auto e = focusedElement();
      return e && (e->id == "play" || e->id.ends_with("/play"));
    };
    for (int i = 0; i < 4 && !playFocused(); ++i) press(ui::RemoteKey::up);
    ASSERT_TRUE(playFocused());
    press(ui::RemoteKey::select);
    measureErrorTexts("play");
    window->setRoot(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FocusSignsScreenshot,
                         ::testing::Values(Size{1280, 720}, Size{1920, 1080}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace tavek
