/*
 * Turns calls into blocking HTTP requests below one base address and decodes the JSON replies into
 * records or an APIError. Either log-in stores the user hash; later calls copy it out under
 * hashMutex_ and send it along, so a log-in, setUserHash() or a hash given to the constructor has
 * to come first. The JSON calls go through request(), which checks the address, sends, and sorts
 * out failures. webLogin() posts a form of its own and reads the hash from a cookie, while
 * streamLink() uses no network and adds the stored hash to a file's address.
 */
#include "sources/fastshare/fastshare_api.hpp"

#include <algorithm>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "streams/playable_link.hpp"

namespace tavek::fastshare {

namespace {

const char* const kServiceName = "fastshare";
const char* const kDefaultWebUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";

// Builds the text behind what(), with a service message in full where consoleText() gives only its
// size. The last branch takes whatever is left, so a case added to the variant would read as
// notLoggedIn until it gets a branch of its own.
std::string caseText(const APIError::Case& value) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, APIError::DecodingError>) return "decodingError(" + c.description + ")";
        else if constexpr (std::is_same_v<T, APIError::NetworkError>) return "networkError(" + c.description + ")";
        else if constexpr (std::is_same_v<T, APIError::ApiError>) return "apiError(" + c.message + ")";
        else if constexpr (std::is_same_v<T, APIError::InvalidURL>) return "invalidURL";
        else if constexpr (std::is_same_v<T, APIError::NoData>) return "noData";
        else if constexpr (std::is_same_v<T, APIError::InvalidCredentials>) return "invalidCredentials";
        else if constexpr (std::is_same_v<T, APIError::HttpStatus>)
          return "httpStatus(" + std::to_string(c.status) + ")";
        else return "notLoggedIn";
      },
      value);
}

// Strips spaces and tabs only; text made of nothing else comes back empty.
std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// The transport's failures as the client reports them; a cancellation stays a cancellation.
[[noreturn]] void rethrowTransport(const platform::HttpError& error) {
  if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
  // std::current_exception() holds something only while a handler runs, so this function must be
  // called from inside the catch block that took the error.
  throw APIError::networkError(std::current_exception(), error.what());
}

// The same address over https. An explicit port 80 is http's own and goes with it.
std::string httpsForm(const platform::Url& url) {
  const std::string& text = url.text();
  std::string rest = text.substr(url.scheme().size());  // "://authority/path?query"
  const auto authorityEnd = std::min(rest.find_first_of("/?#", 3), rest.size());
  const std::string_view authority = std::string_view(rest).substr(0, authorityEnd);
  // The colon is part of the match, so a port such as 8080 is kept.
  if (authority.size() > 3 && authority.ends_with(":80")) rest.erase(authorityEnd - 3, 3);
  return "https" + rest;
}

}  // namespace

// caseText() reads value_, not the moved-from parameter, so value_ has to stay declared ahead of
// text_. Building the text once here lets what() hand out a pointer without any work that could
// throw.
APIError::APIError(Case value) : value_(std::move(value)), text_(caseText(value_)) {}

platform::console::Text APIError::consoleText() const {
  namespace console = platform::console;
  const console::Text words = std::visit(
      [](const auto& c) -> console::Text {
        using T = std::decay_t<decltype(c)>;
        // The underlying error says itself; the service's message, only its size.
        if constexpr (std::is_same_v<T, APIError::DecodingError>)
          return c.underlying ? console::Text("decodingError(", console::Error(c.underlying), ")")
                              : console::Text("decodingError");
        else if constexpr (std::is_same_v<T, APIError::NetworkError>)
          return c.underlying ? console::Text("networkError(", console::Error(c.underlying), ")")
                              : console::Text("networkError");
        else if constexpr (std::is_same_v<T, APIError::ApiError>)
          return console::Text("apiError(", console::ReplyText(c.message), ")");
        else if constexpr (std::is_same_v<T, APIError::InvalidURL>) return console::Text("invalidURL");
        else if constexpr (std::is_same_v<T, APIError::NoData>) return console::Text("noData");
        else if constexpr (std::is_same_v<T, APIError::InvalidCredentials>) return console::Text("invalidCredentials");
        else if constexpr (std::is_same_v<T, APIError::HttpStatus>) return console::Text("httpStatus(", c.status, ")");
        else return console::Text("notLoggedIn");
      },
      value_);
  console::Text out;
  if (service_) out += console::Text(*service_, ": ");
  out += words;
  // httpStatus(...) already names the status, so the reply's facts leave it out there; the other
  // cases print them whole.
  if (reply_) out += console::Text(" (", is<HttpStatus>() ? reply_->withoutStatus() : *reply_, ")");
  return out;
}

