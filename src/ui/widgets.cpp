#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::ui {

namespace {

constexpr float kPi = 3.14159265f;

float ease(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
}

bool isBold(Weight weight) { return weight == Weight::semibold || weight == Weight::bold; }

ImDrawList* drawList() { return ImGui::GetWindowDrawList(); }

// Before an item: lays it out beside the previous one inside an HStack.
Vec2 placeItem() {
  auto& r = rt();
  if (!r.hstacks.empty()) {
    auto& h = r.hstacks.back();
    if (!h.first) ImGui::SameLine(0, h.spacing);
    h.first = false;
  }
  return fromIm(ImGui::GetCursorScreenPos());
}

void finishItem(Vec2 position, Vec2 size) {
  ImGui::SetCursorScreenPos(toIm(position));
  ImGui::Dummy(ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f)));
}

void setLastItem(const std::string& id, const Rect& rect, bool focused, bool longPressed) {
  auto& r = rt();
  r.lastItemId = id;
  r.lastItemRect = rect;
  r.lastItemFocused = focused;
  r.lastItemLongPressed = longPressed;
}

// Something a scroll area shows whole or not at all (see ScrollFrame::lines).
void noteLines(const Rect& rect, float pitch) {
  auto& r = rt();
  if (!r.scrolls.empty()) r.scrolls.back().lines.push_back({rect.y, rect.bottom(), pitch});
}

// Records a focusable item (button, card, field) in the frame's list and makes it the last item.
void recordFocusable(Element element, bool longPressed) {
  element.focusable = true;
  // A row or a control is one piece; a card may show in part (its row scrolls to it).
  if (element.role != Role::card) noteLines(element.rect, 0);
  setLastItem(element.id, element.rect, element.focused, longPressed);
  rt().record(std::move(element));
}

struct Line {
  std::string text;
  float width = 0;
};

bool fontHas(ImFont* font, UChar32 c) { return c <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(c)); }

}  // namespace

