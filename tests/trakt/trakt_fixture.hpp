#pragma once
// What every Trakt test needs: a loopback Trakt, a memory keychain, a private defaults file, a
// fake clock, and clean process-wide Trakt state before and after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"
#include "trakt/trakt_api.hpp"

namespace tavek::trakt::testing {

// A keychain that refuses every item it is asked to keep.
class RefusingKeychain : public accounts::KeychainWrapper {
 public:
  RefusingKeychain() : KeychainWrapper("test.trakt", std::make_shared<accounts::MemorySecretStore>()) {}
  void set(const std::string&, const std::string&, const std::optional<std::string>&,
           accounts::KeychainStorageType) override {
    throw accounts::KeychainError::unexpectedStatus(accounts::keychain_status::interactionNotAllowed);
  }
};

class TraktTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-trakt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    platform::DefaultsStore::resetSharedForTesting((folder_ / "defaults.json").string());

    auto config = platform::Config::defaults();
    platform::ServiceConfig trakt;
    trakt.baseUrl = server.baseUrl();
    trakt.allowPlainHttp = true;
    trakt.clientId = "configured-client-id";
    trakt.clientSecret = "configured-client-secret";
    config.setService("trakt", trakt);
    platform::Config::setShared(config);

    accounts::KeychainWrapper::setShared(keychain);
    // A client of this test's own: its connections close with it, before the server stops
    // (a kept-alive connection of the process-wide client held every stop for a second).
    platform::setDefaultHttpClient(platform::makeCurlHttpClient(server.clientOptions(tls->caFile())));
    TraktClientInfo::resetForTesting();
    // Without a client id every Trakt feature reports that Trakt is not configured.
    TraktClientInfo::setClientCredentials("configured-client-id", "configured-client-secret");
    TraktClientInfo::setClock(clock);
  }

  void TearDown() override {
    platform::setDefaultHttpClient(nullptr);
    TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
    platform::DefaultsStore::resetSharedForTesting((folder_ / "unused.json").string());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::optional<std::string> storedToken(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::local);
  }

  // Over https, as Trakt is: the token and the client secret never go over plain http.
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  test::FakeServer server{tls->serverTls()};
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<accounts::MemorySecretStore> secrets = std::make_shared<accounts::MemorySecretStore>();
  std::shared_ptr<accounts::KeychainWrapper> keychain =
      std::make_shared<accounts::KeychainWrapper>("test.trakt", secrets);

 private:
  std::filesystem::path folder_;
};

}  // namespace tavek::trakt::testing