APIError APIError::decodingError(std::exception_ptr underlying, std::string description) {
  return APIError(DecodingError{std::move(underlying), std::move(description)});
}

APIError APIError::networkError(std::exception_ptr underlying, std::string description) {
  return APIError(NetworkError{std::move(underlying), std::move(description)});
}

std::string APIError::viewerText() const {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, APIError::NetworkError>) {
          // The words are asked of the cause, which after webLogin() may be a wrong-credentials
          // error rather than a transport one.
          return c.underlying ? platform::viewerText(c.underlying)
                              : platform::localized("The server could not be reached.");
        } else if constexpr (std::is_same_v<T, APIError::ApiError>) {
          return c.message;
        } else if constexpr (std::is_same_v<T, APIError::InvalidURL>) {
          return platform::localized("The address is not valid.");
        } else if constexpr (std::is_same_v<T, APIError::InvalidCredentials>) {
          return platform::localized("login_error_invalid_credentials");
        } else if constexpr (std::is_same_v<T, APIError::NotLoggedIn>) {
          return platform::localized("You are not signed in to %@", {std::string("FastShare")});
        } else if constexpr (std::is_same_v<T, APIError::HttpStatus>) {
          return platform::localized("%@ answered with the status %lld",
                                     {std::string("FastShare"), static_cast<long long>(c.status)});
        } else {  // a reply that did not decode, or held nothing
          return platform::localized("The server's answer could not be read.");
        }
      },
      value_);
}

// ---- File ----------------------------------------------------------------------------------

std::optional<platform::Url> File::downloadLink() const {
  return streams::playableLink(downloadURL);
}

