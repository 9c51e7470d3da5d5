/*
 * Shows screens above other screens (covers, sheets, alerts, dialogs, menus) as layers of the
 * runtime, and draws the alert box, the navigation stack and the tab bar. The presenting functions
 * are called again whenever the presenting screen draws: a call finds its layer by a key made of
 * owner and id and refreshes it, or queues the opening of a new one. Changes to the layers and to
 * a running stack's screens go through the runtime's defer, so drawing never changes the list it
 * is working from. A deferred step therefore looks its layer up again and checks that its owner
 * still lives. Focus is kept as an item id in each layer, which the stack saves and restores and
 * the tab bar reads to tell whether the viewer is on the bar or in the content.
 */
#include "ui/presentation.hpp"

#include <imgui.h>

#include <cstdio>

#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "ui/runtime_internal.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {

namespace {

// The owner's address is part of the key, so two screens that present under the same id get a
// layer each.
std::string ownerKey(const Screen* owner, const std::string& id) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p:", static_cast<const void*>(owner));
  return buffer + id;
}

// Opens or refreshes one layer. The content function is called when the layer opens and when its
// item changes, not in each frame, so the screen it makes keeps its state between frames.
void presentLayer(LayerKind kind, const std::string& id, PresentationBinding binding,
                  std::function<ScreenPtr()> content, std::function<void()> onDismiss,
                  std::optional<AlertSpec> spec) {
  auto& r = rt();
  if (r.screenOwners.empty()) {
    platform::logLine("ui: a presentation needs a screen to present it");
    return;
  }
  ScreenPtr owner = r.screenOwners.back();
  const std::string key = ownerKey(owner.get(), r.scoped(id));
  const std::size_t index = r.findLayer(key);
  if (index != std::string::npos) {
    Layer& layer = r.layers[index];
    layer.lastRefreshed = r.frameCount;
    // The caller builds its spec anew at each call, so an open alert follows changes to its texts,
    // buttons and enabled states.
    if (spec) layer.alert = std::move(*spec);
    // A binding that no longer says presented leaves the layer as it is: nothing here removes it
    // or swaps its content.
    if (layer.binding.isPresented()) {
      layer.binding = binding;  // the same state; refreshed so it never points at stale copies
      const std::string itemKey = binding.key ? binding.key() : std::string();
      // Another item under the same presentation swaps the screen inside the open layer: with
      // presentedKey "a" and a binding that now answers "b", the deferred step makes new content
      // and stores "b". Flag bindings always answer an empty key, so they never come here.
      if (itemKey != layer.presentedKey && content) {
        Runtime::Impl* self = &r;
        std::weak_ptr<Screen> weakOwner = owner;
        r.defer([self, key, weakOwner, content, itemKey]() {
          // The index found while drawing may be stale by the time this runs, so the layer is
          // looked up by key again.
          const std::size_t i = self->findLayer(key);
          if (i == std::string::npos || weakOwner.expired()) return;
          // Whatever was presented above the old content goes before that content is replaced.
          self->removeLayersFrom(i + 1, true);
          Layer& l = self->layers[i];
          l.screen = content();
          l.presentedKey = itemKey;
          // The focused id named an item of the screen just replaced.
          l.focusedId.clear();
        });
      }
    }
    return;
  }
  if (!binding.isPresented()) return;
  Runtime::Impl* self = &r;
  std::weak_ptr<Screen> weakOwner = owner;
  r.defer([self, kind, key, weakOwner, binding, content, onDismiss, spec]() {
    // Two calls with the same key in one frame both queue an opening; the second finds the layer
    // of the first and stops here.
    if (weakOwner.expired() || self->findLayer(key) != std::string::npos) return;
    // The flag may have been cleared between the drawing and this step.
    if (!binding.isPresented()) return;
    Layer layer;
    layer.kind = kind;
    layer.id = key;
    layer.owner = weakOwner;
    layer.hasOwner = true;
    layer.binding = binding;
    // Stored so that the next refresh finds the same key and does not make the content a second
    // time.
    layer.presentedKey = binding.key ? binding.key() : std::string();
    layer.onDismiss = onDismiss;
    if (spec) layer.alert = *spec;
    layer.content = content;
    if (content) layer.screen = content();
    layer.lastRefreshed = self->frameCount;
    self->layers.push_back(std::move(layer));
  });
}

