#include "accounts/networking.hpp"

#include <charconv>

#include "platform/log.hpp"

namespace tavek::accounts {

namespace {

// The parts of an absolute URL, each as written (percent-encoded).
struct UrlParts {
  std::string scheme;     // without "://"
  std::string authority;  // user info, host and port
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string text() const {
    std::string url = scheme + "://" + authority + path;
    if (query) url += "?" + *query;
    if (fragment) url += "#" + *fragment;
    return url;
  }
};

bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<UrlParts> parseUrl(const std::string& url) {
  auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return std::nullopt;
  for (std::size_t i = 0; i < schemeEnd; ++i) {
    if (!isSchemeChar(url[i], i == 0)) return std::nullopt;
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;  // blanks, controls
  }
  UrlParts parts;
  parts.scheme = url.substr(0, schemeEnd);
  std::string rest = url.substr(schemeEnd + 3);
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (auto question = rest.find('?'); question != std::string::npos) {
    parts.query = rest.substr(question + 1);
    rest.resize(question);
  }
  auto slash = rest.find('/');
  parts.authority = rest.substr(0, slash);
  parts.path = slash == std::string::npos ? "" : rest.substr(slash);
  if (parts.authority.empty()) return std::nullopt;
  return parts;
}

// A path given as plain text, written with every character that a path cannot hold
// percent-encoded (so "?" or "#" in an identifier cannot start a query or a fragment).
std::string encodePath(const std::string& path, bool keepPercent) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    switch (c) {
      case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
      case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
        keep = true;
        break;
      case '%':
        keep = keepPercent;
        break;
      default:
        break;
    }
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

[[noreturn]] void badUrl(const std::string& what) {
  throw platform::HttpError(platform::HttpError::Reason::invalidUrl, what);
}

}  // namespace

std::string rawValue(Method method) {
  switch (method) {
    case Method::get: return "GET";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::delete_: return "DELETE";
  }
  return "GET";
}

std::optional<Method> methodFromRawValue(const std::string& text) {
  for (Method m : {Method::get, Method::post, Method::put, Method::delete_}) {
    if (rawValue(m) == text) return m;
  }
  return std::nullopt;
}

std::string parameterText(const ParameterValue& value) {
  struct Visitor {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(long long number) const { return std::to_string(number); }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(double number) const {
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
      (void)ec;
      return std::string(buffer, end);
    }
  };
  return std::visit(Visitor{}, value);
}

const std::shared_ptr<const URLEncoding>& URLEncoding::defaultEncoding() {
  static const std::shared_ptr<const URLEncoding> encoding = std::make_shared<URLEncoding>();
  return encoding;
}

void URLEncoding::encode(platform::HttpRequest& request, const Parameters& parameters) const {
  if (request.url.empty()) badUrl("the request has no URL");
  auto parts = parseUrl(request.url);
  if (!parts || parameters.empty()) return;
  std::string pairs;
  for (const auto& [name, value] : parameters) {
    if (!pairs.empty()) pairs += '&';
    pairs += platform::percentEncode(name) + "=" + platform::percentEncode(parameterText(value));
  }
  parts->query = parts->query ? *parts->query + "&" + pairs : pairs;
  request.url = parts->text();
}

platform::HttpRequest ProviderBase::makeRequest(const TargetType& target) const {
  auto parts = parseUrl(target.baseURL());
  if (!parts) badUrl("the base URL is not an absolute URL");
  std::string path = target.path();
  if (!path.empty() && path.front() != '/') badUrl("the path does not begin with /");
  // The endpoint goes below the base's own path ("https://host/trakt" + "/movies/popular"). That
  // path is kept as written: it is URL text already, and encoding it again would turn a "%20" in
  // it into "%2520". Its trailing "/" would give the endpoint an empty segment before it.
  std::string basePath = std::move(parts->path);
  while (!basePath.empty() && basePath.back() == '/') basePath.pop_back();
  parts->path = basePath + encodePath(path, target.pathIsPercentEncoded());
  parts->fragment.reset();

  platform::HttpRequest request;
  request.url = parts->text();
  request.endpoint = target.endpoint();
  request.method = rawValue(target.method());
  request.timeout = std::chrono::seconds(60);
  if (auto headers = target.headers()) {
    for (const auto& [name, value] : *headers) request.headers.emplace_back(name, value);
  }
  auto task = target.task();
  if (auto* withParameters = std::get_if<NetworkingTask::RequestParameters>(&task.value)) {
    if (withParameters->encoding) {
      // Encode into a copy so that a failing encoding leaves the request as it was.
      platform::HttpRequest encoded = request;
      withParameters->encoding->encode(encoded, withParameters->parameters);
      request = std::move(encoded);
    }
  }
  // Parameters reach the server only through the encoding: no request carries a body.
  return request;
}

std::string ProviderBase::send(const TargetType& target) const { return exchange(target).body; }

platform::HttpResponse ProviderBase::exchange(const TargetType& target) const {
  platform::HttpRequest request = makeRequest(target);
  try {
    auto client = client_ ? client_ : platform::defaultHttpClient();
    platform::HttpResponse response = client->send(request);
    if (response.status <= 0) {
      throw platform::HttpError(platform::HttpError::Reason::other, "bad server response");
    }
    if (response.status < 200 || response.status > 299) {
      throw TraktServiceError::serverError(response.status, origin(target, response));
    }
    return response;
  } catch (const std::exception& error) {
    reportNetworkError(error);
    throw;
  }
}

void ProviderBase::reportNetworkError(const std::exception& error) {
  if (platform::needsNoLine(error)) return;
  namespace console = platform::console;
  // The service first, as every line about a service's reply, and the reply's facts after the
  // error's own words; neither the body nor the query is part of any of them.
  if (const auto* trakt = dynamic_cast<const TraktServiceError*>(&error)) {
    platform::logLine(trakt->withOrigin(console::Text("Network error: ", trakt->debugDescription())));
    return;
  }
  platform::logLine("Network error: ", console::Error(error));
}

TraktServiceError ProviderBase::decodingFailed(const platform::DecodingError& error, TraktServiceError::Origin origin) {
  // The decoding error names the kind and place of the failure; the coding layer never quotes
  // the reply's bytes in it (they can be part of a token).
  TraktServiceError failure = TraktServiceError::decodingData(error, std::move(origin));
  platform::logLine(failure.withOrigin(platform::console::Text("Decoding error: ", error.consoleText())));
  return failure;
}

}  // namespace tavek::accounts
