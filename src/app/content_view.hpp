#pragma once
// The root view and the application scene.
#include <memory>

#include "app/app_coordinator.hpp"
#include "ui/core.hpp"
#include "ui/presentation.hpp"
#include "ui/window_app.hpp"

namespace tavek::app {

// Shows the coordinator's tab shell, built again whenever the coordinator announces a change.
class ContentView : public ui::Screen {
 public:
  explicit ContentView(std::shared_ptr<AppCoordinator> coordinator);
  void body() override;
  bool handleBack() override;
  std::string title() const override;
  const std::shared_ptr<ui::TabView>& tabView() const { return tabView_; }

 private:
  std::shared_ptr<AppCoordinator> coordinator_;
  std::shared_ptr<ui::TabView> tabView_;
  std::uint64_t builtAt_ = 0;
};

class TavekApp {
 public:
  TavekApp() = default;
  explicit TavekApp(AppCoordinator::Services services) : services_(std::move(services)) {}
  // Made once, the first time the scene is set up.
  const std::shared_ptr<AppCoordinator>& coordinator();
  // The window's content: the root view with the coordinator.
  ui::ScreenPtr body();
  // Opens the window and runs until it closes; returns the exit code.
  int run(ui::WindowOptions options = {});

 private:
  AppCoordinator::Services services_;
  std::shared_ptr<AppCoordinator> coordinator_;
};

}  // namespace tavek::app