// The three functions refer to the caller's own bool, so it must outlive every use of the binding.
// Dismissing writes false into it, which is how the caller learns that the layer closed.
PresentationBinding flagBinding(bool& flag) {
  return {[&flag] { return flag; }, [] { return std::string(); }, [&flag] { flag = false; }};
}

}  // namespace

void detail::present(LayerKind kind, const std::string& id, PresentationBinding binding,
                     std::function<ScreenPtr()> content, std::function<void()> onDismiss) {
  presentLayer(kind, id, std::move(binding), std::move(content), std::move(onDismiss), std::nullopt);
}

void fullScreenCover(const std::string& id, bool& isPresented, std::function<ScreenPtr()> content,
                     std::function<void()> onDismiss) {
  presentLayer(LayerKind::cover, id, flagBinding(isPresented), std::move(content), std::move(onDismiss), std::nullopt);
}

void sheet(const std::string& id, bool& isPresented, std::function<ScreenPtr()> content,
           std::function<void()> onDismiss) {
  presentLayer(LayerKind::sheet, id, flagBinding(isPresented), std::move(content), std::move(onDismiss), std::nullopt);
}

void alert(const std::string& id, bool& isPresented, AlertSpec spec) {
  // The added button has no action: pressing it just removes the layer, which drawAlert does for
  // any button.
  if (spec.buttons.empty()) spec.buttons.push_back({platform::localized("OK"), AlertButton::Kind::cancel, {}, true});
  presentLayer(LayerKind::alert, id, flagBinding(isPresented), {}, {}, std::move(spec));
}

void confirmationDialog(const std::string& id, bool& isPresented, AlertSpec spec) {
  bool hasCancel = false;
  for (const auto& b : spec.buttons) hasCancel = hasCancel || b.kind == AlertButton::Kind::cancel;
  // Added last, so the caller's first choice stays first and keeps the preferred focus. A cancel
  // button the caller supplied stays where it was put.
  if (!hasCancel) spec.buttons.push_back({platform::localized("Cancel"), AlertButton::Kind::cancel, {}, true});
  presentLayer(LayerKind::dialog, id, flagBinding(isPresented), {}, {}, std::move(spec));
}

// Belongs to the item drawn just before the call, through lastItemId and lastItemLongPressed, so
// it must follow that item directly. It is called in every frame, and goes past the early return
// only when the item was long-pressed.
void contextMenu(std::vector<AlertButton> actions, std::string title) {
  auto& r = rt();
  r.offersLongPress();
  if (!r.lastItemLongPressed || r.screenOwners.empty()) return;
  AlertSpec spec;
  spec.title = std::move(title);
  spec.buttons = std::move(actions);
  bool hasCancel = false;
  for (const auto& b : spec.buttons) hasCancel = hasCancel || b.kind == AlertButton::Kind::cancel;
  if (!hasCancel) spec.buttons.push_back({platform::localized("Cancel"), AlertButton::Kind::cancel, {}, true});
  ScreenPtr owner = r.screenOwners.back();
  // The prefix and the item's id give each item of a screen a menu key of its own.
  const std::string key = ownerKey(owner.get(), "menu:" + r.lastItemId);
  Runtime::Impl* self = &r;
  std::weak_ptr<Screen> weakOwner = owner;
  r.defer([self, key, weakOwner, spec]() {
    if (weakOwner.expired() || self->findLayer(key) != std::string::npos) return;
    Layer layer;
    layer.kind = LayerKind::dialog;
    layer.id = key;
    layer.owner = weakOwner;
    layer.hasOwner = true;
    layer.ownFlag = true;
    // No flag of the caller's stands behind a menu: it counts as presented until its layer is
    // removed, and dismissing has nothing to clear. Its spec is the copy taken when it opened;
    // later calls do not refresh it.
    layer.binding = {[] { return true; }, [] { return std::string(); }, [] {}};
    layer.alert = spec;
    self->layers.push_back(std::move(layer));
  });
  // Uses up the long press, so another call for the same item does not open a second menu.
  r.lastItemLongPressed = false;
}

