#include "app/placeholder_screens.hpp"

#include "accounts/login_view.hpp"
#include "app/app_coordinator.hpp"
#include "platform/localization.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {

namespace {

void heading(const std::string& key) {
  ui::setCursor({ui::cursor().x + 80, ui::cursor().y + 30});
  ui::text(platform::localized(key), ui::TextOptions(ui::TextStyle::title).lines(1));
  ui::vspace(20);
}

void notice(const std::string& line) {
  ui::setCursor({ui::cursor().x + 80, ui::cursor().y});
  ui::text(line, ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()).wrapped(1400));
}

}  // namespace

SearchView::SearchView(std::shared_ptr<AppCoordinator> app, std::string language)
    : app_(std::move(app)), language_(std::move(language)) {}

void SearchView::body() {
  heading("search");
  notice(language_);
}

MoviesView::MoviesView(std::shared_ptr<AppCoordinator> app) : app_(std::move(app)) {}

void MoviesView::body() { heading("movies"); }

SeriesView::SeriesView(std::shared_ptr<AppCoordinator> app) : app_(std::move(app)) {}

void SeriesView::body() { heading("series"); }

SettingsView::SettingsView(std::shared_ptr<AppCoordinator> app) : app_(std::move(app)) {}

void SettingsView::body() {
  heading("settings");
  const std::string current = app_->selectedLanguage();
  notice(current);
  ui::vspace(24);
  static const std::pair<const char*, const char*> languages[] = {
      {"en", "English"}, {"sk", "Slovenčina"}, {"cs", "Čeština"}};
  ui::setCursor({ui::cursor().x + 80, ui::cursor().y});
  for (const auto& [code, name] : languages) {
    ui::ButtonOptions options;
    options.minWidth = 520;
    options.symbol = current == code ? "play.fill" : "";
    if (ui::button(std::string("language.") + code, name, options)) app_->setLanguage(code);
    ui::vspace(16);
  }
  // Account rows: for now the services the coordinator already holds.
  ui::vspace(24);
  ui::setCursor({ui::cursor().x + 80, ui::cursor().y});
  ui::ButtonOptions row;
  row.minWidth = 520;
  std::weak_ptr<AppCoordinator> weak = app_;
  auto resolver = [weak](accounts::LoginServiceType type) -> std::shared_ptr<accounts::LoginService> {
    auto app = weak.lock();
    return app ? app->loginService(type) : nullptr;
  };
  static const std::pair<const char*, accounts::LoginServiceType> accounts[] = {
      {"webshare", accounts::LoginServiceType::webShare},
      {"tmdb", accounts::LoginServiceType::tmdb},
      {"fastshare", accounts::LoginServiceType::fastShare},
      {"sosac", accounts::LoginServiceType::sosac}};
  bool first = true;
  for (const auto& [name, type] : accounts) {
    if (!first) {
      ui::vspace(16);
      ui::setCursor({ui::cursor().x + 80, ui::cursor().y});
    }
    first = false;
    if (ui::button(std::string("login.") + name, platform::localized(std::string(name) + "_login"), row)) {
      ui::push(std::make_shared<accounts::LoginView>(type, resolver));
    }
  }
}

}  // namespace tavek::app
