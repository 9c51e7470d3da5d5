/*
 * Drives the settings screen through the headless harness and checks its rows, the API key alert,
 * the language choice and the screens it opens. The view knows the app just through the callbacks
 * of a SettingsSource, so a plain struct can stand behind it: tests change its fields to feed the
 * screen and read them to see what the screen did. The fixture sets the main thread and the
 * interface language before a view is built. The last test leaves the view out and follows a saved
 * key from the real source into the secret store.
 */
#include "app/settings_view.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "tmdb/client/client.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "support/drawn_look.hpp"

namespace tavek::app {
namespace {

using accounts::LoginServiceType;

// A settings source over plain test state.
struct FakeSettings {
  std::string language = "en";
  std::optional<std::string> tmdbUser, traktUser, sosacUser, fastShareUser, webshareUser;
  std::vector<std::string> savedKeys;
  std::vector<LoginServiceType> opened;
  int pairingScreens = 0;
  std::int64_t coins = 0;
  bool runOnly = false;

  // The callbacks capture this, so the struct must stay at its address for as long as the view may
  // call them. They read the fields at each call, which lets a test change a name after the screen
  // is open.
  SettingsSource source() {
    SettingsSource s;
    s.selectedLanguage = [this] { return language; };
    s.setLanguage = [this](const std::string& code) { language = code; };
    s.traktUsername = [this] { return traktUser; };
    s.tmdbUsername = [this] { return tmdbUser; };
    s.sosacUsername = [this] { return sosacUser; };
    s.fastShareUsername = [this] { return fastShareUser; };
    s.webshareUsername = [this] { return webshareUser; };
    s.saveTmdbApiKey = [this](const std::string& key) { savedKeys.push_back(key); };
    s.totalCoins = [this] { return coins; };
    s.secretsKeptForThisRunOnly = [this] { return runOnly; };
    // The title of the stub screen carries the service type, so a test can tell from the top layer
    // which log-in was asked for.
    s.loginScreen = [this](LoginServiceType type) -> ui::ScreenPtr {
      opened.push_back(type);
      return std::make_shared<ui::FunctionScreen>("login " + accounts::title(type), [] {});
    };
    s.traktPairingScreen = [this]() -> ui::ScreenPtr {
      ++pairingScreens;
      return std::make_shared<ui::FunctionScreen>("pairing", [] {});
    };
    return s;
  }
};

class SettingsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
  }
  // The interface language is shared by the whole process, and one test switches it to cs and sk,
  // so it must not leak into the next test.
  void TearDown() override { platform::setUiLanguage(""); }
  void open(FakeSettings& fake) {
    // The navigation stack gives the rows somewhere to push their log-in screens and lets Back
    // return to the settings.
    h.setRoot(std::make_shared<ui::NavigationStack>(std::make_shared<SettingsView>(fake.source())));
    h.settle();
  }
  // Returns the keys of the rows present, in the order of this list and not in that on screen.
  // Comparing the result shows which rows exist; their order has to be checked by position, as the
  // next test does for the API row.
  std::vector<std::string> accountRows() {
    std::vector<std::string> labels;
    for (const auto& key : {"Trakt", "tmdb_login", "tmdb_api", "sosac_login", "fastshare_login", "webshare_login"}) {
      if (h.find(ui::Role::button, platform::localized(key))) labels.push_back(key);
    }
    return labels;
  }
  ui::Harness h;
};

TEST_F(SettingsViewTest, RowsWithNothingStoredAndWithATmdbUser) {
  FakeSettings fake;
  open(fake);
  // The tmdb_api row is missing here because it depends on a stored TMDb user; the other account
  // rows are there without one.
  EXPECT_EQ(accountRows(), (std::vector<std::string>{"Trakt", "tmdb_login", "sosac_login", "fastshare_login",
                                                     "webshare_login"}));
  EXPECT_TRUE(h.shows(platform::localized("Current_rewards")));
  EXPECT_TRUE(h.shows(platform::formatString(platform::localized("%lld Coins"), {0LL})));
  EXPECT_EQ(h.find(ui::Role::button, platform::localized("webshare_login"))->value, "");

  fake.tmdbUser = "alice";
  fake.webshareUser = "bob";
  fake.coins = 20;
  h.advance(1.5);  // names are read again after a second (or when the screen appears)
  h.frame();
  EXPECT_EQ(accountRows(), (std::vector<std::string>{"Trakt", "tmdb_login", "tmdb_api", "sosac_login",
                                                     "fastshare_login", "webshare_login"}));
  EXPECT_EQ(h.find(ui::Role::button, platform::localized("tmdb_login"))->value, "alice");
  EXPECT_EQ(h.find(ui::Role::button, platform::localized("webshare_login"))->value, "bob");
  EXPECT_TRUE(h.shows(platform::formatString(platform::localized("%lld Coins"), {20LL})));
  // The API row sits between the TMDb and the Sosac rows.
  const float apiY = h.find(platform::localized("tmdb_api"))->rect.y;
  EXPECT_GT(apiY, h.find(platform::localized("tmdb_login"))->rect.y);
  EXPECT_LT(apiY, h.find(platform::localized("sosac_login"))->rect.y);
}

