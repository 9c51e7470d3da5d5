#pragma once
// The client of the Webshare XML API: every request is a form-encoded POST to the API root,
// carrying the session token as "wst" while signed in; every reply is XML, read into a reply
// record and judged by its status. It signs the viewer in with the salted password digest,
// keeps the credentials in the keychain, signs in again by itself when it is created, searches
// files for the stream search and resolves a file's playable link.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "accounts/login_service.hpp"
#include "platform/concurrency.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"
#include "sources/webshare/webshare_api.hpp"
#include "sources/webshare/webshare_error.hpp"
#include "streams/file_model.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/search_stream_service.hpp"

namespace tavek::webshare {

// A form value: text, or a whole number written in decimal.
using ParameterValue = std::variant<std::string, std::int64_t>;
// Form fields in the order they are sent (the server does not depend on the order).
using Parameters = std::vector<std::pair<std::string, ParameterValue>>;

// Fills the stream-search role as FastShare and HellSpy do.
class WebShareService : public accounts::LoginService, public streams::SearchStreamServiceProtocol {
 public:
  static constexpr const char* usernameKey = "Tavek.WebshareUsername";
  static constexpr const char* passwordKey = "Tavek.WebsharePassword";

  struct Options {
    std::shared_ptr<platform::HttpClient> http;  // the default client when empty
    // The API root, e.g. "https://webshare.cz/api"; from the configuration ("webshare") when empty.
    std::optional<std::string> baseUrl;
    // Sign in again with the stored credentials at construction (in the background).
    bool signInAgainAtStart = true;
  };

  WebShareService();
  explicit WebShareService(Options options);
  ~WebShareService() override;
  WebShareService(const WebShareService&) = delete;
  WebShareService& operator=(const WebShareService&) = delete;

  // ---- State -------------------------------------------------------------------------------
  std::optional<std::string> token() const;
  // True after a successful log-in, false again after a log-out.
  bool isLoggedIn() const { return isLoggedIn_.load(); }
  // Blocks until the automatic sign-in started by the constructor (if any) has finished.
  void waitForSignInAgain();

  // ---- Pipeline ----------------------------------------------------------------------------
  platform::HttpRequest makeRequest(platform::console::Endpoint endpoint, const std::string& method,
                                    const Parameters& parameters) const;
  // Percent-encodes everything but ASCII letters, digits and @ ! $ ' ( ) * , - . / : ; ? _ ~.
  static std::string formEncode(const ParameterValue& value);

  template <XMLDecodable T>
  T request(platform::console::Endpoint endpoint, const std::string& method = "POST", Parameters parameters = {}) {
    return T::fromXMLDictionary(requestDictionary(endpoint, method, std::move(parameters)));
  }

  // ---- Account -----------------------------------------------------------------------------
  std::string salt(const std::string& usernameOrEmail);
  // Returns the session token. Sends only the SHA-1 of the MD5-crypt of the password. A log-in
  // or log-out begun while this one waits for the server supersedes it: it then ends with
  // platform::Cancelled and changes nothing (the start-up sign-in included).
  std::string login(const std::string& usernameOrEmail, const std::string& password, bool keepLoggedIn);
  // Forgets the stored credentials, then ends the session on the server when one is held.
  void logout() override;
  // "register" is reserved in C++.
  void registerAccount(const std::string& username, const std::string& password, const std::string& email);

  // ---- The log-in role ---------------------------------------------------------------------
  // Keeps the session (keep_logged_in 1) and returns the token.
  std::string login(const std::string& username, const std::string& password) override;
  // The stored user name, read afresh on every call.
  std::optional<std::string> username() override;
  std::optional<std::string> password() const;

