#pragma once
// A TMDb client wired to a loopback fake TMDb server through the real transport, with a private
// defaults file, an in-memory keychain and the configuration pointed at the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "support/tmdb_config.hpp"
#include "support/tls_fixtures.hpp"
#include "tmdb/client/client.hpp"

namespace tavek::tmdb::testing {

class TMDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-tmdb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    platform::DefaultsStore::resetSharedForTesting((folder / "defaults.json").string());
    keychain = std::make_shared<accounts::KeychainWrapper>("test.tmdb", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    pointConfigurationAtServer(std::nullopt);
    client = makeClient("k");
  }
  void TearDown() override {
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void pointConfigurationAtServer(std::optional<std::string> apiKey) { test::pointTmdbAt(server, std::move(apiKey)); }

  std::shared_ptr<HTTPClient> transport() {
    return std::make_shared<URLSessionHTTPClientAdapter>(
        platform::makeCurlHttpClient(server.clientOptions(tls->caFile())));
  }
  std::shared_ptr<TMDbClient> makeClient(std::optional<std::string> key) {
    return std::make_shared<TMDbClient>(std::move(key), transport());
  }

  std::optional<std::string> keychainItem(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::iCloud);
  }

  // Over https, as TMDb is: the session and the sign-in never go over plain http.
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  test::FakeServer server{tls->serverTls()};
  std::filesystem::path folder;
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  std::shared_ptr<TMDbClient> client;
};

// The thrown TMDbError of a call, or a failure when none is thrown.
template <class F>
TMDbError tmdbErrorOf(F&& call) {
  try {
    call();
  } catch (const TMDbError& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "another error: " << other.what();
    return TMDbError::unknown();
  }
  ADD_FAILURE() << "nothing thrown";
  return TMDbError::unknown();
}

}  // namespace tavek::tmdb::testing