TEST_F(SettingsViewTest, ApiKeyAlertSavesTheTextAndCancelStoresNothing) {
  FakeSettings fake;
  fake.tmdbUser = "alice";
  open(fake);

  ASSERT_TRUE(h.focusOn(platform::localized("tmdb_api")));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::alert);
  EXPECT_EQ(h.topLayer().title, platform::localized("Access to Api!"));
  ASSERT_TRUE(h.focusOn(platform::localized("Save")));
  h.select();  // an empty field stores the empty text
  EXPECT_EQ(fake.savedKeys, std::vector<std::string>{""});
  // One layer left means that Save also closed the alert.
  EXPECT_EQ(h.layers().size(), 1u);

  ASSERT_TRUE(h.focusOn(platform::localized("tmdb_api")));
  h.select();
  // The alert opens with its text field focused, and typeIntoFocused relies on that.
  ASSERT_EQ(h.focused()->role, ui::Role::field);
  h.typeIntoFocused("  key with blanks ");
  ASSERT_TRUE(h.focusOn(platform::localized("Cancel")));
  h.select();
  // The one entry is the empty text from the first Save.
  EXPECT_EQ(fake.savedKeys.size(), 1u);  // Cancel stores nothing

  ASSERT_TRUE(h.focusOn(platform::localized("tmdb_api")));
  h.select();  // the typed text is still there, and Save writes it untrimmed
  ASSERT_TRUE(h.focusOn(platform::localized("Save")));
  h.select();
  EXPECT_EQ(fake.savedKeys.back(), "  key with blanks ");
}

// Where the secret store keeps secrets for this run only, a typed key would be gone before the
// next start: the row says so, in the viewer's language, and where a key lasts; the whole list
// still fits on the screen.
TEST_F(SettingsViewTest, TheApiKeyRowSaysWhereAKeyLastsWhenSecretsAreKeptForThisRunOnly) {
  for (const bool runOnly : {false, true}) {
    for (const std::string language : {"en", "cs", "sk"}) {
      SCOPED_TRACE(language + (runOnly ? " run only" : " kept"));
      platform::setUiLanguage(language);
      FakeSettings fake;
      fake.tmdbUser = "alice";
      fake.runOnly = runOnly;
      open(fake);
      const std::string note = platform::localized("tmdb_api_run_only");
      // The note must be real text and not its bare key in each of the three languages.
      EXPECT_NE(note, "tmdb_api_run_only");
      EXPECT_EQ(h.shows(note), runOnly);
      // With lasting secrets there is no note to measure, so the layout checks apply to the other
      // case.
      if (!runOnly) continue;
      const auto row = h.find(ui::Role::button, platform::localized("tmdb_api"));
      const auto text = h.find(ui::Role::text, note);
      const auto next = h.find(ui::Role::button, platform::localized("sosac_login"));
      const auto last = h.find(ui::Role::button, "Čeština");
      ASSERT_TRUE(row && text && next && last);
      // The note has to lie between its own row and the next one without overlapping either.
      EXPECT_GE(text->rect.y, row->rect.bottom());
      EXPECT_LE(text->rect.bottom(), next->rect.y);
      // The extra note pushes the later rows down. The last language row must still end at 1020 or
      // above, 60 short of the 1080 high screen.
      EXPECT_LE(last->rect.bottom(), 1080 - 60);
    }
  }
}

TEST_F(SettingsViewTest, LanguageRowsAndCheckmark) {
  FakeSettings fake;
  // A language that has no row of its own, so no row may carry the checkmark.
  fake.language = "de";
  open(fake);
  for (const auto& [code, name] : SettingsView::languages()) {
    EXPECT_EQ(h.find(ui::Role::button, name)->value, "") << name;  // a device language outside the three
  }
  ASSERT_TRUE(h.focusOn("Slovenčina"));
  h.select();
  EXPECT_EQ(fake.language, "sk");
  h.frame();  // the coordinator's change announcement redraws the screen
  EXPECT_EQ(h.find(ui::Role::button, "Slovenčina")->value, "checkmark");
  EXPECT_EQ(h.find(ui::Role::button, "English")->value, "");
  h.select();  // the checked row sets the same value again
  EXPECT_EQ(fake.language, "sk");
}

