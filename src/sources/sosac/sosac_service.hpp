#pragma once
// What the application holds for Sosac: the log-in role of the common log-in screen (the
// streaming account, kept in the keychain) and the searches and stream lookups of the stream
// search, forwarded to its own client.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/login_service.hpp"
#include "sources/sosac/sosac_api.hpp"

namespace tavek::sosac {

class SosacService : public accounts::LoginService {
 public:
  static constexpr const char* usernameKey = "Tavek.Sosac.Username";
  static constexpr const char* passwordKey = "Tavek.Sosac.Password";

  // Makes the client, which starts the configuration discovery.
  SosacService();
  explicit SosacService(SosacAPI::Options options);
  ~SosacService() override;
  SosacService(const SosacService&) = delete;
  SosacService& operator=(const SosacService&) = delete;

  const std::shared_ptr<SosacAPI>& api() const { return api_; }
  // Whether a catalogue search under a closed platform::SendGate makes its connection first and
  // waits for the gate (HttpClient::connectsAheadOfGates): the stream search then readies it early.
  bool connectsAhead() const { return api_ && api_->connectsAheadOfGates(); }

  // ---- The log-in role ---------------------------------------------------------------------
  // Checks the streaming account; on success stores the user name and the password and returns
  // the user name. A failure stores nothing; so does a log-in overtaken by a log-out or a newer
  // log-in while it waited (platform::Cancelled).
  std::string login(const std::string& username, const std::string& password) override;
  // Forgets the stored account and signs the client's streaming account out; a sign-in still in
  // flight then keeps nothing. Never fails.
  void logout() override;
  // The stored user name, read afresh on every call; the stream search asks Sosac only with one.
  std::optional<std::string> username() override;
  std::optional<std::string> password() const;

  // ---- Stream search -----------------------------------------------------------------------
  std::vector<SosacMovie> searchMovies(const std::string& keyword, const std::optional<std::string>& year,
                                       std::int64_t page);
  // The movie's links joined with the movie, lowest quality first, numbered 1, 2, ...
  std::vector<StreamExtended> streams(const SosacMovie& movie);
  // Readies the connection of the next streams() call (SosacAPI::preconnectPlayer), blocking
  // until that call has used it or it is let go: for a caller that will ask for a movie's links
  // once it knows the movie.
  void readyStreams() { api_->preconnectPlayer(); }
  std::optional<SosacTVShowItem> searchSerials(const std::string& keyword, const std::optional<std::string>& year);
  std::vector<StreamExtended> episodeStreams(const SosacTVShowItem& show, std::int64_t season, std::int64_t episode);
  // The address of the first link; invalidResponse without one.
  std::string firstStreamURL(const std::string& itemId);

  // Blocks until the one sign-in with the stored account (before the first player request of
  // this run) has been tried; returns at once when it is not needed.
  void signInWithStoredAccountOnce();

 private:
  enum class SignIn { notTried, running, done };

  std::shared_ptr<SosacAPI> api_;
  // Counts log-ins and log-outs: a sign-in keeps its account only while the count is the one it
  // expects. The mutex orders the keychain writes of a log-in against a log-out.
  std::atomic<std::uint64_t> accountChanges_{0};
  std::mutex accountMutex_;
  std::mutex signInMutex_;
  std::condition_variable_any signInChanged_;
  SignIn signIn_ = SignIn::notTried;
};

}  // namespace tavek::sosac
