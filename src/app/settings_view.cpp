/*
 * Draws the settings tab from the callbacks in a SettingsSource, so the view itself does not call
 * the coordinator. In each drawing body() places the gear on the left and runs the accounts and
 * language sections inside one scroll on the right. The accounts section first refreshes a
 * snapshot that is at most about a second old and draws its rows from it, while the language
 * section asks the source directly. A row reports a press as its return value, and the section
 * acts on it at once by pushing a screen, raising the alert flag or setting the language.
 */
#include "app/settings_view.hpp"

#include "accounts/keychain.hpp"
#include "accounts/login_view.hpp"
#include "app/app_coordinator.hpp"
#include "app/rewards.hpp"
#include "tmdb/client/client.hpp"
#include "platform/localization.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {
namespace {

// Both sections, every row whole (the TMDb key row included), fit the list's height under the
// tab bar: the ticked language is always on screen.
constexpr float kRowHeight = 58;
// Left below each account and language row, and again below the note under the TMDb key row.
constexpr float kRowSpacing = 8;
// Taken off the width of every row and off the width of the list, and also used as the gear's
// distance from the top, so a change here moves all three.
constexpr float kColumnMargin = 50;

// An empty name counts as no name: the row then shows no value, and for TMDb the API key row is
// not offered.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// The callbacks hold the coordinator weakly, so a settings screen does not keep it alive. Those
// that need it lock it for the length of one call. Once it is gone the readers give an empty
// result and setLanguage does nothing.
SettingsSource SettingsSource::from(const std::shared_ptr<AppCoordinator>& coordinator) {
  std::weak_ptr<AppCoordinator> weak = coordinator;
  SettingsSource s;
  s.selectedLanguage = [weak] {
    auto app = weak.lock();
    return app ? app->selectedLanguage() : std::string();
  };
  s.setLanguage = [weak](const std::string& code) {
    if (auto app = weak.lock()) app->setLanguage(code);
  };
  s.webshareUsername = [weak]() -> std::optional<std::string> {
    auto app = weak.lock();
    // The service can be missing while the coordinator lives, so both are checked before the name
    // is read. The FastShare and Sosac readers below follow the same rule.
    if (!app || !app->webshareService()) return std::nullopt;
    return app->webshareService()->username();
  };
  s.tmdbUsername = [weak]() -> std::optional<std::string> {
    auto app = weak.lock();
    return app ? app->tmdbUsername() : std::nullopt;
  };
  s.fastShareUsername = [weak]() -> std::optional<std::string> {
    auto app = weak.lock();
    if (!app || !app->fastShareService()) return std::nullopt;
    return app->fastShareService()->userName();
  };
  s.sosacUsername = [weak]() -> std::optional<std::string> {
    auto app = weak.lock();
    if (!app || !app->sosacService()) return std::nullopt;
    return app->sosacService()->username();
  };
  s.saveTmdbApiKey = [](const std::string& key) { tmdb::TMDbClient::saveUserAPIKey(key); };
  // The answer is the opposite of what the store reports: a persistent store means false here.
  s.secretsKeptForThisRunOnly = [] { return !accounts::KeychainWrapper::shared()->store()->isPersistent(); };
  s.totalCoins = [] { return RewardsCoordinator::totalCoins(); };
  // The login view gets a way to look the service up, not the service itself. That lookup holds
  // its own weak pointer and gives null when the coordinator is gone.
  s.loginScreen = [weak](accounts::LoginServiceType type) -> ui::ScreenPtr {
    return std::make_shared<accounts::LoginView>(
        type, [weak](accounts::LoginServiceType t) -> std::shared_ptr<accounts::LoginService> {
          auto app = weak.lock();
          return app ? app->loginService(t) : nullptr;
        });
  };
  s.traktUsername = [weak]() -> std::optional<std::string> {
    auto app = weak.lock();
    return app ? app->traktLoginService()->savedUsername() : std::nullopt;
  };
  // A fresh pairing service over a fresh Trakt service each time; both share the process-wide
  // client credentials and tokens with the coordinator's.
  s.traktPairingScreen = []() -> ui::ScreenPtr {
    return std::make_shared<trakt::TraktPairingView>(
        std::make_shared<trakt::TraktTVLoginService>(std::make_shared<trakt::TraktService>()));
  };
  return s;
}

// The shared pointer is needed only while from() runs. Afterwards the view is left with the weak
// references inside its callbacks.
SettingsView::SettingsView(std::shared_ptr<AppCoordinator> coordinator)
    : SettingsView(SettingsSource::from(coordinator)) {}

SettingsView::SettingsView(SettingsSource source) : source_(std::move(source)) {}

// Built once and returned by reference. The order is the order on screen, and each code is both
// compared with the selected language and handed to setLanguage, so it must be spelled as the
// source spells it.
const std::vector<std::pair<std::string, std::string>>& SettingsView::languages() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"en", "English"}, {"sk", "Slovenčina"}, {"cs", "Čeština"}};
  return list;
}