std::string_view drawableText(std::string_view content, ImFont* font, std::string& storage) {
  if (!platform::mayNeedNFC(content)) return content;
  const std::string composed = platform::toNFC(content);
  // A mark or joiner that stays apart after composing and that the font lacks would draw one
  // more replacement glyph for the same letter: the letter is drawn (or replaced) once.
  storage.clear();
  storage.reserve(composed.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(composed.data());
  const auto length = static_cast<std::int32_t>(composed.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && !fontHas(font, c)) {
      const auto type = u_charType(c);
      const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
      if ((mark && start > 0) || type == U_FORMAT_CHAR) continue;
    }
    storage.append(composed, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return storage;
}

namespace {

std::size_t utf8Back(const std::string& s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

const char* utf8Next(const char* p, const char* end) {
  ++p;
  while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return p;
}

// Where the glyphs start below the top of their line: the font's ascent and descent centred in
// the line's 1.2 ems, so that accents and descenders stay inside the line's box (a clip at the
// box's edge cuts nothing).
float glyphOffset(const ImFont* font, float size) {
  const float extent = (font->Ascent - font->Descent) / font->FontSize;
  return size * std::max(0.0f, (1.2f - extent) / 2);
}

float widthOf(ImFont* font, float size, std::string_view s) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

// Wraps into lines; a text over the line limit ends its last line with "…".
std::vector<Line> layoutLines(ImFont* font, float size, std::string_view content, float wrap, int lineLimit,
                              bool* truncated) {
  std::string drawable;
  content = drawableText(content, font, drawable);
  std::vector<Line> lines;
  const float scale = size / font->FontSize;
  *truncated = false;
  std::size_t start = 0;
  bool more = false;
  while (start <= content.size()) {
    std::size_t nl = content.find('\n', start);
    std::string_view paragraph = content.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const char* p = paragraph.data();
    const char* end = p + paragraph.size();
    if (p == end) lines.push_back({});
    while (p < end) {
      const char* cut = font->CalcWordWrapPositionA(scale, p, end, wrap);
      if (cut <= p) cut = utf8Next(p, end);
      std::string_view piece(p, static_cast<std::size_t>(cut - p));
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      lines.push_back({std::string(piece), widthOf(font, size, piece)});
      p = cut;
      while (p < end && *p == ' ') ++p;
      if (lineLimit > 0 && static_cast<int>(lines.size()) > lineLimit) break;
    }
    if (lineLimit > 0 && static_cast<int>(lines.size()) > lineLimit) {
      more = true;
      break;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (more) {
    lines.resize(static_cast<std::size_t>(lineLimit));
    *truncated = true;
    std::string& last = lines.back().text;
    const std::string ellipsis = "\xE2\x80\xA6";
    while (!last.empty() && widthOf(font, size, last + ellipsis) > wrap) last.erase(utf8Back(last));
    while (!last.empty() && last.back() == ' ') last.pop_back();
    last += ellipsis;
    lines.back().width = widthOf(font, size, last);
  }
  return lines;
}

}  // namespace

// ---- layout ---------------------------------------------------------------------------------

Vec2 cursor() { return fromIm(ImGui::GetCursorScreenPos()); }
void setCursor(Vec2 position) { ImGui::SetCursorScreenPos(toIm(position)); }

float availableWidth() {
  auto& r = rt();
  const Rect region = r.regions.empty() ? Rect{0, 0, r.display.x, r.display.y} : r.regions.back();
  return std::max(1.0f, region.right() - cursor().x);
}

void sameLine(float spacing) { ImGui::SameLine(0, spacing); }

void vspace(float points) {
  const Vec2 p = cursor();
  ImGui::Dummy(ImVec2(0, points));
  (void)p;
}

void hspace(float points) {
  placeItem();
  ImGui::Dummy(ImVec2(points, 0));
}

void spacer(Vec2 size) {
  const Vec2 p = placeItem();
  finishItem(p, size);
}

Rect beginItem(Vec2 size) {
  const Vec2 p = placeItem();
  return {p.x, p.y, size.x, size.y};
}

void endItem(const Rect& rect) { finishItem({rect.x, rect.y}, {rect.w, rect.h}); }

Rect safeAreaOf(Vec2 display) {
  const float x = display.x * (80.0f / kDisplayWidth);
  const float y = display.y * (60.0f / kDisplayHeight);
  return {x, y, display.x - 2 * x, display.y - 2 * y};
}

Rect safeArea() { return safeAreaOf(rt().display); }

void fillBackground(Color color) {
  auto& r = rt();
  const Rect region = r.layerBounds.w > 0 ? r.layerBounds : Rect{0, 0, r.display.x, r.display.y};
  drawList()->AddRectFilled(ImVec2(region.x, region.y), ImVec2(region.right(), region.bottom()), color.packed());
  if (color.a >= 1) {
    ImDrawList* list = drawList();
    const ImVec2 clipMin = list->GetClipRectMin(), clipMax = list->GetClipRectMax();
    const float left = std::max(region.x, clipMin.x), top = std::max(region.y, clipMin.y);
    const float right = std::min(region.right(), clipMax.x), bottom = std::min(region.bottom(), clipMax.y);
    if (right > left && bottom > top) r.coverDrawnItems({left, top, right - left, bottom - top});
  }
}

void beginHStack(float spacing) {
  placeItem();
  ImGui::BeginGroup();
  rt().hstacks.push_back({spacing, true});
}

void endHStack() {
  rt().hstacks.pop_back();
  ImGui::EndGroup();
}

IdScope::IdScope(std::string_view part) { rt().idScope.emplace_back(part); }
IdScope::~IdScope() { rt().idScope.pop_back(); }

// ---- text -------------------------------------------------------------------------------------

namespace {

float sizeOf(const TextOptions& options) { return options.points > 0 ? options.points : pointSize(options.style); }

Vec2 measureSized(std::string_view content, float size, bool bold, float wrapWidth, int lineLimit = 0) {
  const FontFace& f = rt().face(size, bold);
  bool truncated = false;
  auto lines = layoutLines(f.font, size, content, wrapWidth > 0 ? wrapWidth : FLT_MAX, lineLimit, &truncated);
  float w = 0;
  for (const auto& line : lines) w = std::max(w, line.width);
  return {w, static_cast<float>(lines.size()) * size * 1.2f};
}

}  // namespace

Vec2 measureText(std::string_view content, TextStyle style, std::optional<Weight> weight, float wrapWidth) {
  return measureSized(content, pointSize(style), isBold(weight.value_or(defaultWeight(style))), wrapWidth);
}

Vec2 measureText(std::string_view content, const TextOptions& options) {
  return measureSized(content, sizeOf(options), isBold(options.weight.value_or(defaultWeight(options.style))),
                      options.width, options.lineLimit);
}

Rect text(std::string_view content, const TextOptions& options) {
  auto& r = rt();
  const Vec2 pos = placeItem();
  const bool bold = isBold(options.weight.value_or(defaultWeight(options.style)));
  const float fullSize = sizeOf(options);
  float size = fullSize;
  const FontFace& f = r.face(size, bold);
  const float wrap = options.width > 0 ? options.width : availableWidth();
  bool truncated = false;
  auto lines = layoutLines(f.font, size, content, wrap, options.lineLimit, &truncated);
  // Shrinking to fit, when allowed, comes before cutting.
  for (float s = 0.95f; truncated && s >= options.minimumScale - 1e-3f; s -= 0.05f) {
    auto smaller = layoutLines(f.font, fullSize * s, content, wrap, options.lineLimit, &truncated);
    size = fullSize * s;
    lines = std::move(smaller);
  }
  const float lineHeight = size * 1.2f;
  float blockWidth = 0;
  for (const auto& line : lines) blockWidth = std::max(blockWidth, line.width);
  if (options.width > 0 || options.align != Align::leading) blockWidth = std::max(blockWidth, options.width > 0 ? options.width : wrap);
  float y = pos.y;
  std::string shown;
  for (const auto& line : lines) {
    float x = pos.x;
    if (options.align == Align::centre) x += (blockWidth - line.width) / 2;
    if (options.align == Align::trailing) x += blockWidth - line.width;
    drawList()->AddText(f.font, size, ImVec2(std::round(x), std::round(y + glyphOffset(f.font, size))),
                        options.color.packed(), line.text.c_str(), line.text.c_str() + line.text.size());
    if (!shown.empty()) shown += '\n';
    shown += line.text;
    y += lineHeight;
  }
  const Rect rect{pos.x, pos.y, blockWidth, lineHeight * static_cast<float>(lines.size())};
  noteLines(rect, lineHeight);
  Element e;
  e.role = Role::text;
  e.label = std::string(content);
  if (truncated) e.value = shown;
  e.rect = rect;
  r.record(std::move(e));
  finishItem(pos, {rect.w, rect.h});
  return rect;
}

void drawText(Vec2 position, std::string_view content, TextStyle style, Color color, std::optional<Weight> weight) {
  auto& r = rt();
  const float size = pointSize(style);
  const FontFace& f = r.face(size, isBold(weight.value_or(defaultWeight(style))));
  std::string drawable;
  content = drawableText(content, f.font, drawable);
  drawList()->AddText(f.font, size, ImVec2(std::round(position.x), std::round(position.y + glyphOffset(f.font, size))),
                      color.packed(), content.data(), content.data() + content.size());
}

// ---- focusable controls -------------------------------------------------------------------

namespace {

// Where a button puts its label and its symbol (or its spinner), the same idle and busy.
struct ButtonLayout {
  Vec2 size;
  Vec2 textSize;
  float icon = 0;         // the symbol's (or spinner's) side; 0: none
  float gap = 0;          // between it and the label
  bool iconBeside = false;  // in the room beside a centred label rather than a part of the content
};

ButtonLayout layOutButton(std::string_view label, const ButtonOptions& options) {
  constexpr float padding = 40;
  ButtonLayout b;
  b.textSize = measureText(label, options.style);
  // A symbol stands before the label, as a part of the content centred on the plate.
  const bool mark = !options.symbol.empty() || options.busy.has_value();
  b.icon = mark ? pointSize(options.style) * 1.1f : 0;
  b.gap = (mark && !label.empty()) ? 14 : 0;
  // The spinner of a button that can be busy (and has no symbol) turns beside its label, in room
  // as wide on the label's other side: idle, the label sits on the plate's middle as it did
  // before the button could be busy, in every language. A minimum width may already leave that
  // room; where it does not, the plate grows on both sides.
  b.iconBeside = mark && options.symbol.empty();
  const float content = b.iconBeside ? b.textSize.x + 2 * (b.icon + b.gap) + padding : b.textSize.x + b.icon + b.gap + 2 * padding;
  b.size = {std::max(options.minWidth, content), std::max(b.textSize.y, b.icon) + 36};
  return b;
}

}  // namespace

Vec2 buttonSize(std::string_view label, const ButtonOptions& options) { return layOutButton(label, options).size; }

bool button(std::string_view id, std::string_view label, const ButtonOptions& options) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  const Vec2 pos = placeItem();
  const ButtonLayout layout = layOutButton(label, options);
  const Vec2 textSize = layout.textSize;
  const float icon = layout.icon, gap = layout.gap;
  const bool busy = options.busy.value_or(false);
  const float w = layout.size.x, h = layout.size.y;
  const Rect rect{pos.x, pos.y, w, h};
  const bool focused = r.registerFocusable(full, rect, options.enabled, options.preferredFocus);
  const float p = animate("/" + full + "#focus", focused ? 1.0f : 0.0f, 0.15f);
  const float grow = 1 + 0.06f * p;
  const Rect drawn{rect.centre().x - w * grow / 2, rect.centre().y - h * grow / 2, w * grow, h * grow};
  const float alpha = options.enabled ? 1.0f : 0.4f;
  if (p > 0.01f) drawShadow(drawn, 14 * p, {0, 8 * p}, Color::black().withAlpha(0.35f * p), 14);
  // Busy, it rests on the plain panel with the secondary ink, as a busy Play does.
  Color background = mix(busy ? Color::panel() : options.background, Color::focusPlate(), p);
  Color foreground = mix(busy ? Color::secondary() : options.foreground, Color::onFocusPlate(), p);
  background.a *= alpha;
  foreground.a *= alpha;
  drawRect(drawn, background, 14);
  const float textX = drawn.centre().x - (layout.iconBeside ? textSize.x : textSize.x + icon + gap) / 2;
  if (icon > 0) {
    const float markX = layout.iconBeside ? textX - gap - icon : textX;
    const Rect mark{markX, drawn.centre().y - icon / 2, icon, icon};
    if (busy) {
      spinnerAt(mark, foreground);
    } else {
      drawSymbol(options.symbol, mark, foreground);
    }
  }
  const float x = layout.iconBeside || icon <= 0 ? textX : textX + icon + gap;
  drawText({x, drawn.centre().y - textSize.y / 2}, label, options.style, foreground);
  // A busy button takes its presses and drops them, as a busy item does.
  const bool pressed = options.enabled && r.consumeActivation(full) && !busy;
  const bool longPressed = options.enabled && r.consumeLongPress(full) && !busy;
  Element element{Role::button, full, std::string(label), options.symbol, rect, options.enabled && !busy, focused};
  element.busy = busy;
  recordFocusable(std::move(element), longPressed);
  finishItem(pos, {w, h});
  return pressed;
}

bool focusable(std::string_view id, Vec2 size, const std::function<void(const ItemContext&)>& draw,
               const ItemOptions& options) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  const Vec2 pos = placeItem();
  const Rect rect{pos.x, pos.y, size.x, size.y};
  const bool focused = r.registerFocusable(full, rect, options.enabled, options.preferredFocus);
  const float p = animate("/" + full + "#focus", focused ? 1.0f : 0.0f, 0.2f);
  if (draw) draw(ItemContext{rect, focused, options.enabled, p, options.busy});
  // A busy item takes its presses and drops them: none waits for the task's end.
  const bool pressed = options.enabled && r.consumeActivation(full) && !options.busy;
  const bool longPressed = options.enabled && r.consumeLongPress(full) && !options.busy;
  Element element{options.role, full, options.label, options.value, rect, options.enabled && !options.busy, focused};
  element.busy = options.busy;
  recordFocusable(std::move(element), longPressed);
  finishItem(pos, size);
  return pressed;
}

RowLook rowLook(float focusProgress, Color resting) {
  const float p = std::clamp(focusProgress, 0.0f, 1.0f);
  return {mix(resting, Color::focusPlate(), p), mix(Color::primary(), Color::onFocusPlate(), p),
          mix(Color::secondary(), Color::onFocusPlateSecondary(), p), 4 * p};
}

RowLook drawRowBackground(Rect rect, float focusProgress, Color resting, float rounding) {
  const RowLook look = rowLook(focusProgress, resting);
  const float p = std::clamp(focusProgress, 0.0f, 1.0f);
  const Rect plate = rect.inset(-look.lift);
  if (p > 0.01f) drawShadow(plate, 12 * p, {0, 6 * p}, Color::black().withAlpha(0.35f * p), rounding);
  drawRect(plate, look.background, rounding);
  return look;
}

bool lastItemLongPressed() {
  auto& r = rt();
  r.offersLongPress();
  return r.lastItemLongPressed;
}
bool lastItemFocused() { return rt().lastItemFocused; }
Rect lastItemRect() { return rt().lastItemRect; }

void requestFocus(std::string_view id) {
  auto& r = rt();
  r.currentLayer().requestedFocus = r.scoped(id);
  r.wantFrame = true;
}

std::string focusedId() {
  auto& r = rt();
  return r.currentLayer().focusedId;
}

bool isFocused(std::string_view id) {
  auto& r = rt();
  return r.drawingTop && r.currentLayer().focusedId == r.scoped(id);
}

std::string fullId(std::string_view id) { return rt().scoped(id); }

namespace {

// ImGui keeps the state of the last field it edited and takes it up when that field opens again,
// the caret where that edit left it. Over a text the field was given since (a recent search
// chosen) that is no place the viewer chose, and mostly before the whole text. Whether the state
// kept for `id` holds a text other than `text`, read as ImGui reads it when it takes the field up
// (up to a NUL, a character beyond 16 bits as U+FFFD): a text the viewer edited is the same text.
bool editStateHeldOtherText(ImGuiID id, const std::string& text) {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (!state) return false;
  std::vector<ImWchar> now(text.size() + 1);
  const int length = ImTextStrFromUtf8(now.data(), static_cast<int>(now.size()), text.c_str(), nullptr);
  return length != state->CurLenW || !std::equal(now.begin(), now.begin() + length, state->TextW.Data);
}

int putCaretAtEnd(ImGuiInputTextCallbackData* data) {
  data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
  return 0;
}

}  // namespace

bool textField(std::string_view id, std::string_view placeholder, std::string& text, const FieldOptions& options) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  const Vec2 pos = placeItem();
  const FontFace& f = r.face(32, false);
  const float h = f.size + 2 * ImGui::GetStyle().FramePadding.y;
  const Rect rect{pos.x, pos.y, options.width, h};
  const bool focused = r.registerFocusable(full, rect, options.enabled, options.preferredFocus);
  if (r.drawingTop) r.fields.insert(full);
  if (r.drawingTop && options.busy) r.busyFields.insert(full);
  if (options.enabled && r.consumeActivation(full) && !options.busy) r.startEditing = full;
  // A busy field opens no edit, not even for typing on it (Runtime::textInput asks for one), and
  // one under way ends: its keys would change the text that the form's work is using.
  if (r.drawingTop && options.busy && (r.startEditing == full || r.editingField == full)) {
    if (r.editingField == full) ImGui::ClearActiveID();
    r.startEditing.clear();
    r.endEdit();
  }
  if (r.drawingTop && r.startEditing == full) {
    r.startEditing.clear();
    r.editingField = full;
    r.editActive = false;
    r.editStartFrame = r.frameCount;
    ImGui::SetCursorScreenPos(toIm(pos));
    ImGui::SetKeyboardFocusHere();
    r.wantFrame = true;
  }
  const bool editing = r.drawingTop && r.editingField == full;
  bool submitted = false;
  if (editing) {
    ImGui::SetCursorScreenPos(toIm(pos));
    ImGui::PushFont(f.font);
    ImGui::PushItemWidth(options.width);
    ImGui::PushID(full.c_str());
    const auto colour = [](Color c) { return ImVec4(c.r, c.g, c.b, c.a); };
    for (const ImGuiCol part : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
      ImGui::PushStyleColor(part, colour(Color::editingField()));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(Color::onEditingField()));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(Color::onEditingFieldPlaceholder()));
    const std::string before = text;
    // A field opened over a text it was given takes what is typed at its end, as it would after
    // the viewer typed that text (a remote has no End key): the caret goes there as ImGui takes
    // the field, before any key reaches it. A field ImGui starts afresh selects its whole text as
    // it opens, and still does.
    ImGuiInputTextFlags flags = options.secure ? ImGuiInputTextFlags_Password : 0;
    const bool caretToEnd = !r.editActive && editStateHeldOtherText(ImGui::GetID("##field"), text);
    if (caretToEnd) flags |= ImGuiInputTextFlags_CallbackAlways;
    ImGui::InputTextWithHint("##field", std::string(placeholder).c_str(), &text, flags,
                             caretToEnd ? putCaretAtEnd : nullptr);
    // ImGui chose between the placeholder and the text by the text as the frame began, and a
    // control drawn before the field (an alert's Add) read that text too: a frame that changed
    // the text is followed by one more, which shows both as they are now.
    if (text != before) r.wantFrame = true;
    ImGui::PopStyleColor(5);
    const bool active = ImGui::IsItemActive();
    // The paper alone is no focus sign on the light page (nor beside a resting field's wash):
    // the field being edited keeps the focus plate as its frame.
    drawRectOutline(rect.inset(1.5f), Color::focusPlate(), ImGui::GetStyle().FrameRounding, 3);
    ImGui::PopID();
    ImGui::PopItemWidth();
    ImGui::PopFont();
    if (active) {
      r.editActive = true;
    } else if (r.editActive || r.frameCount > r.editStartFrame + 3) {
      submitted = r.editActive;
      r.endEdit();  // Enter (or a lost activation) ended the edit
      r.wantFrame = true;
    } else {
      r.wantFrame = true;  // activation lands next frame
    }
  } else {
    const float p = animate("/" + full + "#focus", focused ? 1.0f : 0.0f, 0.15f);
    drawRect(rect, mix(Color::wash(0.14f), Color::focusPlate(), p), 10);
    // The placeholder reads as a hint, a step weaker than typed text, on the field at rest and on
    // the focus plate alike. An alert's or a sheet's field stands on the layer's panel.
    const LayerKind layer = r.currentLayer().kind;
    const bool overPanel = layer == LayerKind::alert || layer == LayerKind::dialog || layer == LayerKind::sheet;
    const Color ink = text.empty() ? mix(Color::onRestingFieldPlaceholder(overPanel), Color::onFocusedFieldPlaceholder(), p)
                                   : mix(Color::primary(), Color::onFocusPlate(), p);
    std::string shown;
    if (text.empty()) {
      shown = std::string(placeholder);
    } else if (options.secure) {
      for (std::size_t i = 0, n = std::min<std::size_t>(text.size(), 40); i < n; ++i) shown += "\xE2\x80\xA2";
    } else {
      shown = text;
    }
    pushClip(rect.inset(4));
    std::string drawable;
    const std::string_view visible = drawableText(shown, f.font, drawable);
    drawList()->AddText(f.font, f.size, ImVec2(rect.x + 20, rect.y + (h - f.size) / 2),
                        ink.packed(), visible.data(), visible.data() + visible.size());
    popClip();
  }
  const bool longPressed = options.enabled && r.consumeLongPress(full) && !options.busy;
  // A secure field's text never reaches the list that tests and screenshots read.
  Element element{options.secure ? Role::secureField : Role::field, full, std::string(placeholder),
                  options.secure ? std::string() : text, rect, options.enabled && !options.busy, focused};
  element.busy = options.busy;
  recordFocusable(std::move(element), longPressed);
  finishItem(pos, {rect.w, rect.h});
  return submitted;
}

// ---- progress -----------------------------------------------------------------------------

namespace {

// Every step of a spinner is a new frame of the whole screen, which a box without a graphics
// processor draws in software: turning smoothly at the display's rate, a spinner alone would
// keep a good part of a core busy. Six steps a second still read as "working".
constexpr double kSpinnerStepsPerSecond = 6;

// A frame at `when` on the runtime's clock. Views that ask every frame for the same moment (a
// spinner between its steps) add it once.
void wakeAt(double when, std::vector<double>& times) {
  if (std::find(times.begin(), times.end(), when) == times.end()) times.push_back(when);
}
void wakeAt(double when) { wakeAt(when, rt().wakeTimes); }

}  // namespace

namespace {

// The brightest dot moves on by one place a step, and the loop is woken for the next step only.
void drawSpinnerDots(Vec2 centre, float size, Color color) {
  auto& r = rt();
  const double step = std::floor(r.now() * kSpinnerStepsPerSecond);
  const float angle = static_cast<float>(std::fmod(step, 8.0)) * kPi / 4;
  for (int i = 0; i < 8; ++i) {
    const float a = angle + static_cast<float>(i) * kPi / 4;
    const float fade = 0.25f + 0.75f * static_cast<float>(i) / 7;
    drawList()->AddCircleFilled(ImVec2(centre.x + std::cos(a) * size * 0.38f, centre.y + std::sin(a) * size * 0.38f),
                                size * 0.08f, color.withAlpha(fade).packed());
  }
  wakeAt((step + 1) / kSpinnerStepsPerSecond, r.spinnerWakes);
}

}  // namespace

void spinnerAt(Rect rect, Color color) {
  drawSpinnerDots(rect.centre(), std::min(rect.w, rect.h), color);
  Element e;
  e.role = Role::spinner;
  e.rect = rect;
  rt().record(std::move(e));
}

void spinner(std::string_view label, float size, std::optional<Color> color) {
  auto& r = rt();
  const Vec2 pos = placeItem();
  const Vec2 labelSize = label.empty() ? Vec2{} : measureText(label, TextStyle::callout);
  const float w = std::max(size, labelSize.x);
  drawSpinnerDots({pos.x + w / 2, pos.y + size / 2}, size, color.value_or(Color::primary()));
  if (!label.empty()) {
    drawText({pos.x + (w - labelSize.x) / 2, pos.y + size + 12}, label, TextStyle::callout, Color::secondary());
  }
  const Rect rect{pos.x, pos.y, w, size + (label.empty() ? 0 : labelSize.y + 12)};
  Element e;
  e.role = Role::spinner;
  e.label = std::string(label);
  e.rect = rect;
  r.record(std::move(e));
  finishItem(pos, {rect.w, rect.h});
}

void progressBar(float fraction, float width, std::string_view label) {
  auto& r = rt();
  const Vec2 pos = placeItem();
  fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
  float y = pos.y;
  if (!label.empty()) {
    drawText(pos, label, TextStyle::caption, Color::secondary());
    y += pointSize(TextStyle::caption) * 1.2f + 6;
  }
  const Rect track{pos.x, y, width, 10};
  drawRect(track, Color::wash(0.18f), 5);
  drawRect({track.x, track.y, track.w * fraction, track.h}, Color::accent(), 5);
  const Rect rect{pos.x, pos.y, width, track.bottom() - pos.y};
  char value[16];
  std::snprintf(value, sizeof value, "%.2f", static_cast<double>(fraction));
  Element e;
  e.role = Role::progress;
  e.label = std::string(label);
  e.value = value;
  e.rect = rect;
  r.record(std::move(e));
  finishItem(pos, {rect.w, rect.h});
}

// ---- scrolling ------------------------------------------------------------------------------

namespace {

// The part of [top, bottom] that cuts no line in two: a line or a row that an edge crosses is
// left out whole (a text keeps its lines above the edge). A piece taller than the area stays.
std::pair<float, float> wholeLines(const std::vector<ScrollFrame::Line>& lines, float top, float bottom) {
  constexpr float slack = 0.5f;
  for (int pass = 0; pass < 8; ++pass) {
    bool moved = false;
    for (const auto& line : lines) {
      if (line.top < bottom - slack && line.bottom > bottom + slack) {
        const float cut = line.pitch > 0 ? line.top + std::floor((bottom - line.top + slack) / line.pitch) * line.pitch
                                         : line.top;
        if (cut > top && cut < bottom - slack) {
          bottom = cut;
          moved = true;
        }
      }
      if (line.top < top - slack && line.bottom > top + slack) {
        const float cut = line.pitch > 0 ? line.top + std::ceil((top - line.top - slack) / line.pitch) * line.pitch
                                         : line.bottom;
        if (cut < bottom && cut > top + slack) {
          top = cut;
          moved = true;
        }
      }
    }
    if (!moved) break;
  }
  return {top, bottom};
}

Rect currentClip() {
  const ImVec2 a = drawList()->GetClipRectMin();
  const ImVec2 b = drawList()->GetClipRectMax();
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

}  // namespace

void beginScroll(std::string_view id, Axis axis, Vec2 size, float margin) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  const Vec2 pos = placeItem();
  const Rect region = r.regions.empty() ? Rect{0, 0, r.display.x, r.display.y} : r.regions.back();
  const float w = size.x > 0 ? size.x : std::max(1.0f, region.right() - pos.x);
  const float h = size.y > 0 ? size.y : std::max(1.0f, region.bottom() - pos.y);
  ScrollState& state = r.scrollState(full);
  state.lastUsed = r.frameCount;
  const float t = static_cast<float>((r.now() - state.start) / 0.25);
  state.offset = state.from + (state.target - state.from) * ease(t);
  if (t < 1) r.drawAgain = true;
  else state.offset = state.target;
  ScrollFrame frame;
  frame.id = full;
  frame.axis = axis;
  frame.viewport = {pos.x, pos.y, w, h};
  frame.margin = margin;
  frame.state = &state;
  frame.firstFocusable = r.focusables.size();
  frame.contentOrigin = axis == Axis::vertical ? Vec2{pos.x, pos.y - state.offset} : Vec2{pos.x - state.offset, pos.y};
  frame.outerClip = r.scrolls.empty() ? currentClip() : r.pushedClipsFrom(r.scrolls.back().clipDepth);
  pushClip(frame.viewport);
  frame.clipDepth = r.pushedClips.size();
  // The content's own draw commands: endScroll() may narrow their clip to whole lines.
  drawList()->AddDrawCmd();
  frame.firstCommand = drawList()->CmdBuffer.Size - 1;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  frame.savedMaxPos = window->DC.CursorMaxPos;
  // Lines inside the region start at its left edge, not at the window's.
  frame.savedIndent = window->DC.Indent.x;
  window->DC.Indent.x = frame.contentOrigin.x - window->Pos.x - window->DC.ColumnsOffset.x;
  ImGui::SetCursorScreenPos(toIm(frame.contentOrigin));
  window->DC.CursorMaxPos = toIm(frame.contentOrigin);
  r.regions.push_back(axis == Axis::vertical ? Rect{pos.x, frame.contentOrigin.y, w, 1e7f}
                                             : Rect{frame.contentOrigin.x, pos.y, 1e7f, h});
  frame.savedHStacks = std::move(r.hstacks);
  r.hstacks.clear();
  r.scrolls.push_back(frame);
}

void endScroll() {
  auto& r = rt();
  ScrollFrame frame = std::move(r.scrolls.back());
  r.scrolls.pop_back();
  r.hstacks = std::move(frame.savedHStacks);
  r.regions.pop_back();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.Indent.x = frame.savedIndent;
  const Vec2 maxPos = fromIm(window->DC.CursorMaxPos);
  window->DC.CursorMaxPos = frame.savedMaxPos;
  Rect shown = frame.viewport;
  if (frame.axis == Axis::vertical) {
    const auto [top, bottom] = wholeLines(frame.lines, shown.y, shown.bottom());
    shown = {shown.x, top, shown.w, bottom - top};
    ImDrawList* dl = drawList();
    for (int i = frame.firstCommand; i < dl->CmdBuffer.Size; ++i) {
      ImVec4& clip = dl->CmdBuffer[i].ClipRect;
      clip.y = std::max(clip.y, top);
      clip.w = std::min(clip.w, bottom);
    }
    // The items drawn inside show as their commands do.
    for (std::size_t i = frame.firstFocusable; i < r.focusables.size(); ++i) {
      Rect& seen = r.focusables[i].seen;
      const float from = std::max(seen.y, top), to = std::min(seen.bottom(), bottom);
      seen = {seen.x, from, seen.w, std::max(0.0f, to - from)};
    }
  }
  if (!r.scrolls.empty()) {
    // What shows of this area is whole or not at all in the enclosing one too.
    auto& outer = r.scrolls.back().lines;
    if (frame.axis == Axis::horizontal) {
      outer.insert(outer.end(), frame.lines.begin(), frame.lines.end());
    } else {
      for (const auto& line : frame.lines)
        if (line.top < shown.bottom() && line.bottom > shown.y) outer.push_back(line);
    }
  }
  popClip();
  const bool vertical = frame.axis == Axis::vertical;
  const float extent = vertical ? maxPos.y - frame.contentOrigin.y : maxPos.x - frame.contentOrigin.x;
  const float viewportLength = vertical ? frame.viewport.h : frame.viewport.w;
  const float maxOffset = std::max(0.0f, extent - viewportLength);
  ScrollState& state = *frame.state;
  float target = std::min(state.target, maxOffset);
  if (frame.containsFocus) {
    // Content-space position of the focused item, independent of the current offset.
    const float start = vertical ? frame.focusedRect.y - frame.contentOrigin.y : frame.focusedRect.x - frame.contentOrigin.x;
    const float length = vertical ? frame.focusedRect.h : frame.focusedRect.w;
    // Going up a page, what lies between the focused item and the item above it (its row's
    // heading) shows with it, as long as the item still fits; with nothing focusable above it,
    // that is everything up to the area's top.
    float revealFrom = start - frame.margin;
    if (vertical) {
      float above = frame.contentOrigin.y;
      for (std::size_t i = frame.firstFocusable; i < r.focusables.size(); ++i) {
        const Rect& item = r.focusables[i].rect;
        if (item.bottom() <= frame.focusedRect.y + 0.5f) above = std::max(above, item.bottom());
      }
      const float reveal = above - frame.contentOrigin.y;
      if (start + length + frame.margin - reveal <= viewportLength) revealFrom = std::min(revealFrom, reveal);
    }
    if (length + 2 * frame.margin > viewportLength) {
      target = start - frame.margin;
    } else if (revealFrom < target) {
      target = revealFrom;
    } else if (start + length + frame.margin > target + viewportLength) {
      target = start + length + frame.margin - viewportLength;
    }
    target = std::clamp(target, 0.0f, maxOffset);
  }
  if (std::fabs(target - state.target) > 0.5f) {
    state.from = state.offset;
    state.target = target;
    state.start = r.now();
    r.drawAgain = true;
  }
  // Where the items inside stand once the area comes to rest: an arrow that comes while it glides
  // chooses as it would once the glide is over (a row above still gliding in lies where the
  // viewer will see it, not out of sight where this step drew it).
  const float still = state.offset - state.target;
  for (std::size_t i = frame.firstFocusable; i < r.focusables.size(); ++i) {
    Focusable& f = r.focusables[i];
    (vertical ? f.restRect.y : f.restRect.x) += still;
    (vertical ? f.restClip.y : f.restClip.x) += still;
    f.restClip = clipTo(clipTo(f.restClip, frame.viewport), frame.outerClip);
  }
  // The scroll area occupies its viewport in the enclosing layout.
  if (!r.scrolls.empty() && frame.containsFocus) {
    r.scrolls.back().containsFocus = true;
  }
  Element e;
  e.role = Role::scroll;
  e.id = frame.id;
  e.rect = shown;  // what the viewer sees of it
  char value[32];
  std::snprintf(value, sizeof value, "%.0f", static_cast<double>(state.offset));
  e.value = value;
  r.record(std::move(e));
  finishItem({frame.viewport.x, frame.viewport.y}, {frame.viewport.w, frame.viewport.h});
}

namespace {

// The cell that had the focus, its place, and the frame that last drew it focused.
struct FocusedCell {
  std::string id;
  int index = -1;
  std::uint64_t frame = 0;
};

void lazyCells(std::string_view id, Role role, int count, int columns, Vec2 cellSize,
               const std::function<std::string(int)>& key, const std::function<void(int)>& draw,
               const LazyOptions& options, Vec2 origin) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  std::any& kept = viewState(std::string(id) + "#focused-cell");
  if (!kept.has_value()) kept = FocusedCell{};
  FocusedCell& focusedCell = std::any_cast<FocusedCell&>(kept);
  const std::string focus = r.drawingTop ? r.currentLayer().focusedId : std::string();
  bool focusInside = false;
  Rect visible = currentClip();
  visible = {visible.x - cellSize.x, visible.y - cellSize.y, visible.w + 2 * cellSize.x, visible.h + 2 * cellSize.y};
  const float rowSpacing = options.rowSpacing.value_or(options.spacing);
  for (int i = 0; i < count; ++i) {
    const int col = i % columns;
    const int row = i / columns;
    const Rect cell{origin.x + static_cast<float>(col) * (cellSize.x + options.spacing),
                    origin.y + static_cast<float>(row) * (cellSize.y + rowSpacing), cellSize.x, cellSize.y};
    const std::string cellId = full + "/" + (key ? key(i) : std::to_string(i));
    if (!focus.empty() && cellId == focus) {
      focusInside = true;
      focusedCell = {cellId, i, r.frameCount};
    }
    if (cell.intersects(visible)) {
      r.cellIds.push_back(cellId);
      const auto savedHStacks = std::move(r.hstacks);
      r.hstacks.clear();
      ImGui::SetCursorScreenPos(ImVec2(cell.x, cell.y));
      draw(i);
      r.hstacks = savedHStacks;
      r.cellIds.pop_back();
    } else {
      // Not drawn, but reachable: focus can move onto it and the row then scrolls it in.
      r.registerFocusable(cellId, cell, true, false);
    }
  }
  if (!focusInside && count > 0 && !focus.empty() && focus == focusedCell.id && focusedCell.frame + 1 == r.frameCount) {
    // The focused card went from one frame to the next, under the viewer's eyes (a reload
    // replaced the list): the card now in its place, or the last, takes the focus instead of the
    // focus leaving the row or grid. (A card that went while a cover hid it is the layer's
    // business: the focus returns to the screen.)
    const int index = std::min(focusedCell.index, count - 1);
    focusedCell = {full + "/" + (key ? key(index) : std::to_string(index)), index, r.frameCount};
    requestFocus("/" + focusedCell.id);
  }
  const int rows = (count + columns - 1) / std::max(columns, 1);
  const float w = static_cast<float>(std::min(count, columns)) * (cellSize.x + options.spacing) - (count > 0 ? options.spacing : 0);
  const float h = static_cast<float>(rows) * (cellSize.y + rowSpacing) - (rows > 0 ? rowSpacing : 0);
  Element e;
  e.role = role;
  e.id = full;
  e.value = std::to_string(count);
  e.rect = {origin.x, origin.y, w, h};
  r.record(std::move(e));
  ImGui::SetCursorScreenPos(toIm(origin));
  ImGui::Dummy(ImVec2(std::max(w, 0.0f), std::max(h, 0.0f)));
}

}  // namespace

