#include "tmdb/client/api_client.hpp"

#include <cctype>

#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/url.hpp"
#include "tmdb/models/auth.hpp"

namespace tavek::tmdb {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// An absolute path reference that a URL can carry as it is: "/" first, then only path
// characters or complete percent escapes (request types encode outside text before this).
bool isPathReference(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() > 1 && path[1] == '/') return false;  // would read as an authority
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (std::isalnum(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos) continue;
    if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// Query names and values: everything but the unreserved characters and "," is escaped.
std::string encodeQueryComponent(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ',') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

HTTPRequest::Method httpMethod(APIRequestMethod method) {
  switch (method) {
    case APIRequestMethod::get: return HTTPRequest::Method::get;
    case APIRequestMethod::post: return HTTPRequest::Method::post;
    case APIRequestMethod::delete_: return HTTPRequest::Method::delete_;
  }
  return HTTPRequest::Method::get;
}

// "expected an integer, found a string" -> "Int64". The detail is the coding layer's own words.
platform::console::Words expectedTypeName(const std::string& detail) {
  struct Name {
    std::string_view prefix;
    platform::console::Words name;
  };
  static constexpr Name names[] = {
      {"expected an integer", "Int64"}, {"expected a number", "Double"},   {"expected a boolean", "Bool"},
      {"expected a string", "String"},  {"expected an array", "Array"},    {"expected an object", "Dictionary"},
  };
  for (const auto& [prefix, name] : names) {
    if (detail.rfind(prefix, 0) == 0) return name;
  }
  return "Value";
}

// The facts of a reply, for the console.
platform::console::Reply replyFacts(const HTTPResponse& response) {
  return platform::console::Reply(static_cast<int>(response.statusCode), response.data ? response.data->size() : 0,
                                  response.contentType);
}

}  // namespace

TMDbAPIClient::TMDbAPIClient(std::optional<std::string> apiKey, std::string baseURL, std::shared_ptr<const Serialiser> serialiser,
                             std::shared_ptr<HTTPClient> httpClient)
    : apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)),
      serialiser_(std::move(serialiser)),
      httpClient_(std::move(httpClient)) {}

std::string TMDbAPIClient::absoluteURL(std::string_view path,
                                       const std::map<std::string, std::string>& queryItems) const {
  // The base keeps scheme, host, port and path; a query or fragment of its own is dropped.
  std::string base = baseURL_.substr(0, baseURL_.find_first_of("?#"));
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string_view ownQuery;
  if (auto q = path.find('?'); q != std::string_view::npos) {
    ownQuery = path.substr(q + 1);
    path = path.substr(0, q);
  }
  std::string url = base + std::string(path);
  std::string query(ownQuery);
  for (const auto& [name, value] : queryItems) {
    if (!query.empty()) query += '&';
    query += encodeQueryComponent(name) + "=" + encodeQueryComponent(value);
  }
  if (!query.empty()) url += "?" + query;
  return url;
}

HTTPRequest TMDbAPIClient::urlRequest(const ErasedRequest& request) const {
  std::string_view path = request.path;
  std::string_view pathOnly = path.substr(0, path.find('?'));
  if (!isPathReference(pathOnly) || path.find('#') != std::string_view::npos) {
    throw TMDbAPIError::invalidURL(request.path);
  }
  if (!apiKey_) throw platform::NotConfigured("tmdb");
  // The viewer's session and the sign-in steps (request token, user name and password) never go
  // over plain http, which a test server may be allowed for public content.
  const bool signsIn = request.queryItems.count("session_id") > 0 || pathOnly.rfind("/authentication/", 0) == 0;
  if (signsIn && !platform::isHttpsAddress(baseURL_)) throw platform::NeedsHttps("tmdb");
  auto query = request.queryItems;
  query["api_key"] = *apiKey_;
  HTTPRequest out;
  out.url = absoluteURL(path, query);
  out.endpoint = request.endpoint;
  out.method = httpMethod(request.method);
  out.headers = request.headers;
  out.headers["Accept"] = serialiser_->mimeType();
  if (request.encodeBody) {
    try {
      out.body = request.encodeBody(*serialiser_);
    } catch (...) {
      throw TMDbAPIError::encode(std::current_exception());
    }
    out.headers["Content-Type"] = serialiser_->mimeType();
  }
  return out;
}

void TMDbAPIClient::checkStatus(const HTTPResponse& response, const Serialiser& serialiser) {
  const std::int64_t code = response.statusCode;
  if (code >= 200 && code <= 299) return;
  std::optional<std::string> message;
  if (response.data) {
    try {
      message = serialiser.decode<TMDbStatusResponse>(*response.data).statusMessage;
    } catch (...) {
      // An error page that is not TMDb's status record (a proxy's HTML) has no message.
    }
  }
  throw TMDbAPIError::forStatusCode(code, std::move(message)).withReply(replyFacts(response));
}

void TMDbAPIClient::execute(const ErasedRequest& request, const ReplyDecoder& decodeReply) {
  HTTPRequest httpRequest = urlRequest(request);
  HTTPResponse response;
  try {
    response = httpClient_->perform(httpRequest);
  } catch (...) {
    throw TMDbAPIError::network(std::current_exception());
  }
  checkStatus(response, *serialiser_);
  if (!response.data) throw TMDbAPIError::unknown().withReply(replyFacts(response));
  try {
    decodeReply(*serialiser_, *response.data);
  } catch (const platform::DecodingError& error) {
    platform::logLine(decodingDiagnostic(error));
    throw TMDbAPIError::decode(std::current_exception()).withReply(replyFacts(response));
  } catch (const std::exception& error) {
    platform::logLine(decodingDiagnostic(error));
    throw;
  }
}

platform::console::Text decodingDiagnostic(const std::exception& error) {
  namespace console = platform::console;
  const auto* decoding = dynamic_cast<const platform::DecodingError*>(&error);
  if (!decoding) return console::Text("Všeobecná chyba: ", console::Error(error));
  using Kind = platform::DecodingError::Kind;
  const console::Place& place = decoding->place();
  const std::string& detail = decoding->detail().str();
  switch (decoding->kind()) {
    case Kind::typeMismatch:
      return console::Text("Chyba: Nesúlad typov pre '", expectedTypeName(detail), "' v [", place, "]");
    case Kind::valueNotFound:
      return console::Text("Chyba: Hodnota pre '", expectedTypeName(detail), "' nebola nájdená v [", place, "]");
    case Kind::keyNotFound:
      // The place ends with the missing key; the diagnostic names the key and where it was missing.
      return console::Text("Chyba: Kľúč '", place.last(), "' nebol nájdený v [", place.parent(), "]");
    case Kind::dataCorrupted:
      return console::Text("Chyba: Dáta sú poškodené. ", decoding->consoleText());
  }
  return console::Text("Všeobecná chyba: ", console::Error(error));
}

}  // namespace tavek::tmdb
