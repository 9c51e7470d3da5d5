#pragma once
// The settings tab: sign-in rows for the account services, Trakt pairing, the personal TMDb API
// key, the reward coins and the content language. It keeps no data of its own: every value is
// read again at each drawing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/login_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::app {

class AppCoordinator;

// What the screen reads and opens. The coordinator fills it; tests fill it themselves.
struct SettingsSource {
  std::function<std::string()> selectedLanguage;
  std::function<void(const std::string&)> setLanguage;
  std::function<std::optional<std::string>()> traktUsername;
  std::function<std::optional<std::string>()> tmdbUsername;
  std::function<std::optional<std::string>()> sosacUsername;
  std::function<std::optional<std::string>()> fastShareUsername;
  std::function<std::optional<std::string>()> webshareUsername;
  std::function<void(const std::string&)> saveTmdbApiKey;
  // True when the secret store keeps what it is given only until Tavek quits.
  std::function<bool()> secretsKeptForThisRunOnly;
  std::function<std::int64_t()> totalCoins;
  std::function<ui::ScreenPtr(accounts::LoginServiceType)> loginScreen;
  std::function<ui::ScreenPtr()> traktPairingScreen;

  static SettingsSource from(const std::shared_ptr<AppCoordinator>& coordinator);
};

class SettingsView : public ui::Screen {
 public:
  explicit SettingsView(std::shared_ptr<AppCoordinator> coordinator);
  explicit SettingsView(SettingsSource source);
  void body() override;
  void onAppear() override;

  // The offered content languages: (code, name shown as written in every language).
  static const std::vector<std::pair<std::string, std::string>>& languages();

 private:
  bool row(const std::string& id, const std::string& title, const std::optional<std::string>& value,
           bool focusable = true);
  void accountsSection();
  void languageSection();

  // The account names come from the keychain (a D-Bus round trip each), so they are read when
  // the screen appears and then at most once a second while it is drawn, not in every frame.
  void refreshAccounts(bool force);
  struct Accounts {
    std::optional<std::string> trakt, tmdb, sosac, fastShare, webshare;
    std::int64_t coins = 0;
    bool secretsKeptForThisRunOnly = false;
  };

  SettingsSource source_;
  Accounts accounts_;
  double accountsReadAt_ = -1;
  bool presentAlert_ = false;
  std::string alertTextField_;
};

}  // namespace tavek::app
