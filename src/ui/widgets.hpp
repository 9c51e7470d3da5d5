#pragma once
// Widgets for Screen::body(). Each call draws with Dear ImGui at the layout cursor, moves the
// cursor down (or right after sameLine()), and appends an Element to the frame's semantic list.
// Focus is the layer's own: arrows move it to the nearest focusable in that direction, select
// presses the focused item, a held select (0.5 s) long-presses it.
//
//   class RowScreen : public ui::Screen {
//    public:
//     void body() override {
//       ui::text(title_, ui::TextOptions(ui::TextStyle::title3).weighted(ui::Weight::semibold));
//       ui::lazyRow("movies", int(items_.size()), {288, 162},
//                   [&](int i) { return std::to_string(items_[i].id); },
//                   [&](int i) {
//                     if (ui::cardButton({}, {288, 162}, [&](const ui::ItemContext& c) { drawCard(c, items_[i]); },
//                                        {true, false, ui::Role::card, items_[i].title}))
//                       selected_ = items_[i];
//                   });
//       ui::fullScreenCover<Item>("detail", selected_, [](const Item& m) -> ui::ScreenPtr { ... });
//     }
//   };
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core.hpp"
#include "ui/image.hpp"

namespace tavek::ui {

// ---- layout -------------------------------------------------------------------------------
Vec2 cursor();                 // where the next widget goes (display points)
void setCursor(Vec2 position);
float availableWidth();        // from the cursor to the right edge of the current region
void sameLine(float spacing = 16);
void vspace(float points);
void hspace(float points);
// Fills the current layer behind what follows, to its edges; opaque, its items drawn before lose the focus.
void fillBackground(Color color);
// The title-safe area: a television may cut off what lies outside it. At 1920 x 1080 it leaves
// 80 points at the left and right and 60 at the top and bottom, and it scales with the display.
// Full-screen layers lay their content out inside it; only backgrounds and backdrops go beyond.
Rect safeArea();
Rect safeAreaOf(Vec2 display);
// A horizontal group: widgets inside flow left to right; the cursor ends below the tallest.
void beginHStack(float spacing = 16);
void endHStack();
// Reserves space without drawing.
void spacer(Vec2 size);
// For widgets made in other modules: the rectangle the next item of `size` takes (beside the
// previous one inside an HStack). Draw into it, then endItem() moves the cursor past it, whatever
// the drawing did to the cursor.
Rect beginItem(Vec2 size);
void endItem(const Rect& rect);

// Prefixes the ids of the widgets inside (stable ids are how focus is remembered).
class IdScope {
 public:
  explicit IdScope(std::string_view part);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

// ---- text ---------------------------------------------------------------------------------
struct TextOptions {
  TextOptions() = default;
  TextOptions(TextStyle s) : style(s) {}  // NOLINT: TextOptions{TextStyle::caption} reads well
  TextStyle style = TextStyle::body;
  std::optional<Weight> weight;  // the style's own when empty
  Color color = Color::primary();
  int lineLimit = 0;             // 0 = as many as needed; a cut line ends with "…"
  float width = 0;               // wrap width; 0 = the available width
  Align align = Align::leading;
  float minimumScale = 1.0f;     // may shrink down to this factor to fit the line limit
  float points = 0;              // an exact font size; 0 = the style's own

