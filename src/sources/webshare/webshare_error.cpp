/*
 * Builds WebShareError values and words them for three uses. The factories fill one alternative of
 * Case, and the constructor stores it along with a full message made by textOf. consoleText words
 * the same value for the log, passing server text through ReplyText and leaving out stored
 * descriptions, while viewerText gives localised sentences for the user. Each wording visits the
 * variant separately, so a new alternative needs a branch in all three.
 */
#include "sources/webshare/webshare_error.hpp"

#include "platform/localization.hpp"
#include <optional>

namespace tavek::webshare {

namespace {

// Merges the lambdas into one callable with an overload per alternative; std::visit does not
// compile when an alternative has no matching branch.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambda types from the braces, since they cannot be written out by name.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The unreduced wording, with descriptions and the server's message included. It feeds message_,
// and consoleText deliberately builds its own words instead.
std::string textOf(const WebShareError::Case& value) {
  return std::visit(
      Overloaded{
          [](const WebShareError::NetworkError& e) { return "Network error: " + e.description; },
          [](const WebShareError::ApiError& e) { return "API error (code: " + e.code + "): " + e.message; },
          [](const WebShareError::DecodingError& e) { return "Decoding error: " + e.description; },
          [](const WebShareError::InvalidResponse&) { return std::string("Invalid API response"); },
          [](const WebShareError::InvalitImput&) { return std::string("invalit Imput"); },
          [](const WebShareError::UnsupportedPassword&) {
            return std::string("The password may contain only letters without diacritics, digits and ASCII symbols");
          },
          [](const WebShareError::NeedsHttps&) { return std::string("Webshare needs https to sign in"); },
      },
      value);
}

// The status of an API error that is the client's own for a refused status, "HTTP Error: <status>"
// of at most three digits; nullopt for any other.
std::optional<int> statusOf(const WebShareError::ApiError& e) {
  // The prefix has 12 characters, so only messages of 13 to 15 pass: "HTTP Error: 503" gives 503,
  // while "HTTP Error: 5032" gives nullopt. The bound also keeps the sum below far from overflow.
  constexpr std::string_view prefix = "HTTP Error: ";
  if (e.code != "HTTP_ERROR" || e.message.size() <= prefix.size() || e.message.size() > prefix.size() + 3 ||
      e.message.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  int status = 0;
  for (std::size_t i = prefix.size(); i < e.message.size(); ++i) {
    if (e.message[i] < '0' || e.message[i] > '9') return std::nullopt;
    status = status * 10 + (e.message[i] - '0');
  }
  return status;
}

}  // namespace

platform::console::Text WebShareError::consoleText() const {
  namespace console = platform::console;
  // Starts with the wording of the case alone; service name and reply details are added around it
  // further down.
  const console::Text words = std::visit(
      Overloaded{
          [](const NetworkError& e) {
            // The stored description is not printed in either branch; only the underlying
            // exception is handed on when there is one.
            return e.underlying ? console::Text("Network error: ", console::Error(e.underlying))
                                : console::Text("Network error");
          },
          [](const ApiError& e) {
            // The client's own status error as it is; Webshare's code and message, which may echo
            // the request, by their sizes.
            if (auto status = statusOf(e)) return console::Text("API error (code: HTTP_ERROR): HTTP Error: ", *status);
            return console::Text("API error (code: ", console::ReplyText(e.code), "): ", console::ReplyText(e.message));
          },
          [](const DecodingError& e) {
            return e.underlying ? console::Text("Decoding error: ", console::Error(e.underlying))
                                : console::Text("Decoding error");
          },
          [](const InvalidResponse&) { return console::Text("Invalid API response"); },
          [](const InvalitImput&) { return console::Text("invalit Imput"); },
          [](const UnsupportedPassword&) {
            return console::Text("The password may contain only letters without diacritics, digits and ASCII symbols");
          },
          [](const NeedsHttps&) { return console::Text("Webshare needs https to sign in"); },
      },
      value_);
  console::Text out;
  if (service_) out += console::Text(*service_, ": ");
  out += words;
  if (reply_) {
    // Null for every case but ApiError, and the && then skips statusOf. When statusOf finds a
    // number, the words already contain it, so the reply is added in its form without the status.
    const auto* api = std::get_if<ApiError>(&value_);
    out += console::Text(" (", api && statusOf(*api) ? reply_->withoutStatus() : *reply_, ")");
  }
  return out;
}

// textOf reads the member value_, not the parameter, which has been moved from. This needs value_
// to be declared before message_, because members are initialised in declaration order.
WebShareError::WebShareError(Case value) : value_(std::move(value)), message_(textOf(value_)) {}

WebShareError WebShareError::networkError(std::exception_ptr underlying, std::string description) {
  return WebShareError(NetworkError{std::move(underlying), std::move(description)});
}

WebShareError WebShareError::apiError(std::string code, std::string message) {
  return WebShareError(ApiError{std::move(code), std::move(message)});
}

// Also stores the number in the status field, which viewerText uses to tell this from Webshare's
// own refusal. The code and message must keep the form that statusOf parses.
WebShareError WebShareError::httpStatus(int status) {
  return WebShareError(ApiError{"HTTP_ERROR", "HTTP Error: " + std::to_string(status), status});
}

WebShareError WebShareError::decodingError(std::exception_ptr underlying, std::string description) {
  return WebShareError(DecodingError{std::move(underlying), std::move(description)});
}

// Chooses wording for the person watching: a decoding error and an invalid response read the same,
// and a network error defers to the underlying exception if one was kept.
std::string WebShareError::viewerText() const {
  return std::visit(
      Overloaded{
          [](const NetworkError& e) {
            return e.underlying ? platform::viewerText(e.underlying)
                                : platform::localized("The server could not be reached.");
          },
          [](const ApiError& e) {
            // Webshare's own refusal in its own words; a bare HTTP status in the viewer's.
            if (e.status == 0) return e.message;
            // Reached only with a non-zero status, as set by httpStatus; 503 is passed as the
            // number next to the service name.
            return platform::localized("%@ answered with the status %lld",
                                       {std::string("Webshare"), static_cast<long long>(e.status)});
          },
          [](const DecodingError&) { return platform::localized("The server's answer could not be read."); },
          [](const InvalidResponse&) { return platform::localized("The server's answer could not be read."); },
          [](const InvalitImput&) { return platform::localized("The address is not valid."); },
          [](const UnsupportedPassword&) {
            return platform::localized(
                "The password may contain only letters without diacritics, digits and ASCII symbols");
          },
          [](const NeedsHttps&) { return platform::localized("%@ needs https to sign in", {std::string("Webshare")}); },
      },
      value_);
}

}  // namespace tavek::webshare