// Draws one row at the cursor, moves on by the row's height and spacing, and returns true only
// when a focusable row was pressed. With focusable false the result is always false.
bool SettingsView::row(const std::string& id, const std::string& title, const std::optional<std::string>& value,
                       bool focusable) {
  const ui::Vec2 start = ui::cursor();
  const float width = ui::availableWidth() - kColumnMargin;
  // Text is centred by its measured height: in a 58 high row a text 30 high starts 14 below the
  // top. The value is placed by its measured width so that it ends 32 before the right edge.
  auto drawRow = [&](const ui::Rect& rect, float focus) {
    const ui::RowLook look = ui::drawRowBackground(rect, focus, ui::Color::wash(0.07f));
    const ui::Vec2 titleSize = ui::measureText(title, ui::TextStyle::headline);
    ui::drawText({rect.x + 32, rect.y + (rect.h - titleSize.y) / 2}, title, ui::TextStyle::headline, look.primary);
    if (value) {
      const ui::Vec2 valueSize = ui::measureText(*value, ui::TextStyle::subheadline);
      ui::drawText({rect.right() - 32 - valueSize.x, rect.y + (rect.h - valueSize.y) / 2}, *value,
                   ui::TextStyle::subheadline, look.secondary);
    }
  };
  bool pressed = false;
  if (focusable) {
    ui::ItemOptions options;
    options.label = title;
    // A missing value is handed over as an empty text, since the option takes a plain string.
    options.value = value.value_or("");
    pressed = ui::focusable(id, {width, kRowHeight},
                            [&](const ui::ItemContext& c) { drawRow(c.rect, c.focusProgress); }, options);
  } else {
    // Not a control: drawn, and listed as plain texts.
    const ui::Rect rect{start.x, start.y, width, kRowHeight};
    ui::drawRect(rect, ui::Color::wash(0.07f), 14);
    // The height comes from a sample with a tall letter and a descender, so the title's position
    // does not depend on which letters it has.
    ui::setCursor({start.x + 32, start.y + (kRowHeight - ui::measureText("Ag", ui::TextStyle::headline).y) / 2});
    ui::text(title, ui::TextOptions(ui::TextStyle::headline).lines(1));
    if (value) {
      const ui::Vec2 valueSize = ui::measureText(*value, ui::TextStyle::subheadline);
      ui::setCursor({rect.right() - 32 - valueSize.x, start.y + (kRowHeight - valueSize.y) / 2});
      ui::text(*value, ui::TextOptions(ui::TextStyle::subheadline).colored(ui::Color::secondary()).lines(1));
    }
    // Placing the two texts moved the cursor. It is put back to the row's left edge, one row
    // height down, so that the next row lines up.
    ui::setCursor({start.x, start.y + kRowHeight});
  }
  ui::vspace(kRowSpacing);
  return pressed;
}

// Forced, so the names shown on appearing are freshly read even if the last reading is less than a
// second old.
void SettingsView::onAppear() { refreshAccounts(true); }

void SettingsView::refreshAccounts(bool force) {
  const double now = ui::now();
  // A negative time means nothing was read yet, so the first call reads even when not forced.
  // After a reading at 10.0 a call at 10.9 returns here, and one at 11.0 reads again.
  if (!force && accountsReadAt_ >= 0 && now - accountsReadAt_ < 1.0) return;
  accountsReadAt_ = now;
  auto read = [](const std::function<std::optional<std::string>()>& f) {
    // A callback that was not set gives no name, so a source may be filled only in part.
    return f ? nonEmpty(f()) : std::nullopt;
  };
  accounts_.trakt = read(source_.traktUsername);
  accounts_.tmdb = read(source_.tmdbUsername);
  accounts_.sosac = read(source_.sosacUsername);
  accounts_.fastShare = read(source_.fastShareUsername);
  accounts_.webshare = read(source_.webshareUsername);
  accounts_.coins = source_.totalCoins ? source_.totalCoins() : 0;
  // Without the callback the flag stays false and the note about the key is not shown.
  accounts_.secretsKeptForThisRunOnly = source_.secretsKeptForThisRunOnly && source_.secretsKeptForThisRunOnly();
}