void lazyRow(std::string_view id, int count, Vec2 cellSize, const std::function<std::string(int)>& key,
             const std::function<void(int)>& draw, const LazyOptions& options) {
  auto& r = rt();
  const float height = cellSize.y + 2 * options.padding;
  beginScroll(std::string(id) + "#scroll", Axis::horizontal, {0, height}, options.margin);
  const Vec2 origin = cursor();
  lazyCells(id, Role::row, count, std::max(count, 1), cellSize, key, draw, options,
            {origin.x + options.margin, origin.y + options.padding});
  // Room after the last cell, so that it can scroll fully into view.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y));
  ImGui::Dummy(ImVec2(static_cast<float>(count) * (cellSize.x + options.spacing) + 2 * options.margin, height));
  endScroll();
  (void)r;
}

void lazyGrid(std::string_view id, int count, int columns, Vec2 cellSize, const std::function<std::string(int)>& key,
              const std::function<void(int)>& draw, const LazyOptions& options) {
  const Vec2 origin = placeItem();
  lazyCells(id, Role::grid, count, std::max(columns, 1), cellSize, key, draw, options,
            {origin.x, origin.y + options.padding});
  ImGui::Dummy(ImVec2(0, options.padding));
}

std::string currentCellId() {
  auto& r = rt();
  return r.cellIds.empty() ? std::string() : r.cellIds.back();
}

