#pragma once
// Presenting screens over screens. Calls are declarative: a screen calls them every frame from
// body() with a flag or an optional item that it owns, and the layer exists exactly while the flag
// is true (or the item present). Back, or ui::dismiss() from inside, clears the flag/item.
// The flag and the item must be owned by the calling screen (or its view model): the layer is
// dropped without touching them when that screen goes away.
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/core.hpp"

namespace tavek::ui {

struct PresentationBinding {
  std::function<bool()> isPresented;
  std::function<std::string()> key;  // identity of the presented item ("" for a flag)
  std::function<void()> clear;       // the viewer dismissed it
};

namespace detail {
void present(LayerKind kind, const std::string& id, PresentationBinding binding,
             std::function<ScreenPtr()> content, std::function<void()> onDismiss);
template <class T>
std::string keyOf(const T& item) {
  if constexpr (requires { std::string(item.id); }) {
    return std::string(item.id);
  } else if constexpr (requires { std::to_string(item.id); }) {
    return std::to_string(item.id);
  } else {
    static_assert(requires { item.id; }, "a presented item needs an id");
    return {};
  }
}
}  // namespace detail

// Full-screen cover shown while `isPresented` is true; the viewer can always dismiss it with Back.
void fullScreenCover(const std::string& id, bool& isPresented, std::function<ScreenPtr()> content,
                     std::function<void()> onDismiss = {});

// Full-screen cover shown while `item` holds a value; built from the item, rebuilt when the item's
// id changes; Back resets the item.
template <class T>
void fullScreenCover(const std::string& id, std::optional<T>& item,
                     std::function<ScreenPtr(const T&)> content,
                     std::function<void()> onDismiss = {}) {
  PresentationBinding binding{
      [&item] { return item.has_value(); },
      [&item] { return item ? detail::keyOf(*item) : std::string(); },
      [&item] { item.reset(); }};
  detail::present(LayerKind::cover, id, std::move(binding),
                  [&item, content = std::move(content)]() -> ScreenPtr { return content(*item); },
                  std::move(onDismiss));
}

// A sheet: a panel over the dimmed screen below.
void sheet(const std::string& id, bool& isPresented, std::function<ScreenPtr()> content,
           std::function<void()> onDismiss = {});

// Alerts and dialogs. The AlertSpec is re-read every frame while the alert shows, so `enabled`
// follows the fields. Any button closes the alert after its action; Back runs the cancel button.
struct AlertField {
  std::string placeholder;
  std::string* text = nullptr;
  bool secure = false;
};
struct AlertButton {
  enum class Kind { normal, cancel, destructive };
  std::string title;
  Kind kind = Kind::normal;
  std::function<void()> action;
  bool enabled = true;
  std::string symbol{};  // drawn before the title (a context menu's entries have one)
};
struct AlertSpec {
  std::string title;
  std::string message;
  std::vector<AlertField> fields;
  std::vector<AlertButton> buttons;  // none: a single "OK"
};
void alert(const std::string& id, bool& isPresented, AlertSpec spec);
// A list of actions (an action sheet); a cancel button is added when none is given.
void confirmationDialog(const std::string& id, bool& isPresented, AlertSpec spec);
// Attached to the item drawn just before: a long press on it shows these actions.
void contextMenu(std::vector<AlertButton> actions, std::string title = {});

// Applies `transform` only when `condition` holds (the transformation is not called otherwise).
inline void viewIf(bool condition, const std::function<void()>& transform,
                   const std::function<void()>& otherwise) {
  if (condition) transform(); else otherwise();
}

// A stack of screens with a title; Back pops. Screens inside reach it through ui::push().
class NavigationStack : public Screen {
 public:
  explicit NavigationStack(ScreenPtr root, bool showsTitle = true);
  void body() override;
  std::string title() const override;
  bool handleBack() override;
  void onDisappear() override {}
  void push(ScreenPtr screen);  // applied before the next frame
  void pop();
  std::size_t depth() const { return screens_.size(); }
  ScreenPtr top() const { return screens_.back(); }
  ScreenPtr root() const { return screens_.front(); }

 private:
  std::vector<ScreenPtr> screens_;
  std::vector<std::string> savedFocus_;  // the layer's focus when the next screen was pushed
  std::vector<ScreenPtr> pendingPush_;
  int pendingPops_ = 0;
  int layer_ = 0;
  bool showsTitle_;
};

// Tabs along the top: moving focus onto a tab selects it (as on a television); down enters the
// tab's screen. The selection is a two-way binding.
struct TabItem {
  std::string tag;
  std::string label;
  std::string symbol;
  ScreenPtr screen;
};
class TabView : public Screen {
 public:
  TabView(std::vector<TabItem> tabs, std::function<std::string()> selection,
          std::function<void(const std::string&)> select);
  void body() override;
  std::string title() const override;
  bool handleBack() override;
  const std::vector<TabItem>& tabs() const { return tabs_; }
  void replaceScreen(const std::string& tag, ScreenPtr screen);

 private:
  std::vector<TabItem> tabs_;
  std::function<std::string()> selection_;
  std::function<void(const std::string&)> select_;
  bool focusToBar_ = false;
  bool layerFocusOnBar_ = true;
  bool focusWasOnBar_ = true;
};

}  // namespace tavek::ui
