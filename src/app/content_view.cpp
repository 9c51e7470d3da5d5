#include "app/content_view.hpp"

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/log.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {

namespace {

// The window's root while the secret store is being chosen and the settings file read: the
// shell reads both as it is made (stored sign-ins and tokens, the settings), asking the Secret
// Service can take a second on a box without a session bus, and a large settings file as long.
// Until then the window shows the shell's bare background, and the loop goes on: a display lost
// meanwhile ends the program at once.
class StartingView : public ui::Screen {
 public:
  StartingView(std::shared_ptr<accounts::DeferredSecretStore> store, std::function<ui::ScreenPtr()> make)
      : store_(std::move(store)), make_(std::move(make)) {
    // Wakes the loop, which sleeps while nothing changes.
    store_->whenChosen([] { platform::MainQueue::post([] {}); });
    platform::DefaultsStore::shared().whenLoaded([] { platform::MainQueue::post([] {}); });
  }
  void body() override {
    if (!content_ && store_->isChosen() && platform::DefaultsStore::shared().isLoaded()) content_ = make_();
    if (content_) {
      ui::embed(content_);
    } else {
      ui::fillBackground(ui::Color::background());
    }
  }
  bool handleBack() override { return content_ && content_->handleBack(); }
  std::string title() const override { return content_ ? content_->title() : std::string(); }

 private:
  std::shared_ptr<accounts::DeferredSecretStore> store_;
  std::function<ui::ScreenPtr()> make_;
  ui::ScreenPtr content_;
};

}  // namespace

ContentView::ContentView(std::shared_ptr<AppCoordinator> coordinator) : coordinator_(std::move(coordinator)) {}

void ContentView::body() {
  if (!tabView_ || builtAt_ != coordinator_->changeCount()) {
    tabView_ = coordinator_->buildTabView();
    builtAt_ = coordinator_->changeCount();
  }
  ui::fillBackground(ui::Color::background());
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
  // The settings file is read while the window opens.
  platform::DefaultsStore::shared();
  ui::WindowApp window(std::move(options));
  window.setRoot(std::make_shared<StartingView>(accounts::defaultSecretStore(), [this] { return body(); }));
  const int code = window.run();
  window.setRoot(nullptr);
  return code;
}

}  // namespace tavek::app