// ---- images -------------------------------------------------------------------------------

namespace {

// Whether any of `rect` lies on the display. A card at the edge of a list that clips it counts:
// the next step of the remote shows it.
bool inSight(Rect rect) {
  const Vec2 display = rt().display;
  return rect.right() > 0 && rect.x < display.x && rect.bottom() > 0 && rect.y < display.y;
}

}  // namespace

ImagePhase asyncImageAt(std::string_view url, Rect rect, ContentMode mode, float cornerRadius) {
  auto& r = rt();
  ImagePhase phase = ImagePhase::empty;
  if (!url.empty()) {
    ImageEntry* entry = r.image(std::string(url), {rect.w, rect.h}, inSight(rect));
    switch (entry->state) {
      case ImageEntry::State::loading: phase = ImagePhase::loading; break;
      case ImageEntry::State::failed: phase = ImagePhase::failure; break;
      case ImageEntry::State::ready: {
        phase = ImagePhase::success;
        ImVec2 uv0(0, 0), uv1(1, 1);
        Rect target = rect;
        const float imageAspect = entry->height > 0 ? static_cast<float>(entry->width) / static_cast<float>(entry->height) : 1;
        const float rectAspect = rect.h > 0 ? rect.w / rect.h : 1;
        if (mode == ContentMode::fill) {
          if (imageAspect > rectAspect) {
            const float keep = rectAspect / imageAspect;
            uv0.x = (1 - keep) / 2;
            uv1.x = 1 - uv0.x;
          } else {
            const float keep = imageAspect / rectAspect;
            uv0.y = (1 - keep) / 2;
            uv1.y = 1 - uv0.y;
          }
        } else if (imageAspect > rectAspect) {
          const float h = rect.w / imageAspect;
          target = {rect.x, rect.y + (rect.h - h) / 2, rect.w, h};
        } else {
          const float w = rect.h * imageAspect;
          target = {rect.x + (rect.w - w) / 2, rect.y, w, rect.h};
        }
        drawList()->AddImageRounded(reinterpret_cast<ImTextureID>(entry->texture), ImVec2(target.x, target.y),
                                    ImVec2(target.right(), target.bottom()), uv0, uv1, IM_COL32_WHITE, cornerRadius);
        break;
      }
    }
  }
  static constexpr const char* names[] = {"empty", "loading", "success", "failure"};
  Element e;
  e.role = Role::image;
  e.label = std::string(url);
  e.value = names[static_cast<int>(phase)];
  e.rect = rect;
  r.record(std::move(e));
  return phase;
}

