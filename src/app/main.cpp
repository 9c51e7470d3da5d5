// The application: loads the configuration, opens the window with the tab shell and runs until
// the window closes or SIGINT/SIGTERM arrive (SDL turns both into a quit event).
#include <exception>
#include <string>

#include "accounts/keychain.hpp"
#include "app/content_view.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "ui/window_app.hpp"

int main() {
  using namespace tavek;
  platform::Config::shared();
  // Asking the Secret Service takes a while; it goes on while the window opens.
  accounts::defaultSecretStore();
  platform::logLine("Tavek started; configuration from " + platform::configDirectory() + "/config.json");
  try {
    app::TavekApp application;
    ui::WindowOptions options;
    options.images = images::installCachedImageSource(platform::Config::shared());
    const int code = application.run(std::move(options));
    platform::logLine("Tavek stopping");
    return code;
  } catch (const ui::WindowError& error) {
    platform::logLine(std::string("Tavek cannot open its window: ") + error.what());
    return 1;
  } catch (const std::exception& error) {
    platform::logLine(std::string("Tavek stopped: ") + error.what());
    return 1;
  }
}
