#include "ui/core.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tavek::ui {

namespace {
InterfaceStyle initialStyle() {
  const char* env = std::getenv("TAVEK_INTERFACE_STYLE");
  return env && std::strcmp(env, "light") == 0 ? InterfaceStyle::light : InterfaceStyle::dark;
}
std::atomic<InterfaceStyle>& styleSlot() {
  static std::atomic<InterfaceStyle> style{initialStyle()};
  return style;
}
}  // namespace

InterfaceStyle interfaceStyle() { return styleSlot().load(); }
void setInterfaceStyle(InterfaceStyle style) { styleSlot().store(style); }

std::uint32_t Color::packed() const {
  auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return IM_COL32(channel(r), channel(g), channel(b), channel(a));
}

Color Color::primary() {
  return interfaceStyle() == InterfaceStyle::dark ? Color{0.95f, 0.95f, 0.97f, 1} : Color{0.07f, 0.07f, 0.08f, 1};
}
// The light style's second ink is dark enough to read at 4.5:1 on a resting control's wash
// (a field's placeholder, a row's second line), not only on the bare page.
Color Color::secondary() {
  return interfaceStyle() == InterfaceStyle::dark ? Color{0.62f, 0.62f, 0.66f, 1} : Color{0.33f, 0.33f, 0.37f, 1};
}

namespace {
bool dark() { return interfaceStyle() == InterfaceStyle::dark; }
}  // namespace

Color Color::background() { return dark() ? Color{0.07f, 0.07f, 0.09f, 1} : Color{0.94f, 0.94f, 0.96f, 1}; }
Color Color::panel() { return dark() ? Color{0.14f, 0.14f, 0.16f, 1} : Color{1, 1, 1, 1}; }
Color Color::wash(float alpha) { return (dark() ? white() : black()).withAlpha(alpha); }
Color Color::scrim(float alpha) { return (dark() ? black() : background()).withAlpha(alpha); }
Color Color::focusPlate() { return dark() ? white() : Color{0.1f, 0.1f, 0.12f, 1}; }
Color Color::onFocusPlate() { return dark() ? Color{0.08f, 0.08f, 0.1f, 1} : Color{0.97f, 0.97f, 0.98f, 1}; }
Color Color::onFocusPlateSecondary() { return dark() ? Color{0.3f, 0.3f, 0.33f, 1} : Color{0.72f, 0.72f, 0.76f, 1}; }
// A glyph's core reaches only about four fifths of its ink at 720p, so the secondary ink, 4.7:1 on
// a resting field over the page, read at 3.4 to 4.4 there, and 3.0 on an alert's field over the
// dark panel. At 1024x576, where glyphs are thinnest, a core reaches only about seven tenths: the
// light style's earlier 0.2 read at 4.09 there ("Heslo"), and the dark style's 0.82 at 4.27 on a
// field over the panel, whose wash is lighter than over the page. Over the dark page 0.82 still
// reads at 5.08, and a lighter ink there would come within a fifth of typed text ("User name"
// 5.64 against "viewer" 7.16), so only a field over a panel takes the lighter one. The light ink
// is as dark as it can be while typed text reads more than 1.2 times as strong.
Color Color::onRestingFieldPlaceholder(bool overPanel) {
  if (!dark()) return {0.15f, 0.15f, 0.19f, 1};
  return overPanel ? Color{0.86f, 0.86f, 0.9f, 1} : Color{0.82f, 0.82f, 0.86f, 1};
}
// The plate's second ink read at 3.93:1 by its glyphs' core at 1024x576 on the dark style's white
// plate; the light style's reads at 5.07 there.
Color Color::onFocusedFieldPlaceholder() { return dark() ? Color{0.22f, 0.22f, 0.25f, 1} : onFocusPlateSecondary(); }
Color Color::editingField() { return {1, 1, 1, 0.95f}; }
Color Color::onEditingField() { return {0.05f, 0.05f, 0.06f, 1}; }
// ImGui's own hint grey read at 3.6:1 on the paper over the dark page, and lighter ones by their
// glyphs' core: 0.36 at 3.9 at 720p, 0.28 at 4.49 at 1024x576.
Color Color::onEditingFieldPlaceholder() { return {0.25f, 0.25f, 0.29f, 1}; }
// A deeper blue than the accent: white on the accent reads at only 3.6:1. Deep enough for white
// ink, yet light enough to stand 3:1 from the dark style's panel, which a disabled button shows.
Color Color::buttonPlate() { return {0.0f, 0.44f, 0.88f, 1}; }
Color Color::warningSign() { return dark() ? Color{1.0f, 0.62f, 0.04f, 1} : Color{0.7f, 0.36f, 0.0f, 1}; }
// Lighter than the alert red on the dark style and darker on the light one: 4.5:1 or more on the
// background, the panel and a resting control's wash on the background (the light style's
// earlier red read at only 4.2:1 on that wash).
Color Color::errorText() { return dark() ? Color{1.0f, 0.45f, 0.42f, 1} : Color{0.66f, 0.06f, 0.05f, 1}; }

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

float pointSize(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle: return 64;
    case TextStyle::title: return 52;
    case TextStyle::title2: return 44;
    case TextStyle::title3: return 36;
    case TextStyle::headline: return 30;
    case TextStyle::body: return 30;
    case TextStyle::callout: return 28;
    case TextStyle::subheadline: return 26;
    case TextStyle::footnote: return 24;
    case TextStyle::caption: return 23;
    case TextStyle::caption2: return 21;
  }
  return 30;
}

Weight defaultWeight(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle:
    case TextStyle::title:
    case TextStyle::title2:
      return Weight::bold;
    case TextStyle::headline:
      return Weight::semibold;
    default:
      return Weight::regular;
  }
}

std::string_view roleName(Role role) {
  switch (role) {
    case Role::text: return "text";
    case Role::button: return "button";
    case Role::card: return "card";
    case Role::field: return "field";
    case Role::secureField: return "secureField";
    case Role::image: return "image";
    case Role::row: return "row";
    case Role::grid: return "grid";
    case Role::scroll: return "scroll";
    case Role::tab: return "tab";
    case Role::alert: return "alert";
    case Role::sheet: return "sheet";
    case Role::cover: return "cover";
    case Role::dialog: return "dialog";
    case Role::menuItem: return "menuItem";
    case Role::spinner: return "spinner";
    case Role::progress: return "progress";
    case Role::title: return "title";
    case Role::screen: return "screen";
  }
  return "?";
}

platform::console::Words layerKindName(LayerKind kind) {
  switch (kind) {
    case LayerKind::root: return "root";
    case LayerKind::cover: return "cover";
    case LayerKind::sheet: return "sheet";
    case LayerKind::alert: return "alert";
    case LayerKind::dialog: return "dialog";
  }
  return "?";
}

FunctionScreen::FunctionScreen(std::string title, std::function<void()> body)
    : title_(std::move(title)), body_(std::move(body)) {}

void FunctionScreen::body() {
  if (body_) body_();
}

}  // namespace tavek::ui