void SettingsView::accountsSection() {
  using accounts::LoginServiceType;
  // Must come before the rows, which read only the snapshot.
  refreshAccounts(false);
  // Opens nothing when the callback is not set or gives a null screen.
  auto open = [&](LoginServiceType type) {
    if (!source_.loginScreen) return;
    if (auto screen = source_.loginScreen(type)) ui::push(screen);
  };

  ui::text(platform::localized("accounts"), ui::TextOptions(ui::TextStyle::title3).colored(ui::Color::secondary()));
  ui::vspace(12);

  // row() stands first in the condition because it also draws: with the operands swapped, the row
  // would vanish whenever no pairing callback is set.
  if (row("trakt", platform::localized("Trakt"), accounts_.trakt) && source_.traktPairingScreen) {
    if (auto screen = source_.traktPairingScreen()) ui::push(screen);
  }
  // Refers to the snapshot, which nothing below changes, so the login row and the key row agree
  // within one drawing.
  const auto& tmdbUser = accounts_.tmdb;
  if (row("tmdb_login", platform::localized("tmdb_login"), tmdbUser)) open(LoginServiceType::tmdb);
  if (tmdbUser) {
    // A press only raises the flag; the alert is described further down, in each drawing while a
    // TMDb name is present.
    if (row("tmdb_api", platform::localized("tmdb_api"), std::nullopt)) presentAlert_ = true;
    if (accounts_.secretsKeptForThisRunOnly) {
      // A key typed here would be gone before the next start, the first that would use it.
      ui::text(platform::localized("tmdb_api_run_only"), ui::TextOptions(ui::TextStyle::footnote)
                                                              .colored(ui::Color::secondary())
                                                              .wrapped(ui::availableWidth() - kColumnMargin));
      ui::vspace(kRowSpacing);
    }
    ui::AlertSpec spec;
    spec.title = platform::localized("Access to Api!");
    spec.message = platform::localized("Please enter your TMDB API.");
    // The field points at a member because the typed text has to outlast this call: the Save
    // handler reads it later.
    spec.fields.push_back({"", &alertTextField_, false});
    spec.buttons.push_back({platform::localized("Save"), ui::AlertButton::Kind::normal, [this] {
                              if (source_.saveTmdbApiKey) source_.saveTmdbApiKey(alertTextField_);
                            }});
    spec.buttons.push_back({platform::localized("Cancel"), ui::AlertButton::Kind::cancel, nullptr});
    ui::alert("tmdb_api_alert", presentAlert_, std::move(spec));
  } else {
    // Without a TMDb name the alert is not described, and the flag is lowered so that it does not
    // come up by itself after the next sign-in.
    presentAlert_ = false;
  }
  if (row("sosac_login", platform::localized("sosac_login"), accounts_.sosac)) {
    open(LoginServiceType::sosac);
  }
  if (row("fastshare_login", platform::localized("fastshare_login"), accounts_.fastShare)) {
    open(LoginServiceType::fastShare);
  }
  if (row("webshare_login", platform::localized("webshare_login"), accounts_.webshare)) {
    open(LoginServiceType::webShare);
  }
  const std::int64_t coins = accounts_.coins;
  // Only shown, not a control, so the result is not used. The cast matches the %lld in the format.
  row("rewards", platform::localized("Current_rewards"),
      platform::localized("%lld Coins", {static_cast<long long>(coins)}), false);
}

void SettingsView::languageSection() {
  ui::vspace(20);
  ui::text(platform::localized("language"), ui::TextOptions(ui::TextStyle::title3).colored(ui::Color::secondary()));
  ui::vspace(12);
  // Read in each drawing, unlike the account names, so a change of language shows at the next one.
  // Without the callback no row is ticked.
  const std::string current = source_.selectedLanguage ? source_.selectedLanguage() : std::string();
  const float width = ui::availableWidth() - kColumnMargin;
  for (const auto& [code, name] : languages()) {
    const bool checked = current == code;
    ui::ItemOptions options;
    options.label = name;
    options.value = checked ? "checkmark" : "";
    // The name is captured by an explicit reference because it is a structured binding, which some
    // compilers do not let a lambda capture implicitly.
    const bool pressed = ui::focusable("language." + code, {width, kRowHeight}, [&, &name = name](const ui::ItemContext& c) {
      const ui::RowLook look = ui::drawRowBackground(c.rect, c.focusProgress, ui::Color::wash(0.07f));
      const ui::Vec2 size = ui::measureText(name, ui::TextStyle::headline);
      ui::drawText({c.rect.x + 32, c.rect.y + (c.rect.h - size.y) / 2}, name, ui::TextStyle::headline, look.primary);
      // The symbol is 40 wide and starts 80 before the right edge, which leaves 40 free: with the
      // edge at 900 it covers 820 to 860.
      if (checked) ui::drawSymbol("checkmark", {c.rect.right() - 80, c.rect.y + (c.rect.h - 40) / 2, 40, 40}, look.primary);
    }, options);
    // The tick was decided from the value read before the loop, so it moves at the next drawing.
    if (pressed && source_.setLanguage) source_.setLanguage(code);
    ui::vspace(kRowSpacing);
  }
}

void SettingsView::body() {
  // Kept because both columns are placed from the same top left corner.
  const ui::Vec2 origin = ui::cursor();
  // With 1800 available each column is 900 wide, and the 150 wide gear starts 375 from the left.
  const float columnWidth = ui::availableWidth() / 2;
  // Left column: the gear, kept at the top.
  ui::drawSymbol("gearshape.2.fill",
                 {origin.x + (columnWidth - 150) / 2, origin.y + kColumnMargin, 150, 150}, ui::Color::gray());
  // Right column: the list.
  ui::setCursor({origin.x + columnWidth, origin.y});
  ui::beginScroll("settings.list", ui::Axis::vertical, {columnWidth - kColumnMargin, 0});
  accountsSection();
  languageSection();
  ui::endScroll();
}

}  // namespace tavek::app