ImagePhase imagePhase(std::string_view url, Rect rect) {
  if (url.empty()) return ImagePhase::empty;
  switch (rt().image(std::string(url), {rect.w, rect.h}, inSight(rect))->state) {
    case ImageEntry::State::loading: return ImagePhase::loading;
    case ImageEntry::State::failed: return ImagePhase::failure;
    case ImageEntry::State::ready: return ImagePhase::success;
  }
  return ImagePhase::loading;
}

std::optional<LoadedImage> loadedImage(std::string_view url) {
  auto& r = rt();
  auto it = r.imageCache.find(std::string(url));
  if (it == r.imageCache.end() || it->second.state != ImageEntry::State::ready) return std::nullopt;
  const ImageEntry& e = it->second;
  const Vec2 own = e.source.x > 0 ? e.source : Vec2{static_cast<float>(e.width), static_cast<float>(e.height)};
  return LoadedImage{own, e.fromCache};
}

ImagePhase asyncImage(std::string_view url, Vec2 size, ContentMode mode, float cornerRadius) {
  const Vec2 pos = placeItem();
  const ImagePhase phase = asyncImageAt(url, {pos.x, pos.y, size.x, size.y}, mode, cornerRadius);
  finishItem(pos, size);
  return phase;
}

bool bundledImage(std::string_view name, Rect rect, std::optional<Color> tint) {
  const std::string path = resourceImagePath(name);
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return false;
  ImDrawList* dl = drawList();
  const int first = dl->VtxBuffer.Size;
  asyncImageAt("bundle:" + path, rect, ContentMode::fit);
  if (tint) {
    // The picture's own colours multiplied by the tint: a white picture takes the tint's colour.
    const ImU32 colour = tint->packed();
    for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].col = colour;
  }
  return true;
}

