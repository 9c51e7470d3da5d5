#pragma once
// The vocabulary every screen is written in: geometry, colours, text styles, the semantic list
// that each frame leaves behind, and the Screen base class.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace tavek::ui {

// Layout is done in points of a 1920 x 1080 display; the window scales that to its pixels.
inline constexpr float kDisplayWidth = 1920.0f;
inline constexpr float kDisplayHeight = 1080.0f;

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  Vec2 centre() const { return {x + w / 2, y + h / 2}; }
  bool contains(Vec2 p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  bool intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  Rect inset(float d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Straight (not premultiplied) RGBA on the 0..1 scale.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
  std::uint32_t packed() const;  // ImGui's ABGR packing
  friend bool operator==(const Color&, const Color&) = default;

  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  // Text colours follow the interface style.
  static Color primary();
  static Color secondary();
  // The rest of the style's colours, so that no screen mixes the two styles:
  // - the background of a screen (and of the window behind it);
  static Color background();
  // - an opaque panel on it (a sheet, an alert, the plate under a line over a picture);
  static Color panel();
  // - the neutral wash that marks a resting control or a group on the background (white on the
  //   dark style, black on the light one), at `alpha`;
  static Color wash(float alpha);
  // - the shade laid over a picture so that the style's text reads on it (black on the dark
  //   style, the background on the light one), at `alpha`;
  static Color scrim(float alpha);
  // - the focus plate, the strongest sign on the screen: what a focused control turns into
  //   (white on the dark style, near-black on the light one), and the ink of texts on it;
  static Color focusPlate();
  static Color onFocusPlate();
  static Color onFocusPlateSecondary();
  // - a text field's placeholder, often the field's only label: 4.5:1 or more by its glyphs'
  //   core from 1024x576 up, a step weaker than the ink typed text has there; at rest on a resting
  //   control's wash, over the background or over a panel (an alert's field), and focused on the
  //   focus plate;
  static Color onRestingFieldPlaceholder(bool overPanel = false);
  static Color onFocusedFieldPlaceholder();
  // - a text field being edited: a sheet of paper in either style, the ink typed on it and its
  //   placeholder's ink (4.5:1 or more by its glyphs' core on the paper, a step weaker than what
  //   is typed);
  static Color editingField();
  static Color onEditingField();
  static Color onEditingFieldPlaceholder();
  // - an error line's ink, 4.5:1 or more on the background, a panel and a resting control's wash.
  static Color errorText();
  // - the plate of a resting filled button (white ink on it reads at 4.5:1 or more), and how far
  //   a disabled one's panel stands from it;
  static Color buttonPlate();
  // - a sign of a state the viewer should mind (a history kept on this device only, a store
  //   nearly full), 3:1 or more on the background and on a resting control's wash;
  static Color warningSign();
  static Color red() { return {1.0f, 0.27f, 0.23f, 1}; }
  static Color blue() { return {0.04f, 0.52f, 1.0f, 1}; }
  static Color gray() { return {0.56f, 0.56f, 0.58f, 1}; }
  static Color yellow() { return {1.0f, 0.84f, 0.04f, 1}; }
  static Color accent() { return blue(); }
};

// From `a` (t = 0) to `b` (t = 1), every channel alike: a look part way through its animation.
Color mix(Color a, Color b, float t);

// The interface style; the television look is dark unless TAVEK_INTERFACE_STYLE=light.
enum class InterfaceStyle { dark, light };
InterfaceStyle interfaceStyle();
void setInterfaceStyle(InterfaceStyle style);

// Text styles sized for a television three metres away.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };
enum class Weight { light, regular, medium, semibold, bold };
enum class Align { leading, centre, trailing };

// Point size and default weight of a text style.
float pointSize(TextStyle style);
Weight defaultWeight(TextStyle style);

// What a widget was, for tests (and one day a screen reader).
enum class Role {
  text, button, card, field, secureField, image, row, grid, scroll, tab, alert, sheet, cover,
  dialog, menuItem, spinner, progress, title, screen
};
std::string_view roleName(Role role);

struct Element {
  Role role = Role::text;
  std::string id;     // stable within its layer ("" for plain texts)
  std::string label;  // the text shown, or the accessible name
  std::string value;  // extra state: image phase, progress, symbol, field text (never a secure one)
  Rect rect;
  bool enabled = true;
  bool focused = false;
  bool focusable = false;
  int layer = 0;      // index into the presented layers, 0 = root
  bool busy = false;  // a focusable whose own task runs: it may hold the focus, a press does nothing
};

enum class LayerKind { root, cover, sheet, alert, dialog };
platform::console::Words layerKindName(LayerKind kind);

struct LayerInfo {
  LayerKind kind = LayerKind::root;
  std::string id;
  std::string title;   // the title of the screen on top of the layer (or the alert's title)
  std::string focusedId;
};

// A control in the bar of an enclosing navigation stack: a symbol in a colour, with a label for
// the semantic list (the bar shows no text for it).
struct BarItem {
  std::string id;
  std::string symbol;
  Color color = Color::accent();
  std::string label;
  std::function<void()> action;
};

// A screen draws its current state every frame with the ui:: widgets. Screens are shared_ptr-owned;
// the layer that shows one keeps it alive.
class Screen : public std::enable_shared_from_this<Screen> {
 public:
  virtual ~Screen() = default;
  virtual void body() = 0;
  // Title shown by an enclosing navigation stack; empty shows none.
  virtual std::string title() const { return {}; }
  // Controls an enclosing navigation stack shows at the leading edge of its bar, before the title.
  virtual std::vector<BarItem> leadingBarItems() { return {}; }
  // The first frame the screen is drawn after not being drawn, and the first frame it is not.
  virtual void onAppear() {}
  virtual void onDisappear() {}
  // Back pressed while this screen is on top; true when the screen dealt with it itself.
  virtual bool handleBack() { return false; }
};
using ScreenPtr = std::shared_ptr<Screen>;

// A screen made of a function, for placeholders and tests.
class FunctionScreen : public Screen {
 public:
  FunctionScreen(std::string title, std::function<void()> body);
  void body() override;
  std::string title() const override { return title_; }
 private:
  std::string title_;
  std::function<void()> body_;
};

}  // namespace tavek::ui
