/*
 * Talks to the file host's XML API for accounts, files, folders and uploads, and turns search
 * results into common stream records. requestDictionary() adds the session token, sends one
 * request and parses the reply; accepted() or failByStatus() then hands back the wanted value or
 * throws a WebShareError. Searches narrow the server's answer twice: first to files classified as
 * video, then to those that fit the title and the year or episode. Threads share the token under
 * tokenMutex_, while accountMutex_ and a counter make the latest log-in or log-out win over slower
 * ones.
 */
#include "sources/webshare/webshare_service.hpp"

#include <algorithm>

#include "platform/config.hpp"
#include "platform/text.hpp"
#include "platform/url.hpp"
#include "sources/webshare/hash_pass.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "streams/playable_link.hpp"
#include "streams/title_words.hpp"

namespace tavek::webshare {

namespace {

std::string valueText(const ParameterValue& value) {
  if (auto text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int64_t>(value));
}

// Characters left out of the list get escaped by formEncode(). Among them are "&" and "=", which
// would split a value into further parameters, "%", which starts an escape, and "+", which form
// decoding reads as a blank.
bool isFormSafe(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@': case '!': case '$': case '\'': case '(': case ')': case '*': case ',':
    case '-': case '.': case '/': case ':': case ';': case '?': case '_': case '~':
      return true;
    default:
      return false;
  }
}

// The status rule: "OK" with the wanted value succeeds; otherwise the reply's code and message,
// when it names both, else an invalid response.
[[noreturn]] void failByStatus(const std::optional<std::string>& code, const std::optional<std::string>& message) {
  if (code && message) throw WebShareError::apiError(*code, *message);
  throw WebShareError::invalidResponse();
}

// An "OK" without the wanted value fails just like a refusal, so callers never see an empty
// result. The value is taken by copy or move and moved out again; passing it with std::move spares
// copying a whole list or record.
template <class T>
T accepted(const std::string& status, std::optional<T> value, const std::optional<std::string>& code,
           const std::optional<std::string>& message) {
  if (status == "OK" && value) return std::move(*value);
  failByStatus(code, message);
}

std::string configuredBaseUrl() {
  return platform::Config::shared().requireBaseUrl("webshare");
}

}  // namespace

std::optional<platform::Url> playableLink(const std::string& text) { return streams::playableLink(text); }

// ---- Construction --------------------------------------------------------------------------

WebShareService::WebShareService() : WebShareService(Options{}) {}

WebShareService::WebShareService(Options options)
    : http_(platform::forService("webshare", options.http ? std::move(options.http) : platform::defaultHttpClient())),
      baseUrl_(options.baseUrl ? std::move(*options.baseUrl) : configuredBaseUrl()) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  if (!options.signInAgainAtStart) return;
  // Both the name and the password must be stored; if either is missing, no task is started and
  // the account counter stays as it is.
  auto storedUsername = username();
  if (!storedUsername) return;
  auto storedPassword = password();
  if (!storedPassword) return;
  // Takes its place among log-ins and log-outs now, not when the task gets to run: a log-out
  // made in between has the last word.
  const auto epoch = beginAccountChange();
  // Nobody waits for this: a failure (wrong password, no network) leaves the service signed out
  // with the credentials in place until the next start.
  signInAgain_ = std::make_unique<platform::Task<void>>([this, epoch, user = *storedUsername, pass = *storedPassword] {
    try {
      login(epoch, user, pass, true);
    } catch (...) {
    }
  });
}

WebShareService::~WebShareService() = default;

// The result is fetched at most once, which the flag ensures. The mutex stays locked during the
// wait, so a second caller arriving meanwhile is held until the sign-in has ended and then returns
// at once.
void WebShareService::waitForSignInAgain() {
  std::lock_guard lock(signInAgainMutex_);
  if (!signInAgain_ || signInAgainWaited_) return;
  signInAgainWaited_ = true;
  signInAgain_->get();  // the task swallows its own failures
}

// Hands out a copy made under the lock, so the caller can go on using it while another thread
// replaces the token.
std::optional<std::string> WebShareService::token() const {
  std::lock_guard lock(tokenMutex_);
  return token_;
}

// login() calls this with accountMutex_ already locked. Code that holds tokenMutex_ must therefore
// not go on to lock accountMutex_, or two threads could block each other.
void WebShareService::setToken(std::optional<std::string> token) {
  std::lock_guard lock(tokenMutex_);
  token_ = std::move(token);
}

// ---- Pipeline ------------------------------------------------------------------------------