void pixelImage(std::string_view label, const DecodedImage& image, Vec2 size) {
  auto& r = rt();
  const Vec2 pos = placeItem();
  const bool valid = image.width > 0 && image.height > 0 &&
                     image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  Rect target{pos.x, pos.y, size.x, size.y};
  if (valid && size.x > 0 && size.y > 0) {
    const float scale = std::min(size.x / static_cast<float>(image.width), size.y / static_cast<float>(image.height));
    const float w = scale * static_cast<float>(image.width);
    const float h = scale * static_cast<float>(image.height);
    target = {pos.x + (size.x - w) / 2, pos.y + (size.y - h) / 2, w, h};
    const auto width = static_cast<std::size_t>(image.width);
    auto pixel = [&](std::size_t x, std::size_t y) {
      const std::uint8_t* p = &image.rgba[(y * width + x) * 4];
      return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    auto sameRow = [&](std::size_t a, std::size_t b) {
      return std::equal(image.rgba.begin() + static_cast<std::ptrdiff_t>(a * width * 4),
                        image.rgba.begin() + static_cast<std::ptrdiff_t>((a + 1) * width * 4),
                        image.rgba.begin() + static_cast<std::ptrdiff_t>(b * width * 4));
    };
    const auto height = static_cast<std::size_t>(image.height);
    for (std::size_t y = 0; y < height;) {
      // Equal rows form one band; each band is drawn as runs of equal pixels.
      std::size_t band = 1;
      while (y + band < height && sameRow(y, y + band)) ++band;
      for (std::size_t x = 0; x < width;) {
        const std::uint32_t colour = pixel(x, y);
        std::size_t run = 1;
        while (x + run < width && pixel(x + run, y) == colour) ++run;
        if ((colour >> 24) != 0) {
          drawList()->AddRectFilled(ImVec2(target.x + static_cast<float>(x) * scale, target.y + static_cast<float>(y) * scale),
                                    ImVec2(target.x + static_cast<float>(x + run) * scale,
                                           target.y + static_cast<float>(y + band) * scale),
                                    colour);
        }
        x += run;
      }
      y += band;
    }
  }
  Element e;
  e.role = Role::image;
  e.label = std::string(label);
  e.value = valid ? "success" : "failure";
  e.rect = target;
  r.record(std::move(e));
  finishItem(pos, size);
}

// ---- drawing helpers ------------------------------------------------------------------------

void describe(Role role, std::string_view label, std::string_view value, Rect rect) {
  Element e;
  e.role = role;
  e.label = std::string(label);
  e.value = std::string(value);
  e.rect = rect;
  rt().record(std::move(e));
}

void drawRect(Rect rect, Color color, float rounding) {
  if (color.a <= 0) return;
  drawList()->AddRectFilled(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()), color.packed(), rounding);
}

void drawRectOutline(Rect rect, Color color, float rounding, float thickness) {
  drawList()->AddRect(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()), color.packed(), rounding, 0, thickness);
}

