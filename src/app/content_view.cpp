#include "app/content_view.hpp"

#include "platform/log.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {

ContentView::ContentView(std::shared_ptr<AppCoordinator> coordinator) : coordinator_(std::move(coordinator)) {}

void ContentView::body() {
  if (!tabView_ || builtAt_ != coordinator_->changeCount()) {
    tabView_ = coordinator_->buildTabView();
    builtAt_ = coordinator_->changeCount();
  }
  ui::fillBackground({0.07f, 0.07f, 0.09f, 1});
  ui::embed(tabView_);
}

bool ContentView::handleBack() { return tabView_ && tabView_->handleBack(); }

std::string ContentView::title() const { return tabView_ ? tabView_->title() : std::string(); }

const std::shared_ptr<AppCoordinator>& TavekApp::coordinator() {
  if (!coordinator_) coordinator_ = AppCoordinator::make(services_);
  return coordinator_;
}

ui::ScreenPtr TavekApp::body() { return std::make_shared<ContentView>(coordinator()); }

int TavekApp::run(ui::WindowOptions options) {
  ui::WindowApp window(std::move(options));
  window.setRoot(body());
  const int code = window.run();
  window.setRoot(nullptr);
  return code;
}

}  // namespace tavek::app