std::string WebShareService::formEncode(const ParameterValue& value) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a letter outside ASCII becomes several escapes: "č" is C4 8D in UTF-8
  // and gives "%C4%8D". The bytes are read as unsigned because a negative value would index
  // outside the digit table.
  for (unsigned char c : valueText(value)) {
    if (isFormSafe(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

// The same joined text, such as "offset=0&limit=400", goes into the address for GET and into the
// body for POST; with another method the parameters would not be sent. Only values are escaped, so
// keys must be plain names.
platform::HttpRequest WebShareService::makeRequest(platform::console::Endpoint endpoint, const std::string& method,
                                                   const Parameters& parameters) const {
  platform::HttpRequest request;
  request.method = method;
  request.url = baseUrl_ + std::string(endpoint.path());
  request.endpoint = endpoint;
  auto joined = [&] {
    std::string text;
    for (const auto& [key, value] : parameters) {
      if (!text.empty()) text.push_back('&');
      text += key + "=" + formEncode(value);
    }
    return text;
  };
  if (method == "GET" && !parameters.empty()) request.url += "?" + joined();
  request.timeout = std::chrono::seconds(60);
  // The transport gets the parser's own size limit, so a larger body need not be read in full
  // first.
  request.maxResponseBytes = XMLToDict::maxBodyBytes;
  request.headers = {{"Accept", "text/xml; charset=UTF-8"},
                     {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}};
  if (method == "POST" && !parameters.empty()) request.body = joined();
  return request;
}

XmlDictionary WebShareService::requestDictionary(platform::console::Endpoint endpoint, const std::string& method,
                                                 Parameters parameters) {
  // The held token replaces any "wst" the caller passed, so the field is sent once. Without a held
  // token the caller's own stays in place.
  if (auto current = token()) {
    std::erase_if(parameters, [](const auto& entry) { return entry.first == "wst"; });
    parameters.emplace_back("wst", *current);
  }
  // Plain http may be allowed for a test server, but never with a password or the session.
  const bool secret = std::any_of(parameters.begin(), parameters.end(), [](const auto& entry) {
    return entry.first == "wst" || entry.first == "password";
  });
  // This test has to come after the token was added, since the token alone can make a request
  // secret, and before anything is sent.
  if (secret && !platform::isHttpsAddress(baseUrl_)) throw WebShareError::needsHttps();
  platform::HttpRequest built = makeRequest(endpoint, method, parameters);
  platform::HttpResponse response;
  try {
    response = http_->send(built);
  } catch (const platform::Cancelled&) {
    // Cancelling passes through unchanged, so that callers can tell it from a failed connection;
    // the general handler below would turn it into a network error if it came first.
    throw;
  } catch (const std::exception& error) {
    throw WebShareError::networkError(std::current_exception(), error.what());
  }
  // The status is looked at before the body, so an error page is reported by its HTTP status and
  // not as unreadable XML.
  if (response.status != 200)
    throw WebShareError::httpStatus(response.status).from("webshare", platform::console::Reply(response));
  try {
    return XMLToDict().parse(response.body);
  } catch (const XMLToDictError& error) {
    // The server answered; what it said could not be read.
    throw WebShareError::decodingError(std::current_exception(), error.what())
        .from("webshare", platform::console::Reply(response));
  } catch (const std::exception& error) {
    throw WebShareError::networkError(std::current_exception(), error.what());
  }
}

// ---- Account -------------------------------------------------------------------------------

std::string WebShareService::salt(const std::string& usernameOrEmail) {
  auto reply = request<WebShareAPI::SaltResponse>("/salt/", "POST", {{"username_or_email", usernameOrEmail}});
  return accepted(reply.status, reply.salt, reply.code, reply.message);
}

// Taking a new number first outdates every log-in still running. If one started with 4 and this
// one gets 5, the older finds 4 unequal to 5 at its end and throws Cancelled, even if this one
// fails.
std::string WebShareService::login(const std::string& usernameOrEmail, const std::string& password,
                                   bool keepLoggedIn) {
  return login(beginAccountChange(), usernameOrEmail, password, keepLoggedIn);
}

// Two requests are needed: the first fetches the account's salt, the second sends the SHA-1 of the
// MD5-crypt digest in place of the password. No lock is held during either, so a log-out need not
// wait for the network; the price is the epoch test before anything is stored.
std::string WebShareService::login(std::uint64_t epoch, const std::string& usernameOrEmail,
                                   const std::string& password, bool keepLoggedIn) {
  // MD5-crypt takes ASCII only; say so before anything is sent.
  if (!isAscii(password)) throw WebShareError::unsupportedPassword();
  // Not even the salt is asked for when the digest could not follow.
  if (!platform::isHttpsAddress(baseUrl_)) throw WebShareError::needsHttps();
  std::string accountSalt = salt(usernameOrEmail);
  auto crypt = HashPass::md5Crypt(password, accountSalt);
  if (!crypt) throw WebShareError::invalidResponse();  // a salt outside ASCII
  auto reply = request<WebShareAPI::LoginResponse>(
      "/login/", "POST",
      {{"username_or_email", usernameOrEmail},
       {"password", sha1Hex(*crypt)},
       {"keep_logged_in", std::int64_t{keepLoggedIn ? 1 : 0}}});
  std::string newToken = accepted(reply.status, reply.token, reply.code, reply.message);
  // The lock covers both the test and the writes, so no other account change can slip in between
  // and leave the token of one account beside the credentials of another.
  std::lock_guard lock(accountMutex_);
  // A log-in or log-out begun meanwhile has the last word: this account is not written back.
  if (epoch != accountEpoch_) throw platform::Cancelled();
  setToken(newToken);
  saveKeychainString(usernameOrEmail, usernameKey);
  saveKeychainString(password, passwordKey);
  isLoggedIn_ = true;
  return newToken;
}

std::uint64_t WebShareService::beginAccountChange() {
  std::lock_guard lock(accountMutex_);
  return ++accountEpoch_;
}

void WebShareService::logout() {
  // Forgetting the account is local and happens whatever the server says, so that nothing signs
  // in again at the next start.
  {
    // Also ends the say of any sign-in still in flight.
    std::lock_guard lock(accountMutex_);
    ++accountEpoch_;
    saveKeychainString(std::nullopt, usernameKey);
    saveKeychainString(std::nullopt, passwordKey);
    isLoggedIn_ = false;
  }
  // The token stays held until the server confirms, because requestDictionary() takes the session
  // field from it. If the request throws, the stored credentials are already gone but the token
  // remains.
  auto held = token();
  if (!held) return;
  auto reply = request<WebShareAPI::LogoutResponse>("/logout/");
  if (reply.status == "OK") {
    std::lock_guard lock(tokenMutex_);
    if (token_ == held) token_.reset();  // a log-in meanwhile keeps its new session
  }
}

void WebShareService::registerAccount(const std::string& username, const std::string& password,
                                      const std::string& email) {
  // The field name "password" makes requestDictionary() insist on https. Registering does not sign
  // in: neither the token nor the stored credentials change.
  auto reply = request<WebShareAPI::RegisterResponse>(
      "/register/", "POST",
      {{"username", username}, {"password", password}, {"email", email}, {"tos_accepted", std::int64_t{1}}});
  if (reply.status != "OK" && reply.code && reply.message) throw WebShareError::apiError(*reply.code, *reply.message);
}

std::string WebShareService::login(const std::string& username, const std::string& password) {
  return login(username, password, true);
}

// Read from the keychain on each call, so it tells whether an account is stored, not whether a
// session exists.
std::optional<std::string> WebShareService::username() { return loadKeychainString(usernameKey); }

std::optional<std::string> WebShareService::password() const { return loadKeychainString(passwordKey); }

// ---- Files, folders, uploads, user ---------------------------------------------------------

WebShareAPI::FileInfo WebShareService::fileInfo(const std::string& ident) {
  auto reply = request<WebShareAPI::FileInfoResponse>("/file_info/", "POST", {{"ident", ident}});
  return accepted(reply.status, std::move(reply.file), reply.code, reply.message);
}

std::pair<std::vector<WebShareAPI::FileInfo>, std::int64_t> WebShareService::files(
    std::int64_t offset, std::int64_t limit, const std::optional<std::string>& sort) {
  Parameters parameters{{"offset", offset}, {"limit", limit}};
  if (sort) parameters.emplace_back("sort", *sort);
  auto reply = request<WebShareAPI::FilesResponse>("/files/", "POST", std::move(parameters));
  // Two values are needed at once, which accepted() cannot check, so the same rule is written out
  // here: a list without its total counts as a failure.
  if (reply.status == "OK" && reply.files && reply.total) return {std::move(*reply.files), *reply.total};
  failByStatus(reply.code, reply.message);
}

// A password makes the request need https even when no session is held. The server's "OK" is not
// enough: the link must also pass playableLink() before it is returned.
platform::Url WebShareService::fileLink(const std::string& ident, const std::optional<std::string>& password) {
  Parameters parameters{{"ident", ident}};
  if (password) parameters.emplace_back("password", *password);
  auto reply = request<WebShareAPI::FileLinkResponse>("/file_link/", "POST", std::move(parameters));
  std::string link = accepted(reply.status, reply.link, reply.code, reply.message);
  auto address = playableLink(link);
  if (!address) throw WebShareError::invalitImput();
  return *address;
}

void WebShareService::addFileComment(const std::string& fileIdent, const std::string& body) {
  // The register reply type serves here too, as only status, code and message are read.
  auto reply = request<WebShareAPI::RegisterResponse>("/add_file_comment/", "POST",
                                                      {{"file_ident", fileIdent}, {"body", body}});
  if (reply.status != "OK" && reply.code && reply.message) throw WebShareError::apiError(*reply.code, *reply.message);
}

std::vector<WebShareAPI::FileComment> WebShareService::fileComments(const std::string& ident) {
  auto reply = request<WebShareAPI::FileCommentsResponse>("/file_comments/", "POST", {{"ident", ident}});
  return accepted(reply.status, std::move(reply.comments), reply.code, reply.message);
}

WebShareAPI::Folder WebShareService::folder(const std::string& ident) {
  auto reply = request<WebShareAPI::FolderResponse>("/folder/", "POST", {{"ident", ident}});
  return accepted(reply.status, std::move(reply.folder), reply.code, reply.message);
}

std::string WebShareService::createFolder(const std::string& name) {
  auto reply = request<WebShareAPI::CreateFolderResponse>("/create_folder/", "POST", {{"name", name}});
  return accepted(reply.status, reply.ident, reply.code, reply.message);
}

std::string WebShareService::uploadURL(const std::string& fileName, std::int64_t fileSize) {
  auto reply = request<WebShareAPI::UploadURLResponse>("/upload_url/", "POST",
                                                       {{"file_name", fileName}, {"file_size", fileSize}});
  return accepted(reply.status, reply.url, reply.code, reply.message);
}

double WebShareService::uploadProgress(const std::string& ident) {
  auto reply = request<WebShareAPI::UploadProgressResponse>("/upload_progress/", "POST", {{"ident", ident}});
  return accepted(reply.status, reply.progress, reply.code, reply.message);
}

std::pair<std::vector<WebShareAPI::FileInfo>, std::int64_t> WebShareService::search(
    const std::string& what, std::int64_t offset, std::int64_t limit, const std::optional<std::string>& sort) {
  Parameters parameters{{"what", what}, {"offset", offset}, {"limit", limit}};
  if (sort) parameters.emplace_back("sort", *sort);
  auto reply = request<WebShareAPI::SearchResponse>("/search/", "POST", std::move(parameters));
  if (reply.status == "OK" && reply.files && reply.total) {
    // Only the list is filtered; the total remains the server's count. If 250 of 400 files are
    // videos, 250 come back, yet the next page still starts at offset 400, so callers must not
    // page by the size of the list.
    std::vector<WebShareAPI::FileInfo> videos;
    for (auto& file : *reply.files)
      if (WebShareFileModel(file).fileType().kind != streams::OmbexFileType::Kind::other)
        videos.push_back(std::move(file));
    return {std::move(videos), *reply.total};
  }
  // Finding nothing is a result and not an error, even when the reply has no file list. A missing
  // total does not equal 0 and goes on to the failure below.
  if (reply.status == "OK" && reply.total == 0) return {{}, 0};
  failByStatus(reply.code, reply.message);
}

WebShareAPI::UserData WebShareService::userData() {
  auto reply = request<WebShareAPI::UserDataResponse>("/user_data/");
  return accepted(reply.status, std::move(reply.user), reply.code, reply.message);
}

// Hands back only the salt. fileLink() sends its password without digesting it, so any digest must
// be made before that call.
std::string WebShareService::filePasswordSalt(const std::string& ident) {
  auto reply = request<WebShareAPI::FilePasswordSaltResponse>("/file_password_salt/", "POST", {{"ident", ident}});
  return accepted(reply.status, reply.salt, reply.code, reply.message);
}

// ---- Stream source -------------------------------------------------------------------------

std::optional<platform::Url> WebShareService::getDownloadLink(const streams::OmbexMovieStream& stream) {
  // The stream's id serves as the file's ident. The result is never empty here, as a missing or
  // unusable link throws.
  return fileLink(stream.id);
}

// Only the first 400 hits are looked at. The year goes into the query but not into the title
// words: "Heat" with "1995" asks for "Heat 1995" and then requires just the word "heat", leaving
// the year to movieFileMatches().
std::vector<WebShareAPI::FileInfo> WebShareService::searchMovieFiles(const std::string& title,
                                                                     const std::optional<std::string>& year) {
  std::string query = title;
  if (year) query += " " + *year;
  auto found = search(query, 0, 400).first;
  auto titleWords = streams::withoutArticles(streams::splitAtBlanks(platform::toLower(title)));
  std::vector<WebShareAPI::FileInfo> kept;
  for (auto& file : found)
    if (movieFileMatches(file, year, titleWords)) kept.push_back(std::move(file));
  return kept;
}

// The year is accepted but plays no part. For season 10, episode 12 the query is the normalized
// title followed by " s10e12".
std::vector<WebShareAPI::FileInfo> WebShareService::searchEpisodeFiles(const std::string& title, std::int64_t season,
                                                                       std::int64_t episode,
                                                                       const std::optional<std::string>&) {
  std::string normalized = platform::normalizedTitle(title);
  // A title with nothing left after normalizing would search for the episode mark alone and bring
  // files of unrelated shows.
  if (streams::isBlank(normalized)) return {};
  auto titleWords = streams::withoutArticles(streams::splitAtBlanks(normalized));
  std::string query = normalized + " s" + streams::twoDigits(season) + "e" + streams::twoDigits(episode);
  auto found = search(query, 0, 400).first;
  std::vector<WebShareAPI::FileInfo> kept;
  for (auto& file : found)
    if (nameContainsAllWords(file, titleWords) && episodeFileMatches(file, season, episode))
      kept.push_back(std::move(file));
  return kept;
}

std::vector<streams::OmbexMovieStream> WebShareService::searchMovie(const std::string& title,
                                                                    const std::optional<std::string>& year) {
  // Without a stored account the source offers no streams; it returns before any request and does
  // not raise an error.
  if (!username()) return {};
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& file : searchMovieFiles(title, year)) records.push_back(streamRecord(file));
  return records;
}

std::vector<streams::OmbexMovieStream> WebShareService::searchEpisode(const std::string& title, std::int64_t season,
                                                                      std::int64_t episode,
                                                                      const std::optional<std::string>& year) {
  if (!username()) return {};
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& file : searchEpisodeFiles(title, season, episode, year)) records.push_back(streamRecord(file));
  return records;
}

// A file is dropped only when its name gives a different year. With "1999" wanted, a file of 2003
// fails, while one without a year counts as 0 and is judged by its words alone.
bool WebShareService::movieFileMatches(const WebShareAPI::FileInfo& file, const std::optional<std::string>& year,
                                       const std::vector<std::string>& titleWords) {
  if (year) {
    std::int64_t fileYear = file.year().value_or(0);
    if (fileYear != 0 && *year != std::to_string(fileYear)) return false;
  }
  return nameContainsAllWords(file, titleWords);
}

bool WebShareService::nameContainsAllWords(const WebShareAPI::FileInfo& file, const std::vector<std::string>& words) {
  return streams::containsAllWords(file.name, words);
}

// The server's search goes by text, so the numbers are checked again on the classified name. A
// missing season or episode number equals no wanted number and fails.
bool WebShareService::episodeFileMatches(const WebShareAPI::FileInfo& file, std::int64_t season, std::int64_t episode) {
  auto type = WebShareFileModel(file).fileType();
  return type.isEpisode() && type.seasonNumber() == season && type.episodeNumber() == episode;
}

streams::StreamType WebShareService::streamType(const streams::OmbexFileType& fileType) {
  return streams::streamType(fileType);
}

// fileType() must run before description(), which takes season and episode from the cache entry
// for this ident. The values below are matched to the record's fields by position, so their order
// must follow its declaration.
streams::OmbexMovieStream WebShareService::streamRecord(const WebShareAPI::FileInfo& file) {
  WebShareFileModel model(file);
  auto quality = model.quality();
  auto type = model.fileType();
  auto normalized = model.normalizedName();
  auto description = model.description();
  return streams::OmbexMovieStream{file.ident,
                                   file.name,
                                   file.size,
                                   streams::StreamSource::webshare,
                                   quality,
                                   streamType(type),
                                   std::move(normalized),
                                   std::move(description),
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
}

}  // namespace tavek::webshare