std::string File::fileExtension() const {
  // Trailing dots go first: "film.avi." gives "avi" and "..." gives "mkv". A name without a dot is
  // returned whole, so "film" gives "film".
  std::string_view name = filename;
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return "mkv";
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// ---- Cookies -------------------------------------------------------------------------------

std::optional<std::string> cookieValue(const platform::HttpHeaders& headers, const std::string& name) {
  // Attributes after the first semicolon are ignored: FASTSHARE="abc"; path=/ yields abc. A
  // matching cookie with nothing after its equals sign yields an empty string, not nullopt, so a
  // caller has to test for both.
  for (const auto& [field, value] : headers) {
    if (platform::toLower(field) != "set-cookie") continue;
    std::string_view pair = value;
    if (auto semicolon = pair.find(';'); semicolon != std::string_view::npos) pair = pair.substr(0, semicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(pair.substr(0, equals)) != name) continue;
    std::string cookie = trim(pair.substr(equals + 1));
    // A lone quote is front and back at once; the length check leaves it as it stands.
    if (cookie.size() >= 2 && cookie.front() == '"' && cookie.back() == '"') cookie = cookie.substr(1, cookie.size() - 2);
    return cookie;
  }
  return std::nullopt;
}

// ---- FastShareAPI --------------------------------------------------------------------------

FastShareAPI::FastShareAPI(std::optional<std::string> userHash, Options options)
    : http_(platform::forService(kServiceName, options.http ? std::move(options.http) : platform::defaultHttpClient())),
      baseURL_(options.baseUrl ? std::move(*options.baseUrl)
                               : platform::Config::shared().service(kServiceName).baseUrl.value_or("")),
      timeout_(options.timeout),
      allowPlainHttp_(options.allowPlainHttp ? *options.allowPlainHttp
                                             : platform::Config::shared().service(kServiceName).allowPlainHttp),
      userHash_(std::move(userHash)) {
  while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
  if (!baseURL_.empty()) {
    apiBaseURL_ = baseURL_ + "/api/api_kodi.php";
    searchBaseURL_ = baseURL_ + "/search.php";
  }
}

// Returns a copy, so callers build and send their requests without holding the lock, and a change
// meanwhile does not touch the hash they already took.
std::optional<std::string> FastShareAPI::userHash() const {
  std::lock_guard lock(hashMutex_);
  return userHash_;
}

void FastShareAPI::setUserHash(std::optional<std::string> hash) {
  std::lock_guard lock(hashMutex_);
  userHash_ = std::move(hash);
}

// For calls where a missing hash is an error. search() reads userHash() itself, because it answers
// a missing hash with an empty list.
std::string FastShareAPI::requireHash() const {
  auto hash = userHash();
  if (!hash) throw APIError::notLoggedIn();
  return *hash;
}

// Guards the two log-ins, since request() looks for a hash parameter and would not stop a
// password. A base that does not parse and one that is not https both end in invalidURL.
void FastShareAPI::requireSecureBase() const {
  if (baseURL_.empty()) throw platform::NotConfigured(kServiceName);
  auto base = platform::Url::parse(baseURL_);
  if (!base || base->scheme() != "https") throw APIError::invalidURL();
}

// The shared path of the JSON calls: the checks run before anything is sent, then the body decides
// between a result and an error. Callers pass raw values, as formEncode() escapes them here. The
// map orders the parameters by key, whatever order the caller wrote them in.
template <class T>
T FastShareAPI::request(const std::string& url, platform::console::Endpoint endpoint,
                        const std::map<std::string, std::string>& parameters) const {
  if (baseURL_.empty()) throw platform::NotConfigured(kServiceName);
  // The session hash signs the viewer in as surely as the password does: over plain http it
  // would be readable by anyone on the way, so such a request is not sent at all.
  if (parameters.count("hash") && !platform::isHttpsAddress(url)) throw platform::NeedsHttps("FastShare");
  std::vector<std::pair<std::string, std::string>> items(parameters.begin(), parameters.end());
  const std::string address = url + "?" + platform::formEncode(items);
  if (!platform::Url::parse(address)) throw APIError::invalidURL();
  platform::HttpRequest request;
  request.url = address;
  request.endpoint = endpoint;
  request.timeout = timeout_;
  request.maxResponseBytes = maxReplyBytes;
  platform::HttpResponse response;
  try {
    response = http_->send(request);
  } catch (const platform::HttpError& error) {
    rethrowTransport(error);
  }
  // Whatever the status, a body that decodes is the answer: an empty list under 404 is no files,
  // an empty hash under 401 wrong credentials. Only a body that does not decode is told by the
  // status that came with it, which says more than the page of a refusal or a failure.
  try {
    return platform::decodeText<T>(response.body);
  } catch (const platform::DecodingError& error) {
    // An HTML page under 503 becomes httpStatus(503); the same page under 200 becomes a
    // decodingError that keeps the parser's exception.
    if (response.status < 200 || response.status > 299)
      throw APIError::httpStatus(response.status).from("fastshare", platform::console::Reply(response));
    throw APIError::decodingError(std::current_exception(), error.what())
        .from("fastshare", platform::console::Reply(response));
  }
}

LoginResponse FastShareAPI::login(const std::string& username, const std::string& password,
                                  const std::function<bool()>& mayKeep) {
  requireSecureBase();
  auto reply = request<LoginResponse>(apiBaseURL_, "/api/api_kodi.php", {{"process", "login"}, {"login", username}, {"password", password}});
  // request() returns any body that decodes, even under a refusing status, so the hash alone tells
  // whether the log-in worked.
  if (!reply.user.hash || reply.user.hash->empty()) throw APIError::invalidCredentials();
  // The question and the store share one lock, so no other hash can be written between them.
  // std::mutex is not recursive: mayKeep must not call userHash() or setUserHash() on this object,
  // which would lock it a second time.
  std::lock_guard lock(hashMutex_);
  if (mayKeep && !mayKeep()) throw platform::Cancelled();
  userHash_ = *reply.user.hash;
  return reply;
}

std::vector<File> FastShareAPI::search(const std::string& term, bool adult, std::int64_t pagination) const {
  auto hash = userHash();
  if (!hash) return {};
  return request<SearchResult>(apiBaseURL_, "/api/api_kodi.php", {{"process", "search"},
                                             {"pagination", std::to_string(pagination)},
                                             {"term", term},
                                             {"adult", adult ? "1" : "0"},
                                             {"hash", *hash}})
      .search.file;
}

// Decodes the same SearchResult shape as search() and history(), and hands back only its file
// list.
std::vector<File> FastShareAPI::topFiles() const {
  auto hash = requireHash();
  return request<SearchResult>(apiBaseURL_, "/api/api_kodi.php", {{"process", "top"}, {"kodi", "1"}, {"hash", hash}}).search.file;
}

std::vector<std::string> FastShareAPI::topSearches(bool adult) const {
  auto hash = requireHash();
  return request<TopSearches>(apiBaseURL_, "/api/api_kodi.php", {{"process", "gettopsearch"}, {"adult", adult ? "1" : "0"}, {"hash", hash}})
      .words;
}

std::vector<File> FastShareAPI::history() const {
  auto hash = requireHash();
  return request<SearchResult>(apiBaseURL_, "/api/api_kodi.php", {{"process", "history"}, {"hash", hash}}).search.file;
}

// Asks the search page instead of the API script; its reply is read as a bare JSON array of texts,
// hence the plain vector as the decoded type.
std::vector<std::string> FastShareAPI::suggestions(const std::string& term) const {
  auto hash = requireHash();
  return request<std::vector<std::string>>(searchBaseURL_, "/search.php", {{"term", term}, {"hash", hash}});
}

// A missing address and a missing hash give the same error, before the scheme is looked at. With
// the hash "h1" and the name "a&b" the query gains "stream=1&session=h1&a%26b".
std::string FastShareAPI::streamLink(const std::optional<platform::Url>& url, const std::string& name) const {
  auto hash = userHash();
  if (!url || !hash) throw APIError::notLoggedIn();
  // The hash signs the viewer in: the host may hand out http download addresses, but anyone on
  // the way could read the hash from one, so the player asks for the same file over https. Any
  // other scheme (ftp, rtsp, file, a scheme-relative "//host", ...) would carry it in the clear
  // or somewhere else than to the host: such an address gets no hash and is no link.
  const std::string scheme = platform::toLower(url->scheme());
  // Stays empty for a refused scheme and when the rewritten address does not parse; both end at
  // the check below, before the hash is added to anything.
  std::optional<platform::Url> address;
  if (scheme == "https" || (scheme == "http" && allowPlainHttp_)) {
    address = url;
  } else if (scheme == "http") {
    address = platform::Url::parse(httpsForm(*url));
  }
  if (!address || address->host().empty()) {
    // The address is the host's text: the line says what is wrong with it, not what it is.
    platform::logLine("FastShare: the file's address is no https address; no playable link");
    throw APIError::invalidURL();
  }
  // The host reads the name as a bare query item; encoded, a name can add no item of its own.
  return address
      ->appendingQueryItems("stream=1&session=" + platform::percentEncode(*hash) + "&" + platform::percentEncode(name))
      .text();
}

// Posts the form and takes the hash from the reply's cookie. The base is checked outside the try,
// so the errors of that check leave unwrapped.
std::string FastShareAPI::webLogin(const std::string& username, const std::string& password) {
  requireSecureBase();
  try {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = baseURL_ + "/login";
    request.endpoint = "/login";
    request.timeout = timeout_;
    request.followRedirects = false;  // the 302 itself carries the cookie
    request.maxResponseBytes = maxReplyBytes;
    const auto& extra = platform::Config::shared().service(kServiceName).extra;
    auto agent = extra.find("webUserAgent");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"User-Agent", agent != extra.end() ? agent->second : kDefaultWebUserAgent}};
    // The password travels in the body here, whereas login() sends it in the query.
    request.body = platform::formEncode({{"login", username}, {"password", password}});
    platform::HttpResponse response;
    try {
      response = http_->send(request);
    } catch (const platform::HttpError& error) {
      if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
      // Passed on as it is, because the outer handler wraps it; rethrowTransport() here would put
      // one networkError inside another.
      throw;
    }
    // This error and the one for a missing cookie are caught below as well, so the caller gets a
    // networkError whose what() reads "networkError(invalidCredentials)" and whose underlying
    // error is the original.
    if (response.status != 200 && response.status != 302) throw APIError::invalidCredentials();
    auto hash = cookieValue(response.headers, "FASTSHARE");
    if (!hash || hash->empty()) throw APIError::invalidCredentials();
    // Replaces the stored hash at once, without a question such as login()'s mayKeep.
    // setUserHash() takes the lock itself, so it must not be held here.
    setUserHash(*hash);
    return *hash;
  } catch (const platform::Cancelled&) {
    // Has to stand before the general handler, so that a cancellation is not reported as a network
    // failure.
    throw;
  } catch (const std::exception& error) {
    throw APIError::networkError(std::current_exception(), error.what());
  }
}

}  // namespace tavek::fastshare
