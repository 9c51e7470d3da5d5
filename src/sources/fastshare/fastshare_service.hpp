#pragma once
// The FastShare account and stream source: signs in with the stored credentials at start, keeps
// them in the keychain, searches files for a movie or one episode, and turns a chosen record into
// its streaming link. Signed in means: a user name is stored.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/login_service.hpp"
#include "platform/concurrency.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "streams/file_model.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/search_stream_service.hpp"

namespace tavek::fastshare {

// A FastShare file in the file-model role; values are computed afresh on every read.
class FastShareFileModel final : public streams::OmbexFileModelProtocol {
 public:
  explicit FastShareFileModel(File file, streams::FileTypeCache& cache = streams::FileTypeCache::shared());

  // Classified by name and extension; cached under the file's download address text.
  streams::OmbexFileType fileType() const override;
  std::optional<std::int64_t> year() const override;
  // From the frame size ("1280x720" -> HD720p), else from the name.
  streams::StreamQuality quality() const override;
  // The byte count of "data"; 0 when it is not a number.
  std::int64_t size() const override;
  std::string name() const override { return file_.filename; }
  std::string description() const override;
  std::string normalizedName() const override;

  const File& file() const { return file_; }

 private:
  File file_;
  streams::FileTypeCache* cache_;
};

class FastShareService : public accounts::LoginService, public streams::SearchStreamServiceProtocol {
 public:
  static constexpr const char* userNameKey = "Tavek.FastShareService.userName";
  static constexpr const char* passwordKey = "Tavek.FastShareService.password";
  static constexpr const char* userHashKey = "Tavek.FastShareService.userHash";

  struct Options {
    FastShareAPI::Options api;
    // Sign in again with the stored credentials at construction (in the background).
    bool signInAgainAtStart = true;
  };

  FastShareService();
  explicit FastShareService(Options options);
  ~FastShareService() override;
  FastShareService(const FastShareService&) = delete;
  FastShareService& operator=(const FastShareService&) = delete;

  FastShareAPI& api() { return api_; }
  // Blocks until the start-up sign-in (if any) has finished.
  void waitForSignInAgain();

  // ---- The log-in role ---------------------------------------------------------------------
  // Returns the user hash; stores user name, password and hash. A start-up sign-in still under
  // way is cancelled first, so that it cannot store the old account over this one; a log-in
  // overtaken by a log-out or a newer log-in keeps nothing and ends with platform::Cancelled.
  std::string login(const std::string& username, const std::string& password) override;
  // Deletes the stored hash, password and user name, and forgets the client's hash. A start-up
  // sign-in still under way is cancelled first, and any log-in still in flight keeps nothing.
  void logout() override;
  std::optional<std::string> username() override { return userName(); }
  std::optional<std::string> userName() const;

  // ---- Stream source -----------------------------------------------------------------------
  // The streaming link; absent when the record carries no address or the link is no address.
  // Signed out, a search asks nothing.
  bool canSearch() override { return userName().has_value(); }
  bool connectsAhead() const override { return api_.connectsAheadOfGates(); }
  void readySearch() override { api_.readySearch(); }
  std::optional<platform::Url> getDownloadLink(const streams::OmbexMovieStream& stream) override;
  std::vector<streams::OmbexMovieStream> searchMovie(const std::string& title,
                                                     const std::optional<std::string>& year) override;
  std::vector<streams::OmbexMovieStream> searchEpisode(const std::string& title, std::int64_t season,
                                                       std::int64_t episode,
                                                       const std::optional<std::string>& year) override;
  // The streaming link of an address and a name; APIError::invalidURL when it is no address.
  platform::Url streamURL(const std::optional<platform::Url>& url, const std::string& name);

  static streams::OmbexMovieStream streamRecord(const File& file, const streams::StreamType& type);

 private:
  std::string signIn(const std::string& username, const std::string& password);
  // Waits for the start-up sign-in to end, cancelling it first when `cancel` is set.
  void finishSignInAgain(bool cancel);

  FastShareAPI api_;
  // Counts log-ins and log-outs: a log-in keeps its account only while the count is the one it
  // expects. The mutex orders the keychain writes of a log-in against a log-out.
  std::atomic<std::uint64_t> accountChanges_{0};
  std::mutex accountMutex_;
  std::mutex signInAgainMutex_;
  bool signInAgainWaited_ = false;
  // Declared last: destroyed (cancelled and joined) before everything it uses.
  std::unique_ptr<platform::Task<void>> signInAgain_;
};

}  // namespace tavek::fastshare