// Seen from three metres, the focused row stands out as the tab bar's focused tab does.
TEST_F(SettingsViewTest, TheFocusedRowIsABrightRaisedPlateWithDarkText) {
  FakeSettings fake;
  open(fake);
  // One account row and one language row, so the focus look is checked in both parts of the list.
  // The two rows compared below are never the focused one and must keep the resting look.
  for (const std::string& label : {platform::localized("sosac_login"), std::string("English")}) {
    ASSERT_TRUE(h.focusOn(label));
    EXPECT_TRUE(test::hasRowFocusLook(h.runtime(), h.focused()->rect)) << label;
    EXPECT_TRUE(test::hasRowRestingLook(h.runtime(), h.find(ui::Role::button, "Čeština")->rect)) << label;
    EXPECT_TRUE(test::hasRowRestingLook(h.runtime(), h.find(ui::Role::button, platform::localized("Trakt"))->rect)) << label;
  }
}

TEST_F(SettingsViewTest, EveryAccountRowOpensItsScreen) {
  FakeSettings fake;
  open(fake);
  const std::pair<const char*, LoginServiceType> rows[] = {{"tmdb_login", LoginServiceType::tmdb},
                                                           {"sosac_login", LoginServiceType::sosac},
                                                           {"fastshare_login", LoginServiceType::fastShare},
                                                           {"webshare_login", LoginServiceType::webShare}};
  for (const auto& [key, type] : rows) {
    ASSERT_TRUE(h.focusOn(platform::localized(key))) << key;
    h.select();
    EXPECT_EQ(h.topLayer().title, "login " + accounts::title(type));
    h.back();
    // The rewards line belongs to the settings screen, so seeing it shows that Back left the
    // log-in screen.
    EXPECT_TRUE(h.shows(platform::localized("Current_rewards")));
  }
  // Four rows and four requests: selecting a row builds its screen once.
  EXPECT_EQ(fake.opened.size(), 4u);

  // A name stored while the log-in screen was up shows as soon as the settings are back.
  ASSERT_TRUE(h.focusOn(platform::localized("webshare_login")));
  h.select();
  // The name changes while the settings are covered. It must show right after Back, without the
  // wait of over a second that an open settings screen needs to read names again.
  fake.webshareUser = "carol";
  h.back();
  EXPECT_EQ(h.find(ui::Role::button, platform::localized("webshare_login"))->value, "carol");

  ASSERT_TRUE(h.focusOn(platform::localized("Trakt")));
  h.select();
  EXPECT_EQ(h.topLayer().title, "pairing");
  EXPECT_EQ(fake.pairingScreens, 1);
}

TEST(SettingsSourceTest, TheApiKeyGoesToTheSecretStoreAsTyped) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavek-settings-key-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The shared defaults now live in a temporary file, so the test leaves the real settings alone
  // and can inspect what reaches the disk.
  platform::DefaultsStore::resetSharedForTesting((dir / "defaults.json").string());
  auto keychain =
      std::make_shared<accounts::KeychainWrapper>("test.settings", std::make_shared<accounts::MemorySecretStore>());
  accounts::KeychainWrapper::setShared(keychain);

  // No coordinator is passed, so saving a key has to work through the shared keychain alone.
  SettingsSource::from(nullptr).saveTmdbApiKey("  typed key ");
  EXPECT_EQ(tmdb::TMDbClient::userAPIKey(), "  typed key ");
  EXPECT_EQ(keychain->load(tmdb::TMDbClient::userAPIKeyKey, accounts::KeychainStorageType::local), "  typed key ");
  // The flush must come before the file is read. Otherwise a key wrongly written to the defaults
  // could still be waiting on the writer thread, and the check below would pass by luck.
  ASSERT_TRUE(platform::DefaultsStore::shared().flush());  // written on the store's writer thread
  // A second store on the same file sees just what is on disk; the key must not be there, since it
  // belongs in the secret store.
  EXPECT_EQ(platform::DefaultsStore((dir / "defaults.json").string()).value(tmdb::TMDbClient::userAPIKeyKey),
            std::nullopt);

  // The shared keychain outlives the test unless it is reset, and later tests would then read this
  // key.
  accounts::KeychainWrapper::setShared(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavek::app
