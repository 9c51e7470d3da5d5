#pragma once
// The Kra account: signs in and out for the common log-in screen, keeps the credentials in the
// keychain and the session in memory, signs in again from the keychain when an operation needs a
// session, lists the account's top folder and reads the user's token file "sc.json".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/login_service.hpp"
#include "platform/http.hpp"
#include "sources/kra/kra.hpp"

namespace tavek::kra {

class KraLoginService : public accounts::LoginService {
 public:
  static constexpr const char* usernameKey = "Tavek.KraUsername";
  static constexpr const char* passwordKey = "Tavek.KraPassword";

  struct Options {
    std::shared_ptr<Kra> kra;                     // the default facade when empty
    std::shared_ptr<platform::HttpClient> http;   // reads the token file; the default client when empty
    std::chrono::milliseconds tokenTimeout{std::chrono::seconds(20)};
    std::size_t tokenMaxBytes = 64 * 1024;
  };

  KraLoginService();
  explicit KraLoginService(Options options);

  // ---- The log-in role ---------------------------------------------------------------------
  // Returns the session identifier; stores user name and password. Overtaken by a log-out or a
  // newer log-in while it waits for the server, it keeps nothing and ends with platform::Cancelled.
  std::string login(const std::string& username, const std::string& password) override;
  // Forgets the credentials and the session here at once; ends the session on the server when
  // one is held (a refusal there is passed on).
  void logout() override;
  std::optional<std::string> username() override;

  std::optional<std::string> sessionId() const;

  // ---- Storage -----------------------------------------------------------------------------
  // Empty without stored credentials or when signing in again fails.
  std::vector<KraFile> listFiles();
  // The file's download address; absent without a session or a link.
  std::optional<platform::Url> readTokenFromKraFile(const std::string& ident);
  // The text of the first "sc.json" of the top folder. Never throws (but for a cancellation):
  // every failure prints one line and gives absent. The file is read only over https, within
  // the time and size limits; one line break at its end is dropped, and a token with any other
  // line break is refused.
  std::optional<std::string> readTokenFromKra();

  // MD5 of second + "|" + first, in lower-case hex.
  static std::string pairDigest(const std::string& first, const std::string& second);

 private:
  // The held session, else one from a sign-in with the stored credentials (a failed sign-in is
  // not reported). Absent without stored credentials, and when a log-in or log-out came while
  // signing in (that one decides the account).
  std::optional<std::string> sessionStep();
  // The whole text at an https address, within the time and size limits, without its one final
  // line break; any other line break fails.
  std::string readText(const platform::Url& address);

  std::shared_ptr<Kra> kra_;
  std::shared_ptr<platform::HttpClient> http_;
  std::chrono::milliseconds tokenTimeout_;
  std::size_t tokenMaxBytes_;
  mutable std::mutex sessionMutex_;
  std::optional<std::string> sessionId_;
  // Counts log-ins and log-outs: a sign-in from the keychain that one of them overtook is dropped.
  std::uint64_t accountChanges_ = 0;
};

}  // namespace tavek::kra
