// What a failed sign-in shows, read off the real screens (the common log-in screen and the Trakt
// pairing screen) for every service that signs in, every way its server can fail and every
// language: the viewer's language only, the service named as the viewer knows it, and nothing of
// config.json. Which settings config.json lacks is the console's to say, in English.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/keychain.hpp"
#include "accounts/login_view.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "platform/text.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/kra/kra_login_service.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/client/http_client.hpp"
#include "tmdb/client/login_service.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "trakt/trakt_service.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "ui/harness.hpp"

namespace tavek::playback {
namespace {

using test::FakeReply;

enum class Service { webshare, fastShare, sosac, kra, tmdb, trakt };
enum class Failure { refused, timeout, unauthorised, serverError, undecodable, notConfigured };

struct ServiceInfo {
  Service service;
  std::string title;                  // as the viewer knows it
  std::vector<std::string> settings;  // the config.json services it reads
};

const std::vector<ServiceInfo>& services() {
  static const std::vector<ServiceInfo> list = {
      {Service::webshare, "Webshare", {"webshare"}},  {Service::fastShare, "FastShare", {"fastshare"}},
      {Service::sosac, "Sosac", {"sosac", "sosacPlayer"}}, {Service::kra, "Kra", {"kra"}},
      {Service::tmdb, "TMDb", {"tmdb"}},              {Service::trakt, "Trakt", {"trakt"}},
  };
  return list;
}

std::string failureName(Failure failure) {
  switch (failure) {
    case Failure::refused: return "refused";
    case Failure::timeout: return "timeout";
    case Failure::unauthorised: return "401";
    case Failure::serverError: return "500";
    case Failure::undecodable: return "undecodable";
    case Failure::notConfigured: return "not configured";
  }
  return "";
}

using test::closedPort;

// Words of a text: runs of ASCII letters, digits and apostrophes, and of any non-ASCII byte (so
// that "přečíst" is one word, never "p" and "e").
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '\'' || c >= 0x80) {
      word.push_back(static_cast<char>(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// English a Czech or Slovak screen must not show: the transport's and the services' English
// phrases, and configuration words. None is a Czech or Slovak word.
const std::set<std::string>& englishWords() {
  static const std::set<std::string> words = {
      "Network", "network", "error", "Error", "reached", "refused", "answer", "answered", "server's",
      "configured", "not", "is", "The", "the", "could", "be", "read", "used", "status", "decode",
      "Decoding", "decoding", "invalid", "Invalid", "failed", "Unauthorised", "Unauthorized", "Unknown",
      "unknown", "time", "in", "did", "connection", "baseUrl", "mirrors", "sosacPlayer", "extra", "HTTP",
      "API", "apiKey", "clientId", "config", "json", "or", "and", "request", "networkError",
      "decodingError", "httpStatus", "dataCorrupted", "typeMismatch", "keyNotFound", "at"};
  return words;
}

// The config.json names of the services: a screen names a service by its title.
const std::set<std::string>& settingNames() {
  static const std::set<std::string> names = {"webshare", "fastshare", "sosac", "sosacPlayer", "kra",
                                              "tmdb",     "trakt",     "hellspy"};
  return names;
}

class SignInAlertTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    accounts::KeychainWrapper::setShared(
        std::make_shared<accounts::KeychainWrapper>("test.signin", std::make_shared<accounts::MemorySecretStore>()));
  }
  void TearDown() override {
    platform::MainQueue::drain();
    platform::setUiLanguage("");
    platform::setDefaultHttpClient(nullptr);
    trakt::TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
    client.reset();
    server.reset();
  }

  // Points every service at the attempt's server (all but the one under test when it is left
  // out), with the transport's limits short only for the time-out.
  void configure(Failure failure, Service left) {
    // A server of each attempt's own: a reply it still holds back ends with it. The client goes
    // first, so that no connection it keeps alive holds the server's stop.
    platform::setDefaultHttpClient(nullptr);
    client.reset();
    server.reset();
    server.emplace(tls->serverTls());
    const std::string base = failure == Failure::refused ? refusedBase : server->baseUrl();
    const bool configured = failure != Failure::notConfigured;
    auto config = platform::Config::defaults();
    auto point = [&](const std::string& name, platform::ServiceConfig service) {
      service.baseUrl = base + (name == "tmdb" ? "/3" : "");
      config.setService(name, service);
    };
    for (const auto& info : services()) {
      if (!configured && info.service == left) continue;
      switch (info.service) {
        case Service::sosac: point("sosacPlayer", {}); break;
        case Service::tmdb: {
          platform::ServiceConfig tmdb;
          tmdb.apiKey = "tmdb-key";
          point("tmdb", tmdb);
          break;
        }
        case Service::trakt: {
          platform::ServiceConfig trakt;
          trakt.clientId = "client-id";
          trakt.clientSecret = "client-secret";
          point("trakt", trakt);
          break;
        }
        default: point(info.settings.front(), {}); break;
      }
    }
    platform::Config::setShared(config);
    auto options = server->clientOptions(tls->caFile());
    if (failure == Failure::timeout) {
      options.idleTimeout = std::chrono::milliseconds(300);
      options.lowSpeedBytesPerSecond = 0;
    }
    client = platform::makeCurlHttpClient(options);
    platform::setDefaultHttpClient(client);
    trakt::TraktClientInfo::resetForTesting();
    if (configured || left != Service::trakt) trakt::TraktClientInfo::setClientCredentials("client-id", "client-secret");
  }

  void answerWith(Failure failure) {
    server->setFallback([failure](const test::RecordedRequest&) {
      switch (failure) {
        case Failure::timeout: return FakeReply::json("{}").after(std::chrono::seconds(20));
        case Failure::unauthorised: return FakeReply::json("{}", 401);
        case Failure::serverError: {
          auto reply = FakeReply::text("<html><body>Internal Server Error</body></html>", 500);
          reply.contentType = "text/html";
          return reply;
        }
        default: return FakeReply::text("<<< neither JSON nor XML >>>");
      }
    });
  }

  std::shared_ptr<accounts::LoginService> loginService(Service service) {
    switch (service) {
      case Service::webshare: {
        webshare::WebShareService::Options options;
        options.signInAgainAtStart = false;
        return std::make_shared<webshare::WebShareService>(options);
      }
      case Service::fastShare: {
        fastshare::FastShareService::Options options;
        options.signInAgainAtStart = false;
        return std::make_shared<fastshare::FastShareService>(options);
      }
      case Service::sosac: return std::make_shared<sosac::SosacService>();
      case Service::kra: {
        kra::KraLoginService::Options options;
        options.kra = std::make_shared<kra::Kra>(std::make_shared<kra::KraService>(std::make_shared<kra::Provider>()));
        return std::make_shared<kra::KraLoginService>(options);
      }
      case Service::tmdb: {
        const auto key = platform::Config::shared().service("tmdb").apiKey;
        return std::make_shared<tmdb::TMDBLoginService>(std::make_shared<tmdb::TMDbClient>(
            key, std::make_shared<tmdb::URLSessionHTTPClientAdapter>(client)));
      }
      case Service::trakt: break;
    }
    return nullptr;
  }

  // The alert's message on the log-in screen after one attempt; the pairing screen's status line
  // for Trakt. `console` gets what the attempt printed.
  std::string shownFailure(Service service, std::string& console) {
    std::string shown;
    ::testing::internal::CaptureStdout();
    if (service == Service::trakt) {
      auto pairing = std::make_shared<trakt::TraktPairingView>(
          std::make_shared<trakt::TraktTVLoginService>(std::make_shared<trakt::TraktService>()));
      h.setRoot(pairing);
      const std::string prefix = platform::localized("Error: %@", {std::string()});
      h.waitUntil([&] {
        for (const auto& text : h.texts())
          if (text.rfind(prefix, 0) == 0) return !(shown = text).empty();
        return false;
      });
    } else {
      auto type = service == Service::webshare    ? accounts::LoginServiceType::webShare
                  : service == Service::fastShare ? accounts::LoginServiceType::fastShare
                  : service == Service::sosac     ? accounts::LoginServiceType::sosac
                  : service == Service::kra       ? accounts::LoginServiceType::kra
                                                  : accounts::LoginServiceType::tmdb;
      auto login = loginService(service);
      h.setRoot(std::make_shared<accounts::LoginView>(type, [login](accounts::LoginServiceType) { return login; }));
      h.typeIntoFocused("eva");
      h.typeIntoFocused("hunter2");
      if (h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::alert; })) {
        const std::string prefix = platform::localized("login_failed") + ": ";
        const int top = static_cast<int>(h.layers().size()) - 1;
        for (const auto& element : h.elements())
          if (element.layer == top && element.label.rfind(prefix, 0) == 0) shown = element.label;
      }
    }
    h.setRoot(nullptr);
    platform::MainQueue::drain();
    console = ::testing::internal::GetCapturedStdout();
    return shown;
  }