// Draws the box in two passes: the height is added up first, from the same gaps the drawing below
// leaves (16 after the title, 24 after the message, 20 after a field, 18 after a button), then the
// parts are laid out. A gap or size changed in one place must be changed in the other.
void Runtime::Impl::drawAlert(Layer& layer) {
  // With the owner gone, the strings that the fields point to may be gone too.
  if (layer.hasOwner && layer.owner.expired()) return;
  const AlertSpec& spec = layer.alert;
  const float width = 960;
  const float inner = width - 120;
  float height = 100;
  if (!spec.title.empty()) height += measureText(spec.title, TextStyle::title3, Weight::bold, inner).y + 16;
  if (!spec.message.empty()) height += measureText(spec.message, TextStyle::body, {}, inner).y + 24;
  height += static_cast<float>(spec.fields.size()) * (face(32, false).size + 36 + 20);
  height += static_cast<float>(spec.buttons.size()) * (pointSize(TextStyle::headline) * 1.2f + 36 + 18);
  // Centred, but never higher than 40 from the top: on a 1920 x 1080 display a box 400 high sits
  // at x 480, y 340, while one 1040 high would get y 20 and is put at 40.
  const Rect box{(display.x - width) / 2, std::max(40.0f, (display.y - height) / 2), width, height};
  drawRect(box, Color::panel(), 28);
  Element e;
  e.role = layer.kind == LayerKind::alert ? Role::alert : Role::dialog;
  e.id = layer.id;
  e.label = spec.title;
  e.value = spec.message;
  e.rect = box;
  record(std::move(e));
  beginLayerArea(box.inset(60), box.inset(60));
  ImGui::SetCursorScreenPos(ImVec2(box.x + 60, box.y + 50));
  IdScope scope("alert");
  if (!spec.title.empty()) {
    text(spec.title, TextOptions(TextStyle::title3).weighted(Weight::bold).wrapped(inner).aligned(Align::centre));
    vspace(16);
  }
  if (!spec.message.empty()) {
    text(spec.message, TextOptions(TextStyle::body).colored(Color::secondary()).wrapped(inner).aligned(Align::centre));
    vspace(24);
  }
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    const AlertField& field = spec.fields[i];
    if (!field.text) continue;
    // Ids go by position, so fields with equal placeholders stay apart. The field edits the
    // caller's string in place.
    textField("field" + std::to_string(i), field.placeholder, *field.text,
              {field.secure, inner, true, i == 0});
    vspace(20);
  }
  // Buttons act after the frame: the action may change what presented the alert.
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    const AlertButton& b = spec.buttons[i];
    ButtonOptions options;
    options.enabled = b.enabled;
    options.minWidth = inner;
    // The first button asks for the focus only where there is no field to type in.
    options.preferredFocus = spec.fields.empty() && i == 0;
    options.symbol = b.symbol;
    if (b.kind == AlertButton::Kind::destructive) options.foreground = Color::red();
    if (button("button" + std::to_string(i), b.title, options)) {
      Runtime::Impl* self = this;
      const std::string id = layer.id;
      // Copied because b lies inside the layer, which is removed before the action runs.
      auto action = b.action;
      std::weak_ptr<Screen> owner = layer.owner;
      const bool hasOwner = layer.hasOwner;
      defer([self, id, action, owner, hasOwner]() {
        const std::size_t index = self->findLayer(id);
        // Should two presses be queued in one frame, the first removes the layer and the second
        // ends here, so only one action runs.
        if (index == std::string::npos) return;
        if (hasOwner && owner.expired()) return;
        // The layer goes before the action runs, so an action that presents the same alert again
        // does not meet the old one.
        self->removeLayersFrom(index, true);
        if (action) action();
      });
    }
    vspace(18);
  }
}

// ---- NavigationStack --------------------------------------------------------------------

NavigationStack::NavigationStack(ScreenPtr root, bool showsTitle) : showsTitle_(showsTitle) {
  // The root must not be null. It is never popped, so screens_.back() is valid everywhere below.
  screens_.push_back(std::move(root));
}