void drawShadow(Rect rect, float radius, Vec2 offset, Color color, float rounding) {
  if (radius <= 0 || color.a <= 0) return;
  const int steps = 6;
  for (int i = steps; i >= 1; --i) {
    const float grow = radius * static_cast<float>(i) / steps;
    Color c = color;
    c.a = color.a / steps;
    drawRect({rect.x + offset.x - grow, rect.y + offset.y - grow, rect.w + 2 * grow, rect.h + 2 * grow}, c, rounding + grow);
  }
}

void drawGlow(Rect rect, float radius, Color color, float rounding) {
  if (radius <= 0 || color.a <= 0 || rect.w <= 0 || rect.h <= 0) return;
  // A ring between the rect's outline and the same outline grown by `radius` (growing a rounded
  // rectangle keeps its corners' centres), its inner edge in the colour and its outer edge
  // clear: the colour fades across it smoothly. It starts a point inside the outline: the
  // anti-aliased edge of what is drawn on the rect then blends with the glow, not with the dark
  // background, which would show as a seam.
  rounding = std::max(1.0f, std::min(rounding, std::min(rect.w, rect.h) / 2));
  const float innerRadius = rounding - 1;
  constexpr int kArcSegments = 8;
  constexpr int kPoints = 4 * (kArcSegments + 1);
  const Vec2 centres[4] = {{rect.right() - rounding, rect.bottom() - rounding},
                           {rect.x + rounding, rect.bottom() - rounding},
                           {rect.x + rounding, rect.y + rounding},
                           {rect.right() - rounding, rect.y + rounding}};
  ImDrawList* dl = drawList();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const ImU32 inner = color.packed();
  const ImU32 outer = color.withAlpha(0).packed();
  dl->PrimReserve(kPoints * 6, kPoints * 2);
  const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int corner = 0; corner < 4; ++corner) {
    for (int step = 0; step <= kArcSegments; ++step) {
      const float angle = (static_cast<float>(corner) + static_cast<float>(step) / kArcSegments) * 1.5707963f;
      const float cx = std::cos(angle), cy = std::sin(angle);
      const Vec2 c = centres[corner];
      dl->PrimWriteVtx(ImVec2(c.x + cx * innerRadius, c.y + cy * innerRadius), uv, inner);
      dl->PrimWriteVtx(ImVec2(c.x + cx * (rounding + radius), c.y + cy * (rounding + radius)), uv, outer);
    }
  }
  for (int i = 0; i < kPoints; ++i) {
    const auto a = static_cast<ImDrawIdx>(first + 2 * i);
    const auto b = static_cast<ImDrawIdx>(first + 2 * ((i + 1) % kPoints));
    dl->PrimWriteIdx(a);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
    dl->PrimWriteIdx(a);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
    dl->PrimWriteIdx(b);
  }
}

void drawSymbol(std::string_view symbol, Rect rect, Color color) {
  ImDrawList* dl = drawList();
  const ImU32 c = color.packed();
  const float s = std::min(rect.w, rect.h);
  const ImVec2 m(rect.centre().x, rect.centre().y);
  const float t = std::max(2.0f, s * 0.1f);
  if (symbol == "magnifyingglass") {
    dl->AddCircle(ImVec2(m.x - s * 0.1f, m.y - s * 0.1f), s * 0.3f, c, 24, t);
    dl->AddLine(ImVec2(m.x + s * 0.12f, m.y + s * 0.12f), ImVec2(m.x + s * 0.4f, m.y + s * 0.4f), c, t * 1.3f);
  } else if (symbol == "film") {
    dl->AddRect(ImVec2(m.x - s * 0.32f, m.y - s * 0.42f), ImVec2(m.x + s * 0.32f, m.y + s * 0.42f), c, s * 0.06f, 0, t);
    for (int i = 0; i < 4; ++i) {
      const float y = m.y - s * 0.3f + static_cast<float>(i) * s * 0.2f;
      dl->AddRectFilled(ImVec2(m.x - s * 0.28f, y - s * 0.04f), ImVec2(m.x - s * 0.18f, y + s * 0.04f), c);
      dl->AddRectFilled(ImVec2(m.x + s * 0.18f, y - s * 0.04f), ImVec2(m.x + s * 0.28f, y + s * 0.04f), c);
    }
  } else if (symbol == "tv") {
    dl->AddRect(ImVec2(m.x - s * 0.45f, m.y - s * 0.32f), ImVec2(m.x + s * 0.45f, m.y + s * 0.24f), c, s * 0.06f, 0, t);
    dl->AddLine(ImVec2(m.x - s * 0.2f, m.y + s * 0.4f), ImVec2(m.x + s * 0.2f, m.y + s * 0.4f), c, t);
  } else if (symbol == "tv.circle") {
    dl->AddCircle(m, s * 0.48f, c, 32, t * 0.8f);
    dl->AddRect(ImVec2(m.x - s * 0.26f, m.y - s * 0.18f), ImVec2(m.x + s * 0.26f, m.y + s * 0.14f), c, s * 0.04f, 0, t * 0.8f);
    dl->AddLine(ImVec2(m.x - s * 0.12f, m.y + s * 0.24f), ImVec2(m.x + s * 0.12f, m.y + s * 0.24f), c, t * 0.8f);
  } else if (symbol == "checkmark") {
    dl->AddLine(ImVec2(m.x - s * 0.35f, m.y), ImVec2(m.x - s * 0.1f, m.y + s * 0.28f), c, t * 1.3f);
    dl->AddLine(ImVec2(m.x - s * 0.1f, m.y + s * 0.28f), ImVec2(m.x + s * 0.38f, m.y - s * 0.3f), c, t * 1.3f);
  } else if (symbol == "gearshape.2.fill") {
    // Two filled gears, the larger one up left.
    auto gear = [&](ImVec2 centre, float r) {
      for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kPi / 4;
        dl->AddLine(ImVec2(centre.x + std::cos(a) * r * 0.6f, centre.y + std::sin(a) * r * 0.6f),
                    ImVec2(centre.x + std::cos(a) * r, centre.y + std::sin(a) * r), c, r * 0.28f);
      }
      dl->AddCircleFilled(centre, r * 0.72f, c, 32);
      dl->AddCircleFilled(centre, r * 0.25f, Color::black().withAlpha(0.6f).packed(), 16);
    };
    gear(ImVec2(m.x - s * 0.12f, m.y - s * 0.12f), s * 0.3f);
    gear(ImVec2(m.x + s * 0.25f, m.y + s * 0.25f), s * 0.18f);
  } else if (symbol == "gear") {
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kPi / 4;
      dl->AddLine(ImVec2(m.x + std::cos(a) * s * 0.22f, m.y + std::sin(a) * s * 0.22f),
                  ImVec2(m.x + std::cos(a) * s * 0.44f, m.y + std::sin(a) * s * 0.44f), c, t * 1.4f);
    }
    dl->AddCircle(m, s * 0.28f, c, 24, t * 1.2f);
    dl->AddCircle(m, s * 0.1f, c, 16, t);
  } else if (symbol == "play.fill") {
    dl->AddTriangleFilled(ImVec2(m.x - s * 0.3f, m.y - s * 0.38f), ImVec2(m.x + s * 0.38f, m.y),
                          ImVec2(m.x - s * 0.3f, m.y + s * 0.38f), c);
  } else if (symbol == "photo.fill") {
    dl->AddRectFilled(ImVec2(m.x - s * 0.45f, m.y - s * 0.35f), ImVec2(m.x + s * 0.45f, m.y + s * 0.35f), c, s * 0.06f);
    const ImU32 hole = Color::black().withAlpha(0.45f).packed();
    dl->AddTriangleFilled(ImVec2(m.x - s * 0.38f, m.y + s * 0.28f), ImVec2(m.x - s * 0.08f, m.y - s * 0.1f),
                          ImVec2(m.x + s * 0.2f, m.y + s * 0.28f), hole);
    dl->AddCircleFilled(ImVec2(m.x + s * 0.22f, m.y - s * 0.15f), s * 0.08f, hole);
  } else if (symbol == "plus.circle.fill") {
    dl->AddCircleFilled(m, s * 0.45f, c, 32);
    const ImU32 ink = Color::white().packed();
    dl->AddLine(ImVec2(m.x - s * 0.22f, m.y), ImVec2(m.x + s * 0.22f, m.y), ink, t);
    dl->AddLine(ImVec2(m.x, m.y - s * 0.22f), ImVec2(m.x, m.y + s * 0.22f), ink, t);
  } else if (symbol == "play.circle") {
    dl->AddCircle(m, s * 0.45f, c, 32, t * 0.7f);
    dl->AddTriangleFilled(ImVec2(m.x - s * 0.12f, m.y - s * 0.2f), ImVec2(m.x + s * 0.22f, m.y),
                          ImVec2(m.x - s * 0.12f, m.y + s * 0.2f), c);
  } else if (symbol == "checkmark.circle") {
    dl->AddCircle(m, s * 0.45f, c, 32, t * 0.7f);
    dl->AddLine(ImVec2(m.x - s * 0.2f, m.y), ImVec2(m.x - s * 0.05f, m.y + s * 0.16f), c, t);
    dl->AddLine(ImVec2(m.x - s * 0.05f, m.y + s * 0.16f), ImVec2(m.x + s * 0.22f, m.y - s * 0.16f), c, t);
  } else if (symbol == "arrow.down.circle") {
    dl->AddCircle(m, s * 0.45f, c, 32, t * 0.7f);
    dl->AddLine(ImVec2(m.x, m.y - s * 0.24f), ImVec2(m.x, m.y + s * 0.2f), c, t);
    dl->AddLine(ImVec2(m.x - s * 0.16f, m.y + s * 0.04f), ImVec2(m.x, m.y + s * 0.2f), c, t);
    dl->AddLine(ImVec2(m.x + s * 0.16f, m.y + s * 0.04f), ImVec2(m.x, m.y + s * 0.2f), c, t);
  } else if (symbol == "exclamationmark.triangle") {
    dl->AddTriangle(ImVec2(m.x, m.y - s * 0.42f), ImVec2(m.x + s * 0.46f, m.y + s * 0.38f),
                    ImVec2(m.x - s * 0.46f, m.y + s * 0.38f), c, t);
    dl->AddLine(ImVec2(m.x, m.y - s * 0.16f), ImVec2(m.x, m.y + s * 0.12f), c, t * 1.2f);
    dl->AddCircleFilled(ImVec2(m.x, m.y + s * 0.25f), t * 0.7f, c, 12);
  } else if (symbol == "xmark") {
    dl->AddLine(ImVec2(m.x - s * 0.3f, m.y - s * 0.3f), ImVec2(m.x + s * 0.3f, m.y + s * 0.3f), c, t * 1.2f);
    dl->AddLine(ImVec2(m.x + s * 0.3f, m.y - s * 0.3f), ImVec2(m.x - s * 0.3f, m.y + s * 0.3f), c, t * 1.2f);
  } else if (symbol == "star.fill") {
    // Five points and five inner corners, filled as triangles around the centre (convex pieces).
    ImVec2 points[10];
    for (int i = 0; i < 10; ++i) {
      const float radius = (i % 2 == 0 ? 0.48f : 0.2f) * s;
      const float angle = -kPi / 2 + static_cast<float>(i) * kPi / 5;
      points[i] = ImVec2(m.x + std::cos(angle) * radius, m.y + std::sin(angle) * radius);
    }
    for (int i = 0; i < 10; ++i) dl->AddTriangleFilled(m, points[i], points[(i + 1) % 10], c);
  }
}