  // ---- Files, folders, uploads, user -------------------------------------------------------
  WebShareAPI::FileInfo fileInfo(const std::string& ident);
  std::pair<std::vector<WebShareAPI::FileInfo>, std::int64_t> files(std::int64_t offset, std::int64_t limit,
                                                                   const std::optional<std::string>& sort = {});
  // An http or https address; anything else fails with invalitImput.
  platform::Url fileLink(const std::string& ident, const std::optional<std::string>& password = {});
  void addFileComment(const std::string& fileIdent, const std::string& body);
  std::vector<WebShareAPI::FileComment> fileComments(const std::string& ident);
  WebShareAPI::Folder folder(const std::string& ident);
  std::string createFolder(const std::string& name);
  std::string uploadURL(const std::string& fileName, std::int64_t fileSize);
  double uploadProgress(const std::string& ident);
  // Files of type other are left out; the total is the reply's.
  std::pair<std::vector<WebShareAPI::FileInfo>, std::int64_t> search(const std::string& what, std::int64_t offset = 0,
                                                                    std::int64_t limit = 400,
                                                                    const std::optional<std::string>& sort = {});
  WebShareAPI::UserData userData();
  std::string filePasswordSalt(const std::string& ident);

  // ---- Stream source -----------------------------------------------------------------------
  // The file's link (fileLink with the record's id as the ident, no password).
  // Signed out, a search asks nothing.
  bool canSearch() override { return username().has_value(); }
  bool connectsAhead() const override { return http_ && http_->connectsAheadOfGates(); }
  void readySearch() override {
    if (http_ && !baseUrl_.empty()) http_->preconnect(baseUrl_ + "/search/", "POST");
  }
  std::optional<platform::Url> getDownloadLink(const streams::OmbexMovieStream& stream) override;
  std::vector<streams::OmbexMovieStream> searchMovie(const std::string& title,
                                                     const std::optional<std::string>& year) override;
  std::vector<streams::OmbexMovieStream> searchEpisode(const std::string& title, std::int64_t season,
                                                       std::int64_t episode,
                                                       const std::optional<std::string>& year) override;

  std::vector<WebShareAPI::FileInfo> searchMovieFiles(const std::string& title, const std::optional<std::string>& year);
  std::vector<WebShareAPI::FileInfo> searchEpisodeFiles(const std::string& title, std::int64_t season,
                                                        std::int64_t episode, const std::optional<std::string>& year);
  static bool movieFileMatches(const WebShareAPI::FileInfo& file, const std::optional<std::string>& year,
                               const std::vector<std::string>& titleWords);
  static bool nameContainsAllWords(const WebShareAPI::FileInfo& file, const std::vector<std::string>& words);
  static bool episodeFileMatches(const WebShareAPI::FileInfo& file, std::int64_t season, std::int64_t episode);
  static streams::OmbexMovieStream streamRecord(const WebShareAPI::FileInfo& file);
  static streams::StreamType streamType(const streams::OmbexFileType& fileType);

 private:
  XmlDictionary requestDictionary(platform::console::Endpoint endpoint, const std::string& method, Parameters parameters);
  void setToken(std::optional<std::string> token);
  // Starts a log-in: the number that its result must still find to be written.
  std::uint64_t beginAccountChange();
  // A log-in that took its place (`epoch`) among log-ins and log-outs already.
  std::string login(std::uint64_t epoch, const std::string& usernameOrEmail, const std::string& password,
                    bool keepLoggedIn);

  std::shared_ptr<platform::HttpClient> http_;
  std::string baseUrl_;
  mutable std::mutex tokenMutex_;
  std::optional<std::string> token_;
  std::atomic<bool> isLoggedIn_{false};
  // Counts log-ins and log-outs; guards the account's token, keychain items and flag together.
  std::mutex accountMutex_;
  std::uint64_t accountEpoch_ = 0;
  std::mutex signInAgainMutex_;
  bool signInAgainWaited_ = false;
  // Declared last: destroyed (cancelled and joined) before everything it uses.
  std::unique_ptr<platform::Task<void>> signInAgain_;
};

// The link as an address when it is an absolute http or https address with a host and no
// control characters (blanks and other characters an address cannot hold are percent-encoded).
std::optional<platform::Url> playableLink(const std::string& text);

}  // namespace tavek::webshare
