/*
 * Builds the title entry's form fields and the wording of the client's two error types. A
 * MyStreamAPIError fixes its plain description when constructed, while its console wording is
 * assembled on request from the same case plus the service and reply that from() may have
 * attached. The two wordings differ on purpose: the console one gives sizes where the plain one
 * quotes text.
 */
#include "streams/legacy_records.hpp"

#include "platform/reply_facts.hpp"

namespace tavek::streams {

std::string rawValue(MediaEntryType type) { return type == MediaEntryType::movie ? "movie" : "episode"; }

std::string formValueText(const FormValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int64_t>(value));
}

// Values keep their variant type here; formValueText later turns a number into decimal text. For
// an episode with only season 2 and episode 5 set, the list is type, season, episode,
// provider_numeric_id, provider_id, username.
std::vector<std::pair<std::string, FormValue>> MediaEntry::formParameters() const {
  std::vector<std::pair<std::string, FormValue>> form;
  auto text = [&](const char* name, const std::optional<std::string>& value) {
    if (value) form.emplace_back(name, *value);
  };
  auto number = [&](const char* name, const std::optional<std::int64_t>& value) {
    if (value) form.emplace_back(name, *value);
  };
  text("imdb", imdb);
  text("csfd", csfd);
  text("tmdb", tmdb);
  text("tvdb", tvdb);
  text("rotten-tomatos", rottenTomatos);
  text("trakt", trakt);
  text("slug", slug);
  text("fanart", fanart);
  form.emplace_back("type", rawValue(type));
  number("season", season);
  number("episode", episode);
  form.emplace_back("provider_numeric_id", rawValue(providerNumericId));
  text("provider_url", providerUrl);
  form.emplace_back("provider_id", providerId);
  form.emplace_back("username", username);
  return form;
}

// Returns literals, so nothing is allocated and the pointer outlives the exception object.
const char* APIError::what() const noexcept {
  switch (case_) {
    case Case::invalidURL: return "Invalid URL";
    case Case::invalidIDs: return "Invalid Trakt IDs";
    case Case::invalidResponse: return "Invalid response";
    case Case::noData: return "No data received";
  }
  // Reached only by a value outside the enumeration.
  return "Invalid response";
}

namespace {

std::string describeException(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so this check has to precede it.
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// std::visit needs an overload for each alternative, so a new case must be added both here and in
// ConsoleWords.
struct Describe {
  std::string operator()(const MyStreamAPIError::NetworkError& e) const { return "Network error: " + e.description; }
  std::string operator()(const MyStreamAPIError::ApiError& e) const { return "API error: " + e.message; }
  std::string operator()(const MyStreamAPIError::HttpError& e) const {
    return "HTTP error: " + std::to_string(e.statusCode);
  }
  std::string operator()(const MyStreamAPIError::InvalidResponse&) const { return "Invalid response from server"; }
  std::string operator()(const MyStreamAPIError::EncodingError&) const { return "Failed to encode request data"; }
};

}  // namespace

// Relies on case_ being declared before description_: the visit reads the member already filled,
// not the moved-from argument. Storing the text lets what() hand out a pointer that stays valid
// with the object.
MyStreamAPIError::MyStreamAPIError(Case value) : case_(std::move(value)), description_(std::visit(Describe{}, case_)) {}

namespace {

struct ConsoleWords {
  platform::console::Text operator()(const MyStreamAPIError::NetworkError& e) const {
    namespace console = platform::console;
    // With the original exception at hand, its own console form is used; a NetworkError built from
    // a description alone shows just the length, since that text may hold anything.
    if (e.underlying) return console::Text("Network error: ", console::Error(e.underlying));
    return console::Text("Network error: a description of ", e.description.size(), " bytes");
  }
  platform::console::Text operator()(const MyStreamAPIError::ApiError& e) const {
    return platform::console::Text("API error: ", platform::console::ReplyText(e.message));
  }
  platform::console::Text operator()(const MyStreamAPIError::HttpError& e) const {
    return platform::console::Text("HTTP error: ", e.statusCode);
  }
  platform::console::Text operator()(const MyStreamAPIError::InvalidResponse&) const {
    return platform::console::Text("Invalid response from server");
  }
  platform::console::Text operator()(const MyStreamAPIError::EncodingError&) const {
    return platform::console::Text("Failed to encode request data");
  }
};

}  // namespace

platform::console::Text MyStreamAPIError::consoleText() const {
  namespace console = platform::console;
  console::Text out;
  // Without a call to from(), both the prefix and the bracketed facts are left out and only the
  // case's words remain.
  if (service_) out += console::Text(*service_, ": ");
  out += std::visit(ConsoleWords{}, case_);
  // The words of a refused status give the status: the facts add what else the reply was.
  if (reply_)
    out += console::Text(" (", std::holds_alternative<HttpError>(case_) ? reply_->withoutStatus() : *reply_, ")");
  return out;
}

MyStreamAPIError MyStreamAPIError::networkError(std::exception_ptr underlying) {
  // The text is extracted now for what(), and the pointer is kept as well for consoleText(). A
  // null pointer gives "Unknown error" and the byte-count wording on the console.
  return MyStreamAPIError(NetworkError{describeException(underlying), underlying});
}

}  // namespace tavek::streams