  ui::Harness h;
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  std::optional<test::FakeServer> server;
  std::shared_ptr<platform::HttpClient> client;
  const std::string refusedBase = "https://127.0.0.1:" + std::to_string(closedPort());
};

TEST_F(SignInAlertTextTest, EverySignInFailureReadsInTheViewersLanguageAndNamesTheServiceAsTheViewerKnowsIt) {
  const Failure failures[] = {Failure::refused,     Failure::timeout,     Failure::unauthorised,
                              Failure::serverError, Failure::undecodable, Failure::notConfigured};
  for (const auto& info : services()) {
    for (const Failure failure : failures) {
      // Webshare has a public address of its own: it is never left out of the configuration.
      if (info.service == Service::webshare && failure == Failure::notConfigured) continue;
      std::map<std::string, std::string> shownIn;
      for (const std::string language : {"en", "cs", "sk"}) {
        SCOPED_TRACE(info.title + " / " + failureName(failure) + " / " + language);
        platform::setUiLanguage(language);
        configure(failure, info.service);
        answerWith(failure);
        std::string console;
        const std::string alert = shownFailure(info.service, console);
        ASSERT_FALSE(alert.empty()) << "no failure shown; console:\n" << console;
        const std::string prefix = info.service == Service::trakt ? platform::localized("Error: %@", {std::string()})
                                                                   : platform::localized("login_failed") + ": ";
        const std::string text = alert.substr(prefix.size());
        shownIn[language] = text;
        EXPECT_FALSE(text.empty()) << alert;

        for (const auto& word : wordsOf(text)) {
          EXPECT_EQ(settingNames().count(word), 0u) << "a configuration name in: " << alert;
          if (language != "en") {
            EXPECT_EQ(englishWords().count(word), 0u) << "\"" << word << "\" in: " << alert;
          }
        }
        if (language == "en") {
          for (unsigned char c : text) EXPECT_LT(c, 0x80) << "not English: " << alert;
        }
        switch (failure) {
          case Failure::unauthorised:
            // TMDb and Sosac say what a 401 means; every other service gives the status.
            if (info.service == Service::tmdb) {
              EXPECT_EQ(text, platform::localized("Unauthorised")) << alert;
            } else if (info.service == Service::sosac) {
              EXPECT_EQ(text, platform::localized("Not authorised by Sosac")) << alert;
            } else {
              EXPECT_NE(text.find("401"), std::string::npos) << alert;
            }
            break;
          case Failure::serverError: EXPECT_NE(text.find("500"), std::string::npos) << alert; break;
          case Failure::notConfigured:
            EXPECT_NE(text.find(platform::localized("%@ is not configured", {info.title})), std::string::npos) << alert;
            break;
          case Failure::undecodable:
            // The server answered: no transport failure is named.
            EXPECT_EQ(text.find(platform::localized("The server could not be reached.")), std::string::npos) << alert;
            EXPECT_EQ(text.find(platform::localized("login_error_network", {std::string()})), std::string::npos)
                << alert;
            break;
          default: break;
        }
        // The sign-in's console line (none for a transport failure the transport has told of)
        // stays English, and says which settings a service left out needs.
        std::string line;
        for (const char* marker : {" Login failed: ", "Trakt pairing error: "})
          if (const auto at = console.find(marker); at != std::string::npos)
            line = console.substr(at, console.find('\n', at) - at);
        if (info.service != Service::trakt) {
          EXPECT_FALSE(line.empty()) << console;
        }
        for (unsigned char c : line) EXPECT_LT(c, 0x80) << "not English on the console: " << line;
        if (failure == Failure::notConfigured) {
          bool named = false;
          for (const auto& setting : info.settings)
            named = named || platform::toLower(line).find(platform::toLower(setting)) != std::string::npos;
          EXPECT_TRUE(named) << line;
        }
      }
      // Each language has its own words for the failure.
      EXPECT_NE(shownIn["cs"], shownIn["en"]) << info.title << " / " << failureName(failure);
      EXPECT_NE(shownIn["sk"], shownIn["en"]) << info.title << " / " << failureName(failure);
    }
  }
}

}  // namespace
}  // namespace tavek::playback
