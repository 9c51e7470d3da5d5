#include "sources/sosac/sosac_service.hpp"

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/log.hpp"

namespace tavek::sosac {

SosacService::SosacService() : SosacService(SosacAPI::Options{}) {}

SosacService::SosacService(SosacAPI::Options options) : api_(std::make_shared<SosacAPI>(std::move(options))) {}

SosacService::~SosacService() = default;

std::string SosacService::login(const std::string& username, const std::string& password) {
  const std::uint64_t mine = ++accountChanges_;
  // Kept only while nothing newer came, and counted as a change of its own so that a sign-in
  // with the stored account that answers later cannot put the old account back.
  auto signedIn = api_->checkStreamingLogin(username, password, [&] {
    std::uint64_t expected = mine;
    return accountChanges_.compare_exchange_strong(expected, mine + 1);
  });
  if (!signedIn) throw SosacError::invalidCredentials();
  std::lock_guard account(accountMutex_);
  if (accountChanges_ != mine + 1) throw platform::Cancelled();  // a log-out or a newer log-in won
  saveKeychainString(*signedIn, usernameKey);
  saveKeychainString(password, passwordKey);
  {
    // A fresh log-in makes the sign-in with the stored account pointless.
    std::lock_guard lock(signInMutex_);
    if (signIn_ == SignIn::notTried) signIn_ = SignIn::done;
  }
  return *signedIn;
}

void SosacService::logout() {
  std::lock_guard account(accountMutex_);
  ++accountChanges_;  // first: a sign-in in flight then keeps nothing
  saveKeychainString(std::nullopt, usernameKey);
  saveKeychainString(std::nullopt, passwordKey);
  api_->clearStreamingCredentials();
}

std::optional<std::string> SosacService::username() { return loadKeychainString(usernameKey); }

std::optional<std::string> SosacService::password() const { return loadKeychainString(passwordKey); }

void SosacService::signInWithStoredAccountOnce() {
  std::unique_lock lock(signInMutex_);
  for (;;) {
    if (signIn_ == SignIn::done) return;
    if (signIn_ == SignIn::running) {
      std::stop_token stop = platform::currentStopToken();
      signInChanged_.wait(lock, stop, [this] { return signIn_ != SignIn::running; });
      if (stop.stop_requested()) throw platform::Cancelled();
      continue;
    }
    break;
  }
  signIn_ = SignIn::running;
  lock.unlock();

  bool finished = true;
  try {
    if (!api_->hasStreamingCredentials()) {
      // Gives way to any log-in or log-out of the viewer from the moment the stored account is read.
      const std::uint64_t seen = accountChanges_;
      auto user = loadKeychainString(usernameKey);
      auto pass = loadKeychainString(passwordKey);
      if (user && pass) api_->checkStreamingLogin(*user, *pass, [&] { return accountChanges_ == seen; });
    }
  } catch (const platform::Cancelled&) {
    // Cancelled by its task: the next player request tries again. Overtaken by the viewer: done.
    finished = !platform::currentStopToken().stop_requested();
  } catch (const std::exception& error) {
    platform::logLine("Sosac: signing in with the stored account failed: ", platform::console::Error(error));
  }
  lock.lock();
  signIn_ = finished ? SignIn::done : SignIn::notTried;
  lock.unlock();
  signInChanged_.notify_all();
  if (!finished) throw platform::Cancelled();
}

std::vector<SosacMovie> SosacService::searchMovies(const std::string& keyword, const std::optional<std::string>& year,
                                                   std::int64_t page) {
  return api_->searchMovies(keyword, year, page);
}

std::vector<StreamExtended> SosacService::streams(const SosacMovie& movie) {
  signInWithStoredAccountOnce();
  std::vector<StreamExtended> out;
  std::int64_t index = 0;
  for (const auto& stream : api_->getStreams(movie.streamId)) out.emplace_back(movie, stream, ++index);
  return out;
}

std::optional<SosacTVShowItem> SosacService::searchSerials(const std::string& keyword,
                                                           const std::optional<std::string>& year) {
  return api_->searchSerials(keyword, year);
}

std::vector<StreamExtended> SosacService::episodeStreams(const SosacTVShowItem& show, std::int64_t season,
                                                         std::int64_t episode) {
  signInWithStoredAccountOnce();
  return api_->episodeStreams(show, season, episode);
}

std::string SosacService::firstStreamURL(const std::string& itemId) {
  signInWithStoredAccountOnce();
  auto links = api_->getStreams(itemId);
  if (links.empty() || !links.front().url) throw SosacError::invalidResponse();
  return *links.front().url;
}

}  // namespace tavek::sosac
