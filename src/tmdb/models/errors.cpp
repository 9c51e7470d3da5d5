/*
 * Holds the two levels of TMDb errors and their texts. TMDbAPIError describes what went wrong with
 * a request in detail; TMDbError::fromError reduces it to the four kinds that callers tell apart,
 * carrying over the reply and, where they matter, the message, cause or status. One status table
 * drives the lookup by code, the test for a status kind and the English words. Viewer texts are
 * localized, while console texts are built separately in English.
 */
#include "tmdb/models/errors.hpp"

#include <stdexcept>
#include <utility>

#include "platform/localization.hpp"

namespace tavek::tmdb {

namespace {

// Ties an HTTP status to its kind and to the words used by both what() and consoleText().
struct StatusEntry {
  std::int64_t code;
  TMDbAPIError::Kind kind;
  platform::console::Words text;
};

// Having a row here is what makes a kind a status kind: status() accepts it, isStatus() is true
// for it and fromError can recover its code. A new status kind needs its row, and codes and kinds
// must each stay unique because lookups stop at the first match.
constexpr StatusEntry kStatusTable[] = {
    {400, TMDbAPIError::Kind::badRequest, "TMDb refused the request as malformed (400)"},
    {401, TMDbAPIError::Kind::unauthorised, "TMDb refused the request's credentials (401)"},
    {403, TMDbAPIError::Kind::forbidden, "TMDb forbade the request (403)"},
    {404, TMDbAPIError::Kind::notFound, "TMDb has no such resource (404)"},
    {405, TMDbAPIError::Kind::methodNotAllowed, "TMDb does not allow this method (405)"},
    {406, TMDbAPIError::Kind::notAcceptable, "TMDb cannot answer in the accepted format (406)"},
    {422, TMDbAPIError::Kind::unprocessableContent, "TMDb could not process the request (422)"},
    {429, TMDbAPIError::Kind::tooManyRequests, "TMDb received too many requests (429)"},
    {500, TMDbAPIError::Kind::internalServerError, "TMDb failed internally (500)"},
    {501, TMDbAPIError::Kind::notImplemented, "TMDb does not implement the request (501)"},
    {502, TMDbAPIError::Kind::badGateway, "TMDb's gateway failed (502)"},
    {503, TMDbAPIError::Kind::serviceUnavailable, "TMDb is unavailable (503)"},
    {504, TMDbAPIError::Kind::gatewayTimeout, "TMDb's gateway timed out (504)"},
};

// The result points into the static table, so it stays valid and is not owned by the caller; null
// means the kind is not a status.
const StatusEntry* statusEntry(TMDbAPIError::Kind kind) {
  for (const auto& entry : kStatusTable) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

}  // namespace

TMDbAPIError TMDbAPIError::invalidURL(std::string path) {
  TMDbAPIError error(Kind::invalidURL);
  error.path_ = std::move(path);
  return error;
}

TMDbAPIError TMDbAPIError::network(std::exception_ptr cause) {
  TMDbAPIError error(Kind::network);
  error.cause_ = std::move(cause);
  return error;
}

TMDbAPIError TMDbAPIError::status(Kind kind, std::optional<std::string> message) {
  // Passing a kind without a row, such as network or unknown, is a programming error and throws
  // instead of yielding an error value.
  if (!statusEntry(kind)) throw std::invalid_argument("not an HTTP status case of TMDbAPIError");
  TMDbAPIError error(kind);
  error.message_ = std::move(message);
  return error;
}

TMDbAPIError TMDbAPIError::encode(std::exception_ptr cause) {
  TMDbAPIError error(Kind::encode);
  error.cause_ = std::move(cause);
  return error;
}

TMDbAPIError TMDbAPIError::decode(std::exception_ptr cause) {
  TMDbAPIError error(Kind::decode);
  error.cause_ = std::move(cause);
  return error;
}

TMDbAPIError TMDbAPIError::unknown() { return TMDbAPIError(Kind::unknown); }

// The kind handed to status() comes from the table itself, so its check can't fail here. A code
// without a row, such as 418, gives unknown and loses its message.
TMDbAPIError TMDbAPIError::forStatusCode(std::int64_t statusCode, std::optional<std::string> message) {
  for (const auto& entry : kStatusTable) {
    if (entry.code == statusCode) return status(entry.kind, std::move(message));
  }
  return unknown();
}

bool TMDbAPIError::isStatus() const noexcept { return statusEntry(kind_) != nullptr; }

const char* TMDbAPIError::what() const noexcept {
  // Status kinds are answered from the table first, so the switch below only has to word the
  // remaining ones.
  if (const auto* entry = statusEntry(kind_)) return entry->text.text().data();
  switch (kind_) {
    case Kind::invalidURL:
      return "the TMDb request address could not be formed";
    case Kind::network:
      return "the TMDb request could not be carried out";
    case Kind::encode:
      return "the TMDb request body could not be encoded";
    case Kind::decode:
      return "the TMDb reply did not decode";
    default:
      return "the TMDb request failed for an unknown reason";
  }
}

// The temporary TMDbError lives until the returned string has been built from its what(), so the
// pointer is still good when it is copied.
std::string TMDbAPIError::viewerText() const { return TMDbError::fromError(*this).what(); }

namespace {

// The form of every TMDb error on the console: the service, the error's words, the reply's facts.
platform::console::Text aboutTMDb(const platform::console::Text& words,
                                  const std::optional<platform::console::Reply>& reply) {
  platform::console::Text out(platform::console::Service("tmdb"), ": ", words);
  if (reply) out += platform::console::Text(" (", *reply, ")");
  return out;
}

}  // namespace

platform::console::Text TMDbAPIError::consoleText() const {
  namespace console = platform::console;
  // A refused status's words give the status: the facts add what else the reply was.
  if (const auto* entry = statusEntry(kind_))
    return aboutTMDb(console::Text(entry->text), reply_ ? std::optional(reply_->withoutStatus()) : std::nullopt);
  // These words name no status, so the reply's facts are passed on whole. Each kind adds the one
  // detail it carries: the path for invalidURL, the cause for network, encode and decode.
  switch (kind_) {
    case Kind::invalidURL:
      return aboutTMDb(console::Text("the TMDb request address could not be formed: ", console::RequestPath(path_)),
                       reply_);
    case Kind::network:
      return aboutTMDb(console::Text("the TMDb request could not be carried out: ", console::Error(cause_)), reply_);
    case Kind::encode:
      return aboutTMDb(console::Text("the TMDb request body could not be encoded: ", console::Error(cause_)), reply_);
    case Kind::decode:
      return aboutTMDb(console::Text("the TMDb reply did not decode: ", console::Error(cause_)), reply_);
    default:
      return aboutTMDb(console::Text("the TMDb request failed for an unknown reason"), reply_);
  }
}

namespace {

// In the interface language.
std::string textFor(TMDbError::Kind kind, std::optional<int> status) {
  // Only unknown leaves the switch; the status then decides between the two remaining texts.
  switch (kind) {
    case TMDbError::Kind::unauthorised: return platform::localized("Unauthorised");
    case TMDbError::Kind::network: return platform::noConnectionText("TMDb");
    case TMDbError::Kind::notFound: return platform::localized("Not found");
    case TMDbError::Kind::unknown: break;
  }
  // A 503 gets the server-problem text with its number; a 422, or no status at all, gets the
  // general sentence.
  if (status && *status >= 500 && *status <= 599) return platform::serverProblemText(*status);
  return platform::localized("TMDb's answer could not be used.");
}

// The same in English (the texts' keys), for the console.
platform::console::Text englishFor(TMDbError::Kind kind, std::optional<int> status) {
  namespace console = platform::console;
  // Must keep the same cases and the same 500 to 599 range as textFor, or the console and the
  // viewer would be told different things.
  switch (kind) {
    case TMDbError::Kind::unauthorised: return console::english("Unauthorised");
    case TMDbError::Kind::network: return console::Text("No connection to TMDb.");
    case TMDbError::Kind::notFound: return console::english("Not found");
    case TMDbError::Kind::unknown: break;
  }
  if (status && *status >= 500 && *status <= 599)
    return console::Text("The server had a problem (", *status, "). Try again later.");
  return console::Text("TMDb's answer could not be used.");
}

}  // namespace

// The text is fixed here, in the interface language of that moment. A failure while making it is
// swallowed, which lets the noexcept conversions below construct errors; text_ then stays empty.
TMDbError::TMDbError(Kind kind, std::optional<int> status) : kind_(kind), status_(status) {
  try {
    text_ = textFor(kind_, status_);
  } catch (...) {  // out of memory: what() falls back to a fixed text
  }
}

TMDbError TMDbError::unauthorised(std::optional<std::string> message) {
  TMDbError error(Kind::unauthorised);
  // Kept for callers and for equality; the viewer's text does not include it.
  error.message_ = std::move(message);
  return error;
}

TMDbError TMDbError::network(std::exception_ptr cause) {
  TMDbError error(Kind::network);
  error.cause_ = std::move(cause);
  return error;
}

TMDbError TMDbError::notFound() { return TMDbError(Kind::notFound); }
TMDbError TMDbError::unknown() { return TMDbError(Kind::unknown); }

// Anything other than a TMDbAPIError becomes unknown, without a reply.
TMDbError TMDbError::fromError(const std::exception& error) noexcept {
  const auto* api = dynamic_cast<const TMDbAPIError*>(&error);
  if (!api) return unknown();
  try {
    // The lambda lets each case return its own error, so the reply can be attached in one place
    // afterwards.
    TMDbError made = [api] {
      switch (api->kind()) {
        case TMDbAPIError::Kind::unauthorised: return unauthorised(api->message());
        case TMDbAPIError::Kind::network: return network(api->cause());
        case TMDbAPIError::Kind::notFound: return notFound();
        default:
          // Statuses other than 401 and 404 share the unknown kind but keep their code: a 503
          // arrives as unknown with status 503, which later selects the server-problem text.
          // Encode, decode and invalidURL have no row and become plain unknown.
          if (const auto* entry = statusEntry(api->kind()))
            return TMDbError(Kind::unknown, static_cast<int>(entry->code));
          return unknown();
      }
    }();
    made.reply_ = api->reply();
    return made;
  } catch (...) {  // copying the message ran out of memory: still an answer
    return unknown();
  }
}

// Rethrowing and catching by reference keeps the error's dynamic type, which the cast in the other
// overload depends on. Null and objects not derived from std::exception give unknown.
TMDbError TMDbError::fromError(const std::exception_ptr& error) noexcept {
  if (!error) return unknown();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fromError(e);
  } catch (...) {
    return unknown();
  }
}

// Empty text means the constructor could not build it.
const char* TMDbError::what() const noexcept { return text_.empty() ? "TMDb error" : text_.c_str(); }

platform::console::Text TMDbError::consoleText() const {
  // A server's failure names its status in its words: the facts add what else the reply was.
  const bool givesStatus = kind_ == Kind::unknown && status_ && *status_ >= 500 && *status_ <= 599;
  return aboutTMDb(englishFor(kind_, status_),
                   reply_ && givesStatus ? std::optional(reply_->withoutStatus()) : reply_);
}

// Status, cause and reply are left out, so unknown with 500 equals unknown with 503. The message
// counts only for unauthorised, the one kind whose factory sets it.
bool operator==(const TMDbError& a, const TMDbError& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == TMDbError::Kind::unauthorised) return a.message_ == b.message_;
  return true;
}

}  // namespace tavek::tmdb