void drawScaled(Vec2 centre, float scale, const std::function<void()>& draw) {
  ImDrawList* dl = drawList();
  const int first = dl->VtxBuffer.Size;
  if (draw) draw();
  if (scale == 1.0f) return;
  for (int i = first; i < dl->VtxBuffer.Size; ++i) {
    ImDrawVert& v = dl->VtxBuffer[i];
    v.pos.x = centre.x + (v.pos.x - centre.x) * scale;
    v.pos.y = centre.y + (v.pos.y - centre.y) * scale;
  }
}

void drawFaded(float opacity, const std::function<void()>& draw) {
  ImDrawList* dl = drawList();
  const int first = dl->VtxBuffer.Size;
  if (draw) draw();
  if (opacity >= 1.0f) return;
  const float keep = std::clamp(opacity, 0.0f, 1.0f);
  for (int i = first; i < dl->VtxBuffer.Size; ++i) {
    ImU32& colour = dl->VtxBuffer[i].col;
    const auto alpha = static_cast<ImU32>(static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * keep + 0.5f);
    colour = (colour & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
  }
}

void pushClip(Rect rect) {
  ImGui::PushClipRect(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()), true);
  rt().pushedClips.push_back(rect);
}
void popClip() {
  ImGui::PopClipRect();
  rt().pushedClips.pop_back();
}

// ---- screens ------------------------------------------------------------------------------

void embed(const ScreenPtr& screen) {
  if (!screen) return;
  auto& r = rt();
  Screen* raw = screen.get();
  const bool visible = r.visibleBefore.count(raw) || r.visibleNow.count(raw);
  r.visibleNow[raw] = screen;
  if (!visible) screen->onAppear();
  r.screenStack.push_back(raw);
  r.screenOwners.push_back(screen);
  screen->body();
  r.screenOwners.pop_back();
  r.screenStack.pop_back();
}

void push(ScreenPtr screen) {
  auto& r = rt();
  if (r.navStack.empty()) {
    platform::logLine("ui: push() outside a navigation stack is ignored");
    return;
  }
  r.navStack.back()->push(std::move(screen));
}

void dismiss() {
  auto& r = rt();
  if (!r.navStack.empty() && r.navStack.back()->depth() > 1 && !r.screenStack.empty() &&
      r.navStack.back()->top().get() == r.screenStack.back()) {
    r.navStack.back()->pop();
    return;
  }
  const std::string id = r.currentLayer().id;
  Runtime::Impl* self = &r;
  r.defer([self, id]() {
    const std::size_t index = self->findLayer(id);
    if (index != std::string::npos) self->removeLayersFrom(index, true);
  });
}

float animate(std::string_view key, float target, float durationSeconds) {
  auto& r = rt();
  const std::string full = r.scoped(key);
  const double t = r.now();
  auto [it, inserted] = r.animations.try_emplace(full);
  Animation& a = it->second;
  if (inserted) {
    a.from = a.to = a.value = target;
    a.start = t;
    a.duration = durationSeconds;
  } else if (target != a.to) {
    a.from = a.value;
    a.to = target;
    a.start = t;
    a.duration = durationSeconds;
  }
  a.lastUsed = r.frameCount;
  // A value that starts where it stands (a new item) has nothing to ease and wants no frames.
  const float progress = a.duration > 0 && a.from != a.to ? static_cast<float>((t - a.start) / a.duration) : 1.0f;
  a.value = progress >= 1 ? a.to : a.from + (a.to - a.from) * ease(progress);
  if (progress < 1) r.drawAgain = true;
  return a.value;
}

void requestAnimationFrame() { rt().wantFrame = true; }
void continueAnimation() { rt().drawAgain = true; }

std::any& viewState(std::string_view key) {
  auto& r = rt();
  ViewState& state = r.viewStates[r.scoped(key)];
  state.lastUsed = r.frameCount;
  return state.value;
}

void scheduleFrame(double seconds) { wakeAt(rt().now() + std::max(0.0, seconds)); }

bool appeared(std::string_view key) {
  auto& r = rt();
  const std::string full = r.scoped(key);
  r.seenNow.insert(full);
  return !r.seenBefore.count(full);
}

bool refreshable(const std::function<void()>& action) {
  auto& r = rt();
  if (!r.drawingTop || !r.refreshThisFrame) return false;
  r.refreshThisFrame = false;
  if (action) action();
  return true;
}

void provideImage(std::string_view key, const DecodedImage& image) { rt().putImage(std::string(key), image); }

void drawVerticalGradient(Rect rect, Color top, Color bottom) {
  drawList()->AddRectFilledMultiColor(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()), top.packed(),
                                      top.packed(), bottom.packed(), bottom.packed());
}

double now() { return rt().now(); }

}  // namespace tavek::ui
