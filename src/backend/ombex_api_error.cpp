/*
 * Builds the errors of the backend client and words each one twice, as user text and as console
 * text. The factory functions fix the kind, and the private constructor composes the user text at
 * once, so what() just hands out a stored string. A caller may then attach the service, the reply
 * and a console wording through from() and withConsoleUnderlying(). These leave the user text
 * alone and are read when consoleText() puts its line together. A new kind needs a case in
 * messageFor() and consoleText(), and a decision in operator==.
 */
#include "backend/ombex_api_error.hpp"

namespace tavek::backend {

namespace {

// Takes plain values rather than the error object because it runs while that object is still being
// constructed. `underlying` is the service name for notConfigured and a description for the
// network and decoding cases; `status` matters to httpError alone.
std::string messageFor(OmbexApiError::Kind kind, const std::string& underlying, int status) {
  using K = OmbexApiError::Kind;
  switch (kind) {
    case K::networkError: return "The backend could not be reached: " + underlying;
    case K::decodingError: return "The backend's reply could not be read: " + underlying;
    case K::httpError: return "The backend answered with status " + std::to_string(status);
    case K::invalidURL: return "The backend request address is invalid";
    case K::invalidResponse: return "The backend's answer is not an HTTP response";
    case K::unauthorized: return "The backend refused the API key";
    case K::sslPinningFailed: return "The backend's certificate could not be trusted";
    case K::notConfigured:
      return "The backend is not configured: set the address, API key and certificate pins of \"" + underlying +
             "\" in config.json";
  }
  // Reached by a value outside the listed cases, since the switch has no default.
  return "Backend error";
}

}  // namespace

// The message is built from the members, not the parameters, because `underlying` has been moved
// from by then. This relies on message_ being declared after kind_, underlying_ and status_ in the
// class: members are initialised in declaration order, whatever the order written here.
OmbexApiError::OmbexApiError(Kind kind, std::string underlying, int status, std::optional<std::string> body)
    : kind_(kind),
      underlying_(std::move(underlying)),
      status_(status),
      body_(std::move(body)),
      message_(messageFor(kind_, underlying_, status_)) {}

OmbexApiError OmbexApiError::networkError(std::string u, bool needsNoLine) {
  OmbexApiError error(Kind::networkError, std::move(u), 0, {});
  // The flag has no part in either text or in equality; callers such as leftOut() in the service
  // ask for it before printing.
  error.needsNoLine_ = needsNoLine;
  return error;
}
OmbexApiError OmbexApiError::decodingError(std::string u) { return {Kind::decodingError, std::move(u), 0, {}}; }
OmbexApiError OmbexApiError::httpError(int status, std::optional<std::string> body) {
  return {Kind::httpError, "", status, std::move(body)};
}
OmbexApiError OmbexApiError::invalidURL() { return {Kind::invalidURL, "", 0, {}}; }
OmbexApiError OmbexApiError::invalidResponse() { return {Kind::invalidResponse, "", 0, {}}; }
OmbexApiError OmbexApiError::unauthorized() { return {Kind::unauthorized, "", 0, {}}; }
OmbexApiError OmbexApiError::sslPinningFailed() { return {Kind::sslPinningFailed, "", 0, {}}; }
OmbexApiError OmbexApiError::notConfigured(std::string service, std::vector<std::string> missing) {
  OmbexApiError error(Kind::notConfigured, std::move(service), 0, {});
  error.missing_ = std::move(missing);
  return error;
}
// Starts as an ordinary notConfigured error, so kind() and equality treat both alike, then
// replaces the long sentence the constructor composed. withoutPins_ makes consoleText() choose the
// matching short wording.
OmbexApiError OmbexApiError::notConfiguredWithoutPins(std::string service, std::vector<std::string> missing) {
  OmbexApiError error = notConfigured(std::move(service), std::move(missing));
  error.message_ = error.underlying_ + " is not configured (no certificate pins)";
  error.withoutPins_ = true;
  return error;
}

// With an address but neither key nor pins the result is {"apiKey", "pins"}; with all three
// present it is empty.
std::vector<std::string> missingSettings(bool hasBaseUrl, bool hasApiKey, bool hasPins) {
  std::vector<std::string> missing;
  if (!hasBaseUrl) missing.emplace_back("baseUrl");
  if (!hasApiKey) missing.emplace_back("apiKey");
  if (!hasPins) missing.emplace_back("pins");
  return missing;
}

// Both values are replaced together, so a later call without a reply drops the one attached
// earlier.
OmbexApiError& OmbexApiError::from(platform::console::Service service, std::optional<platform::console::Reply> reply) {
  service_ = service;
  reply_ = std::move(reply);
  return *this;
}

OmbexApiError& OmbexApiError::withConsoleUnderlying(platform::console::Text underlying) {
  consoleUnderlying_ = std::move(underlying);
  return *this;
}

platform::console::Text OmbexApiError::consoleText() const {
  namespace console = platform::console;
  // A description given as text may quote anything: the console gives its size.
  const console::Text underlying =
      consoleUnderlying_ ? *consoleUnderlying_ : console::Text("a description of ", underlying_.size(), " bytes");
  console::Text words;
  switch (kind_) {
    case Kind::networkError: words = console::Text("The backend could not be reached: ", underlying); break;
    case Kind::decodingError: words = console::Text("The backend's reply could not be read: ", underlying); break;
    case Kind::httpError: words = console::Text("The backend answered with status ", status_); break;
    case Kind::invalidURL: words = console::Text("The backend request address is invalid"); break;
    case Kind::invalidResponse: words = console::Text("The backend's answer is not an HTTP response"); break;
    case Kind::unauthorized: words = console::Text("The backend refused the API key"); break;
    case Kind::sslPinningFailed: words = console::Text("The backend's certificate could not be trusted"); break;
    case Kind::notConfigured:
      // underlying_ is a service name here, so it goes through Service::named. The local
      // `underlying` would give a size instead of the name unless a console wording had been
      // attached.
      words = withoutPins_ ? console::Text(console::Service::named(underlying_),
                                           " is not configured (no certificate pins)")
                           : console::Text("The backend is not configured: set the address, API key and "
                                           "certificate pins of \"",
                                           console::Service::named(underlying_), "\" in config.json");
      break;
  }
  console::Text out;
  // Without from() the line has neither the service prefix nor the facts in brackets.
  if (service_) out += console::Text(*service_, ": ");
  out += words;
  // The words of a refused status give the status: the facts add what else the reply was.
  if (reply_) out += console::Text(" (", kind_ == Kind::httpError ? reply_->withoutStatus() : *reply_, ")");
  return out;
}

// Flags, missing settings and attached console details are not compared: two notConfigured errors
// for "backend" are equal even if one lacks the key and the other the address.
bool operator==(const OmbexApiError& a, const OmbexApiError& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case OmbexApiError::Kind::networkError:
    case OmbexApiError::Kind::decodingError:
    case OmbexApiError::Kind::notConfigured: return a.underlying_ == b.underlying_;
    case OmbexApiError::Kind::httpError: return a.status_ == b.status_ && a.body_ == b.body_;
    // The remaining kinds carry no data of their own, so the same kind is enough.
    default: return true;
  }
}

}  // namespace tavek::backend
