/*
 * Checks the string helpers that LoginService puts over the shared keychain wrapper, and the texts
 * that a LoginError gives. The fixture installs a wrapper over a memory store before each of its
 * tests, so a helper call and a direct call on the wrapper see the same items. A wrapper that
 * throws then shows that keychain failures end as console lines or an absent value, not as
 * exceptions. The error tests switch the interface language, which is global state, and put it
 * back to English at the end.
 */
#include <gtest/gtest.h>

#include "accounts/keychain.hpp"
#include "accounts/login_service.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"

using namespace tavek::accounts;

namespace {

constexpr auto local = KeychainStorageType::local;
constexpr auto iCloud = KeychainStorageType::iCloud;

// The helpers always go through the shared wrapper: each test gives it a memory store.
class KeychainStringTest : public testing::Test {
 protected:
  void SetUp() override { KeychainWrapper::setShared(keychain_); }
  void TearDown() override { KeychainWrapper::setShared(nullptr); }
  // Declared before keychain_, whose initialiser passes store_ on: members are initialised in
  // order of declaration, so swapping the two would hand over a null store.
  std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<KeychainWrapper> keychain_ = std::make_shared<KeychainWrapper>("svc", store_);
};

TEST_F(KeychainStringTest, ValuesLiveInTheSynchronisedStorage) {
  LoginService::saveKeychainString("eva", "Tavek.WebshareUsername");
  EXPECT_EQ(keychain_->load("Tavek.WebshareUsername", iCloud), "eva");
  EXPECT_EQ(keychain_->load("Tavek.WebshareUsername", local), std::nullopt);
  LoginService::saveKeychainString("eva2", "Tavek.WebshareUsername");
  EXPECT_EQ(LoginService::loadKeychainString("Tavek.WebshareUsername"), "eva2");
  // Two saves under one key leave one item, so the second save replaced the first.
  EXPECT_EQ(store_->itemCount(), 1u);

  // The helper does not fall back to local storage: an item that exists only there reads as
  // absent.
  keychain_->save("Tavek.OnlyLocal", "x", local);
  EXPECT_EQ(LoginService::loadKeychainString("Tavek.OnlyLocal"), std::nullopt);
}

TEST_F(KeychainStringTest, EmptyIsAValueAbsentDeletesAndBytesThatAreNotTextReadAsAbsent) {
  // An optional holding an empty string equals std::string(), while nullopt does not, so the check
  // tells a stored empty value from a missing one.
  LoginService::saveKeychainString("", "Tavek.FastSharePassword");
  EXPECT_EQ(LoginService::loadKeychainString("Tavek.FastSharePassword"), std::string());

  testing::internal::CaptureStdout();
  LoginService::saveKeychainString(std::nullopt, "Tavek.FastSharePassword");
  LoginService::saveKeychainString(std::nullopt, "Tavek.NeverWritten");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "deleting a missing item is no failure";
  EXPECT_EQ(LoginService::loadKeychainString("Tavek.FastSharePassword"), std::nullopt);

  // The bytes 0xff and 0xfe never occur in UTF-8, so the item exists but cannot be read as text.
  keychain_->save("Tavek.Binary", "\xff\xfe", iCloud);
  EXPECT_EQ(LoginService::loadKeychainString("Tavek.Binary"), std::nullopt);
}

// Throws from save, delete and load alike, before the store is touched; the memory store is there
// only because the base constructor takes one.
class FailingKeychain : public KeychainWrapper {
 public:
  FailingKeychain() : KeychainWrapper("svc", std::make_shared<MemorySecretStore>()) {}
  void save(const std::string&, const std::string&, KeychainStorageType) override {
    throw KeychainError::unexpectedStatus(-25308);
  }
  void deleteItem(const std::string&, KeychainStorageType) override { throw KeychainError::unexpectedStatus(-25308); }
  std::optional<std::string> load(const std::string&, KeychainStorageType) override {
    throw KeychainError::unexpectedStatus(-25308);
  }
};

TEST(KeychainStringFailureTest, FailuresBecomeOneQuotedLineAndNeverPrintTheValue) {
  KeychainWrapper::setShared(std::make_shared<FailingKeychain>());
  testing::internal::CaptureStdout();
  LoginService::saveKeychainString("hunter2", "Tavek.WebshareUsername");
  LoginService::saveKeychainString(std::nullopt, "Tavek.WebshareUsername");
  // The failed load gives nullopt and prints nothing: three calls fail, yet the exact match below
  // allows two lines, and neither holds "hunter2".
  auto loaded = LoginService::loadKeychainString("Tavek.WebshareUsername");
  std::string out = testing::internal::GetCapturedStdout();
  // There is no fixture here to clear the shared wrapper, so without this line the failing one
  // would stay installed after the test.
  KeychainWrapper::setShared(nullptr);
  EXPECT_EQ(loaded, std::nullopt);
  EXPECT_EQ(out,
            "\"Keychain save error for Tavek.WebshareUsername: unexpectedStatus(-25308)\"\n"
            "\"Keychain delete error for Tavek.WebshareUsername: unexpectedStatus(-25308)\"\n");
}

TEST(LoginErrorTest, EnglishTexts) {
  tavek::platform::setUiLanguage("en");
  struct Case {
    LoginError error;
    std::string text;
  };
  // unknownError without an argument falls back to a fixed sentence, while "boom" is shown as
  // given.
  const std::vector<Case> cases = {
      {LoginError::networkError("The connection timed out"), "Network error: The connection timed out"},
      {LoginError::serverError(401), "Server error (status 401)"},
      {LoginError::unknownError(), "Unknown error: No details are available."},
      {LoginError::unknownError("boom"), "Unknown error: boom"},
      {LoginError::invalidCredentials(), "Wrong user name or password."},
      {LoginError::missingToken(), "The server did not return a session."},
      {LoginError::authenticationError(), "Authentication failed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.text);
    EXPECT_EQ(c.error.what(), c.text);
  }
  // The language is set before the error is built, here and in the next test, so the checks do not
  // depend on when an error looks up its text.
  tavek::platform::setUiLanguage("sk");
  EXPECT_EQ(LoginError::serverError(500).errorDescription(), "Chyba servera (stav 500)");
  tavek::platform::setUiLanguage("en");
}

// The viewer reads the cause under a network error in the interface language, the console in
// English; a reply that could not be read is no network error.
TEST(LoginErrorTest, TheCauseOfANetworkErrorReadsInEachReadersLanguage) {
  using tavek::platform::HttpError;
  tavek::platform::setUiLanguage("cs");
  // The text follows from the reason alone: the detail "connect" appears in neither the Czech nor
  // the English wording.
  const auto refused = LoginError::networkError(HttpError(HttpError::Reason::refused, "connect"));
  EXPECT_STREQ(refused.what(), "Chyba sítě: Server odmítl spojení.");
  EXPECT_EQ(refused.consoleText().str(), "Network error: The server refused the connection.");
  const auto unreadable = LoginError::invalidResponse();
  EXPECT_STREQ(unreadable.what(), "Odpověď serveru nelze přečíst.");
  EXPECT_EQ(unreadable.consoleText().str(), "The server's answer could not be read.");
  tavek::platform::setUiLanguage("en");
  EXPECT_STREQ(LoginError::networkError(HttpError(HttpError::Reason::timeout, "idle")).what(),
               "Network error: The server did not answer in time.");
}

}  // namespace