namespace {

// A control of the bar: its symbol, on a bright platter that grows a little while it is focused.
void barButton(const BarItem& item, float size) {
  ItemOptions options;
  options.label = item.label;
  options.value = item.symbol;
  const bool pressed = focusable(item.id, {size, size}, [&](const ItemContext& c) {
    // Only the drawing grows, by up to a tenth about the centre: a control of size 100 is drawn at
    // 110 when fully focused, while its place in the layout stays 100 and its neighbours do not
    // move.
    const float grow = 1 + 0.1f * c.focusProgress;
    const Vec2 m = c.rect.centre();
    const Rect shown{m.x - size * grow / 2, m.y - size * grow / 2, size * grow, size * grow};
    drawRect(shown, Color::focusPlate().withAlpha(c.focusProgress), shown.w / 2);
    drawSymbol(item.symbol, shown.inset(shown.w * 0.15f), item.color);
  }, options);
  // Runs while the bar is being drawn; a push or pop it makes is deferred, so the screens do not
  // change under body().
  if (pressed && item.action) item.action();
}

}  // namespace

void NavigationStack::body() {
  auto& r = rt();
  // Remembered for push and pop, which may be called outside drawing and need to know whose focus
  // to change.
  layer_ = r.drawingLayer;
  r.navStack.push_back(this);
  ScreenPtr top = screens_.back();
  const std::string heading = top->title();
  const bool titled = showsTitle_ && !heading.empty();
  const std::vector<BarItem> items = top->leadingBarItems();
  const bool hasBar = titled || !items.empty();
  // The bar (its controls, then the title) takes its place above the screen but is drawn after
  // it, so that the screen's own background does not cover it. The layer already keeps it inside
  // the safe area.
  const Vec2 start = cursor();
  const TextOptions titleStyle = TextOptions(TextStyle::largeTitle).lines(1);
  // Without a title the sample text gives the height, so a bar of controls alone is as tall as a
  // titled one.
  const float barHeight = measureText(titled ? heading : std::string("Ag"), titleStyle).y;
  constexpr float spacing = 24;
  if (hasBar) setCursor({start.x, start.y + barHeight + spacing});
  // The depth is part of the scope (nav1 for the root, nav2 for the first screen pushed), so equal
  // ids on two levels do not share focus or state.
  const std::string scopeName = "nav" + std::to_string(screens_.size());
  {
    IdScope scope(scopeName);
    embed(top);
  }
  if (hasBar) {
    // The bar is drawn by moving the cursor back up; restoring it lets whatever follows the stack
    // continue below the screen.
    const Vec2 after = cursor();
    float x = start.x;
    {
      IdScope scope(scopeName);
      for (const BarItem& item : items) {
        setCursor({x, start.y});
        barButton(item, barHeight);
        x += barHeight + spacing;
      }
    }
    if (titled) {
      setCursor({x, start.y});
      text(heading, titleStyle);
      Element title;
      title.role = Role::title;
      title.label = heading;
      title.rect = {x, start.y, 0, pointSize(TextStyle::largeTitle)};
      r.record(std::move(title));
    }
    setCursor(after);
  }
  r.navStack.pop_back();
}

std::string NavigationStack::title() const { return screens_.back()->title(); }

// The shown screen has the first say, so a stack nested in it pops before this one does.
bool NavigationStack::handleBack() {
  if (screens_.back()->handleBack()) return true;
  // Counts the stack as it will be once the queued steps have run. With two screens and one pop
  // already queued, 2 > 1 + 1 fails, and a second Back is left to whoever holds the stack.
  if (screens_.size() + pendingPush_.size() > 1 + static_cast<std::size_t>(pendingPops_)) {
    pop();
    return true;
  }
  return false;
}

// With no current runtime the screen is added at once and no focus is saved. Otherwise it waits in
// pendingPush_, and each deferred step takes the front one, so several pushes arrive in order.
void NavigationStack::push(ScreenPtr screen) {
  Runtime::Impl* r = currentRuntime();
  if (!r) {
    screens_.push_back(std::move(screen));
    return;
  }
  pendingPush_.push_back(screen);
  // Guards the raw this in the deferred step. It works only for a stack held by a shared pointer;
  // for any other it counts as expired and the push does nothing.
  std::weak_ptr<Screen> self = weak_from_this();
  const int layer = layer_;
  r->defer([r, self, this, layer]() {
    if (self.expired() || pendingPush_.empty()) return;
    const bool layerOk = layer >= 0 && static_cast<std::size_t>(layer) < r->layers.size();
    // One entry is saved for each deferred push, an empty one when the layer is gone, so that the
    // entries stay in step with the screens for pop.
    savedFocus_.push_back(layerOk ? r->layers[static_cast<std::size_t>(layer)].focusedId : std::string());
    screens_.push_back(pendingPush_.front());
    pendingPush_.erase(pendingPush_.begin());
    if (layerOk) {
      // The focus goes into the screen pushed, not to whatever else the layer shows.
      Layer& shown = r->layers[static_cast<std::size_t>(layer)];
      shown.focusedId.clear();
      shown.focusScreen = screens_.back();
    }
  });
}