  TextOptions& weighted(Weight w) { weight = w; return *this; }
  TextOptions& sized(float size) { points = size; return *this; }
  TextOptions& colored(Color c) { color = c; return *this; }
  TextOptions& lines(int limit) { lineLimit = limit; return *this; }
  TextOptions& wrapped(float w) { width = w; return *this; }
  TextOptions& aligned(Align a) { align = a; return *this; }
  TextOptions& shrinking(float factor) { minimumScale = factor; return *this; }
};
// Returns the rectangle the text took.
Rect text(std::string_view content, const TextOptions& options = {});
Vec2 measureText(std::string_view content, TextStyle style, std::optional<Weight> weight = {},
                 float wrapWidth = 0);
// The same for text drawn with these options (their size and weight; wrapped at their width, at
// most their line limit high).
Vec2 measureText(std::string_view content, const TextOptions& options);

// ---- focusable controls -------------------------------------------------------------------
struct ButtonOptions {
  bool enabled = true;
  TextStyle style = TextStyle::headline;
  float minWidth = 0;
  Color background = Color::wash(0.12f);
  Color foreground = Color::primary();
  bool preferredFocus = false;   // focused when the layer has no focus yet
  std::string symbol;            // an icon name shown before the label (drawn for a few known names)
  // The work the button started runs (ItemOptions::busy): it keeps the focus and the arrows move
  // from it, a press does nothing, and a spinner turns in place of its symbol or, without one,
  // beside its label, in room kept as wide on the label's other side. A button given a busy state
  // at all (false while its work is not running) keeps that room while idle: its label sits on
  // its plate's middle as on a button that cannot be busy, and turning busy changes nothing but
  // that room; no text moves or re-wraps.
  std::optional<bool> busy;
};
// True in the frame the button is pressed.
bool button(std::string_view id, std::string_view label, const ButtonOptions& options = {});
// The size button() gives a button of this label and these options (to place it before drawing).
Vec2 buttonSize(std::string_view label, const ButtonOptions& options = {});

// What a custom focusable draws with.
struct ItemContext {
  Rect rect;          // where to draw (already transformed by the card look when drawn in a card)
  bool focused = false;
  bool enabled = true;
  float focusProgress = 0;  // 0..1, animated
  bool busy = false;        // its own task runs (ItemOptions::busy): drawn busy
};
struct ItemOptions {
  bool enabled = true;
  bool preferredFocus = false;
  Role role = Role::button;
  std::string label;  // accessible label for the semantic list
  std::string value{};  // state shown beside the label (a trailing value, a checkmark)
  // The item's own task runs: it keeps the focus and the arrows move from it as ever, but a
  // press does nothing, so a second press out of impatience acts on nothing the viewer did not
  // choose. The item draws its busy look (ItemContext::busy).
  bool busy = false;
};
// A focusable area of the given size with custom drawing; true when pressed.
bool focusable(std::string_view id, Vec2 size, const std::function<void(const ItemContext&)>& draw,
               const ItemOptions& options = {});

// The focus look of a list row (a setting, a stream result, a search hit), the tab bar's: seen
// from three metres, the focused row is the style's focus plate (bright with dark text on the dark
// style, dark with light text on the light one), slightly raised.
struct RowLook {
  Color background;  // `resting` unfocused, the focus plate focused
  Color primary;     // the row's main text
  Color secondary;   // its second line
  float lift = 0;    // points the plate grows on each side
};
RowLook rowLook(float focusProgress, Color resting = Color::clear());
// Draws the row's plate and shadow in its look; the row draws its texts in the returned colours.
RowLook drawRowBackground(Rect rect, float focusProgress, Color resting = Color::clear(), float rounding = 14);

// The last focusable item: was it long-pressed this frame, does it have the focus?
bool lastItemLongPressed();
bool lastItemFocused();
Rect lastItemRect();

// Focus by id (relative ids are resolved in the current id scope); takes effect next frame.
void requestFocus(std::string_view id);
// The full id the layer's focus is on ("" for none), and whether that is the given item.
std::string focusedId();
bool isFocused(std::string_view id);
std::string fullId(std::string_view id);

// A text field; select starts editing (a keyboard types into it), select or back ends it.
struct FieldOptions {
  bool secure = false;
  float width = 900;
  bool enabled = true;
  bool preferredFocus = false;
  // The work of the field's form runs (a sign-in with what was typed): the field keeps the focus
  // and the arrows move from it, but a press opens no edit and typing changes nothing.
  bool busy = false;
};
// True in the frame an edit ends with select (the field was submitted; back is no submit).
bool textField(std::string_view id, std::string_view placeholder, std::string& text,
               const FieldOptions& options = {});

// ---- progress -----------------------------------------------------------------------------
void spinner(std::string_view label = {}, float size = 48, std::optional<Color> color = {});
// The spinner's turning dots alone, inside `rect`, where a control draws it (no place taken).
void spinnerAt(Rect rect, Color color);
void progressBar(float fraction, float width = 600, std::string_view label = {});

// ---- scrolling ----------------------------------------------------------------------------
enum class Axis { horizontal, vertical };
// A clipped region that scrolls so the focused item inside stays fully visible (with a margin).
// size: 0 in a dimension means the available space.
void beginScroll(std::string_view id, Axis axis, Vec2 size = {}, float margin = 60);
void endScroll();

// A lazily drawn horizontal row of equal cells. key(i) names cell i (its focus id is
// "<row id>/<key>"); draw(i, rect) runs only for cells near the visible part.
struct LazyOptions {
  float spacing = 40;
  float margin = 60;             // focus keeps this much room around the focused cell
  float padding = 30;            // room for the focused card's growth above and below
  std::optional<float> rowSpacing = std::nullopt;  // a grid's room between rows; none: `spacing`
};
void lazyRow(std::string_view id, int count, Vec2 cellSize,
             const std::function<std::string(int)>& key,
             const std::function<void(int)>& draw, const LazyOptions& options = {});
// A lazily drawn grid of equal cells, `columns` wide, inside the current (vertical) scroll.
void lazyGrid(std::string_view id, int count, int columns, Vec2 cellSize,
              const std::function<std::string(int)>& key,
              const std::function<void(int)>& draw, const LazyOptions& options = {});
// Inside a lazy cell: the cell's key-based id, so the card in it needs no id of its own.
std::string currentCellId();

// ---- images -------------------------------------------------------------------------------
enum class ImagePhase { empty, loading, success, failure };
enum class ContentMode { fill, fit };
// Draws the picture at `url` into `rect`-sized space when loaded; otherwise draws nothing and
// returns the phase so that the caller draws its placeholder or loading tile.
ImagePhase asyncImage(std::string_view url, Vec2 size, ContentMode mode = ContentMode::fill,
                      float cornerRadius = 0);
// The same, at an explicit rectangle (used inside cards).
ImagePhase asyncImageAt(std::string_view url, Rect rect, ContentMode mode = ContentMode::fill,
                        float cornerRadius = 0);
// The phase of the picture at `url` as drawn at `rect`, starting its load when new; draws nothing.
// For views that choose what to draw by phase (keeping an old picture while a new one loads).
ImagePhase imagePhase(std::string_view url, Rect rect);
// A loaded picture: its own size in pixels, and whether it came from a cache (memory, disk, the
// bundle) rather than the network. None while it loads, after a failure, and for an address never
// drawn (asking starts no load).
struct LoadedImage {
  Vec2 pixelSize;
  bool fromCache = false;
};
std::optional<LoadedImage> loadedImage(std::string_view url);
// A bundled image from resources/images/<name>.png; false when there is none of that name.
// With a tint the picture is drawn as a template: its white parts take the tint's colour.
bool bundledImage(std::string_view name, Rect rect, std::optional<Color> tint = {});
// A picture made by the program (a QR code, a chart) drawn from its pixels, scaled to fit `size`
// without smoothing. Meant for pictures of few colours: runs of equal pixels are drawn as
// rectangles, so no texture is needed.
void pixelImage(std::string_view label, const DecodedImage& image, Vec2 size);
// Makes pixels made in code (a QR code, say) drawable by asyncImage() under `key`; replaces
// what was there under that key.
void provideImage(std::string_view key, const DecodedImage& image);

// ---- drawing helpers (no layout, no semantic entry) ---------------------------------------
// Records what the drawing helpers drew (a placeholder picture, say) in the frame's semantic list,
// for tests to find.
void describe(Role role, std::string_view label, std::string_view value, Rect rect);
void drawRect(Rect rect, Color color, float rounding = 0);
void drawRectOutline(Rect rect, Color color, float rounding = 0, float thickness = 2);
// A soft shadow: a few translucent rounded rectangles growing outwards.
void drawShadow(Rect rect, float radius, Vec2 offset, Color color, float rounding = 8);
// A soft light round the rounded `rect`, fading from `color` at its edge to nothing `radius`
// further out; nothing is drawn over the rect but its edge (a translucent tile on it stays as
// it is). A black shadow does not show on the dark background: a focused item there glows.
void drawGlow(Rect rect, float radius, Color color, float rounding = 8);
void drawText(Vec2 position, std::string_view content, TextStyle style, Color color,
              std::optional<Weight> weight = {});
void drawSymbol(std::string_view symbol, Rect rect, Color color);
void drawVerticalGradient(Rect rect, Color top, Color bottom);
// What `draw` draws comes out scaled by `scale` about `centre` (a focused card grows so); the
// layout and the semantic list keep the unscaled rectangles.
void drawScaled(Vec2 centre, float scale, const std::function<void()>& draw);
// What `draw` draws comes out with its opacity multiplied by `opacity` (0 … 1): a fade.
void drawFaded(float opacity, const std::function<void()>& draw);
void pushClip(Rect rect);
void popClip();

// ---- screens, navigation, presentation ----------------------------------------------------
// Draws a child screen here (appear/disappear follow whether it is drawn).
void embed(const ScreenPtr& screen);
// Pushes onto the nearest enclosing NavigationStack; Back pops it.
void push(ScreenPtr screen);
// Dismisses the layer (cover, sheet, alert) that holds the screen being drawn, or pops it
// when it was pushed.
void dismiss();

// Animations: an eased value heading to `target`; the loop keeps drawing while it moves.
float animate(std::string_view key, float target, float durationSeconds);
// State a view keeps between frames under `key` (resolved in the current id scope), for views
// drawn by a function rather than owned by a screen. Empty when new; forgotten after two frames
// in which nobody asked for it.
std::any& viewState(std::string_view key);
// Asks for one more frame: what this frame changed (a model updated while drawing) shows in the
// next. It is not a way to keep drawing: something that moves asks for its next step only (the
// spinner wakes the loop at its next step, scheduleFrame() at a moment, animate() while it runs).
void requestAnimationFrame();
// Asks for the next step of something that moves on its own (a fade). Unlike requestAnimationFrame(),
// it changes nothing that input acts on: keys that wait for a change to be drawn do not wait for it.
void continueAnimation();
// Draws a frame `seconds` from now even when nothing else happens (a message that goes away
// after three seconds), without drawing in between.
void scheduleFrame(double seconds);
// True the first frame `key` is asked about after a frame in which it was not: "this card has
// come into view" for loading more as a list is scrolled.
bool appeared(std::string_view key);
// The refresh action of a view that can reload: runs `action` in the frame after the refresh key
// was pressed, when the view is drawn on the top layer (the first such view takes the press).
// A remote has no pull gesture; this is its stand-in. True when the action ran.
bool refreshable(const std::function<void()>& action);
// Seconds on the runtime's clock.
double now();

}  // namespace tavek::ui