void NavigationStack::pop() {
  Runtime::Impl* r = currentRuntime();
  if (!r) {
    if (screens_.size() > 1) screens_.pop_back();
    return;
  }
  // Counted at once, so that handleBack sees pops that have not run yet.
  ++pendingPops_;
  std::weak_ptr<Screen> self = weak_from_this();
  const int layer = layer_;
  r->defer([r, self, this, layer]() {
    if (self.expired()) return;
    --pendingPops_;
    // More pops than pushed screens may be queued; the extra ones stop here, after their count was
    // taken back.
    if (screens_.size() <= 1) return;
    screens_.pop_back();
    // Nothing is saved for a screen pushed without a runtime; the focus is then left empty, for
    // the shown screen to place.
    const std::string focus = savedFocus_.empty() ? std::string() : savedFocus_.back();
    if (!savedFocus_.empty()) savedFocus_.pop_back();
    if (layer >= 0 && static_cast<std::size_t>(layer) < r->layers.size()) {
      // Back to the item that pushed; should it be gone, to the screen shown again.
      Layer& shown = r->layers[static_cast<std::size_t>(layer)];
      shown.focusedId = focus;
      shown.focusScreen = screens_.back();
    }
  });
}

// ---- TabView --------------------------------------------------------------------------------

TabView::TabView(std::vector<TabItem> tabs, std::function<std::string()> selection,
                 std::function<void(const std::string&)> select)
    : tabs_(std::move(tabs)), selection_(std::move(selection)), select_(std::move(select)) {}

std::string TabView::title() const {
  const std::string selected = selection_();
  for (const auto& tab : tabs_) {
    if (tab.tag == selected && tab.screen) return tab.screen->title();
  }
  return {};
}

void TabView::replaceScreen(const std::string& tag, ScreenPtr screen) {
  for (auto& tab : tabs_) {
    if (tab.tag == tag) tab.screen = std::move(screen);
  }
}

namespace {

// What the bar keeps between frames; the shell makes a new TabView whenever the selection
// changes, so it lives in the view state.
struct TabBarState {
  std::string shown;                                 // the selection the bar last drew or made
  std::map<std::string, std::string> contentFocus;  // per tab, its item focused last
};

}  // namespace

void TabView::body() {
  auto& r = rt();
  const std::string selected = selection_();
  std::any& kept = viewState("tabbar#state");
  if (!kept.has_value()) kept = TabBarState{};
  TabBarState& state = std::any_cast<TabBarState&>(kept);
  // The selection was set in code: the focus moves to the new tab instead of taking the
  // selection back to the tab it rests on.
  const bool selectedInCode = !state.shown.empty() && state.shown != selected;
  state.shown = selected;
  const Vec2 origin = cursor();
  const float regionWidth = r.regions.empty() ? r.display.x : r.regions.back().w;
  const TextStyle style = TextStyle::headline;
  const float iconSize = 34;
  std::vector<float> widths;
  float total = 0;
  for (const auto& tab : tabs_) {
    // 36 of padding at each side, the icon, and 14 between icon and label: a label 100 wide makes
    // a tab of 220.
    widths.push_back(measureText(tab.label, style).x + iconSize + 14 + 72);
    total += widths.back();
  }
  // Gaps lie between tabs only; the test keeps an empty list from wrapping the unsigned size below
  // zero.
  total += 12.0f * static_cast<float>(tabs_.size() > 0 ? tabs_.size() - 1 : 0);
  // Centres the row: three tabs of 220 with two gaps take 684, so in a region 1800 wide the first
  // starts 558 from its left edge.
  float x = origin.x + (regionWidth - total) / 2;
  const float y = origin.y;  // the top of the safe area
  const float h = 76;
  std::string selectedId;
  std::vector<std::string> ids;
  bool redirect = false;
  r.drawingTabs = true;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const TabItem& tab = tabs_[i];
    const bool isSelected = tab.tag == selected;
    setCursor({x, y});
    ItemOptions options;
    options.preferredFocus = isSelected;
    options.role = Role::tab;
    options.label = tab.label;
    const std::string id = "tabbar/" + tab.tag;
    ids.push_back(r.scoped(id));
    if (isSelected) selectedId = ids.back();
    const bool pressed = focusable(id, {widths[i], h}, [&](const ItemContext& item) {
      const Rect rect = item.rect;
      const float p = item.focusProgress;
      // The selected tab rests on the style's wash; the focused one turns into the focus plate.
      drawRect(rect, mix(Color::wash(isSelected ? 0.16f : 0.0f), Color::focusPlate(), p), h / 2);
      const Color ink = p > 0.5f ? Color::onFocusPlate() : (isSelected ? Color::primary() : Color::secondary());
      drawSymbol(tab.symbol, {rect.x + 36, rect.centre().y - iconSize / 2, iconSize, iconSize}, ink);
      drawText({rect.x + 36 + iconSize + 14, rect.centre().y - pointSize(style) * 0.6f}, tab.label, style, ink);
    }, options);
    // Symbol and selection for tests.
    if (!r.building.empty()) {
      r.building.back().value = tab.symbol;
      if (isSelected) r.building.back().value += " selected";
    }
    // On a television, moving the focus along the bar selects the tab; coming up from the
    // content lands on the selected tab instead of whichever tab is nearest. A press (a click,
    // from wherever the focus was) selects the tab pressed.
    if (!isSelected && !pressed && lastItemFocused() && (!focusWasOnBar_ || selectedInCode)) {
      redirect = true;
    } else if ((pressed || lastItemFocused()) && !isSelected) {
      select_(tab.tag);
      // Records the bar's own choice, so that the next frame does not take it for a selection made
      // in code.
      state.shown = tab.tag;
      r.wantFrame = true;  // the content drawn below is the tab left
    }
    x += widths[i] + 12;
  }
  r.drawingTabs = false;
  // Serves both a Back from the content and a redirect. While no tab matches the selection there
  // is nowhere to go, and the request from Back stays set.
  if ((focusToBar_ || redirect) && !selectedId.empty()) {
    requestFocus("/" + selectedId);
    focusToBar_ = false;
  }
  layerFocusOnBar_ = false;
  const std::string focus = r.currentLayer().focusedId;
  for (const auto& id : ids) layerFocusOnBar_ = layerFocusOnBar_ || id == focus;
  // Having no focus counts as being on the bar here, so the first focus to land there is not
  // redirected. handleBack uses the stricter layerFocusOnBar_, so a Back with nothing focused goes
  // to the bar.
  focusWasOnBar_ = layerFocusOnBar_ || focus.empty();
  // Down from the bar lands where the viewer left the tab's screen, or on the first item of its
  // row, not on whichever card lies under the tab.
  const std::string content = r.scoped("tab:" + selected) + "/";
  // A test for a prefix; the slash that ends it keeps tab "a" from claiming items of a tab "ab".
  if (focus.rfind(content, 0) == 0) state.contentFocus[selected] = focus;
  if (r.drawingTop) r.focusEntries.push_back({ids, RemoteKey::down, content, state.contentFocus[selected]});
  setCursor({origin.x, y + h + 24});
  for (const auto& tab : tabs_) {
    if (tab.tag != selected || !tab.screen) continue;
    IdScope scope("tab:" + tab.tag);
    embed(tab.screen);
  }
}

bool TabView::handleBack() {
  const std::string selected = selection_();
  for (const auto& tab : tabs_) {
    if (tab.tag == selected && tab.screen && tab.screen->handleBack()) return true;
  }
  // Back inside a tab's content first returns the focus to the tab bar; on the bar it does nothing.
  if (!layerFocusOnBar_) {
    // Only noted here: the next body() moves the focus, which is why a frame is asked for.
    focusToBar_ = true;
    if (Runtime::Impl* r = currentRuntime()) r->wantFrame = true;
    return true;
  }
  return false;
}

}  // namespace tavek::ui
