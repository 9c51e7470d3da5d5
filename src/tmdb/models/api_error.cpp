/*
 * Builds the error value for a failed TMDb request and the text that goes with it. An HTTP status
 * enters through apiError, which turns the number into a case and passes it to status; the other
 * failures go straight to their own factory. Each factory ends in the one private constructor,
 * which composes the text from the case, the reply's message and the wrapped error.
 */
#include "tmdb/models/api_error.hpp"

#include <utility>

namespace tavek::tmdb {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// case that has no text here.
const char* caseText(TMDbAPIError::Case c) {
  using C = TMDbAPIError::Case;
  switch (c) {
    case C::invalidURL: return "invalid request address";
    case C::network: return "network error";
    case C::badRequest: return "bad request (400)";
    case C::unauthorised: return "unauthorised (401)";
    case C::forbidden: return "forbidden (403)";
    case C::notFound: return "not found (404)";
    case C::methodNotAllowed: return "method not allowed (405)";
    case C::notAcceptable: return "not acceptable (406)";
    case C::unprocessableContent: return "unprocessable content (422)";
    case C::tooManyRequests: return "too many requests (429)";
    case C::internalServerError: return "internal server error (500)";
    case C::notImplemented: return "not implemented (501)";
    case C::badGateway: return "bad gateway (502)";
    case C::serviceUnavailable: return "service unavailable (503)";
    case C::gatewayTimeout: return "gateway timeout (504)";
    case C::encode: return "request body could not be encoded";
    case C::decode: return "reply could not be decoded";
    case C::unknown: return "unknown error";
  }
  // Reached only by a value outside the enumerators.
  return "unknown error";
}

// An exception_ptr can't be inspected directly, so the error is rethrown and caught here. The text
// is copied into a string before the handler ends; null, or a thrown object that is not a
// std::exception, gives "".
std::string underlyingText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

// The text is composed once and stored, so that what() can hand out a pointer without allocating.
TMDbAPIError::TMDbAPIError(Case c, std::optional<std::string> message, std::string path, std::exception_ptr underlying)
    : case_(c), message_(std::move(message)), path_(std::move(path)), underlying_(std::move(underlying)) {
  // The path is left out on purpose: it may hold an outside identifier; the query is never here.
  text_ = std::string("TMDb: ") + caseText(case_);
  // A notFound with message "No such id" reads "TMDb: not found (404): No such id".
  if (message_) text_ += ": " + *message_;
  if (auto detail = underlyingText(underlying_); !detail.empty()) text_ += ": " + detail;
}

TMDbAPIError TMDbAPIError::invalidURL(std::string path) { return {Case::invalidURL, std::nullopt, std::move(path), {}}; }
TMDbAPIError TMDbAPIError::network(std::exception_ptr error) { return {Case::network, std::nullopt, {}, std::move(error)}; }
TMDbAPIError TMDbAPIError::status(Case statusCase, std::optional<std::string> message) {
  // Compares by declaration order: the status cases must stay contiguous in the enum, from
  // badRequest to gatewayTimeout. Any other case becomes unknown and its message is dropped.
  if (statusCase < Case::badRequest || statusCase > Case::gatewayTimeout) return unknown();
  return {statusCase, std::move(message), {}, {}};
}
TMDbAPIError TMDbAPIError::encode(std::exception_ptr error) { return {Case::encode, std::nullopt, {}, std::move(error)}; }
TMDbAPIError TMDbAPIError::decode(std::exception_ptr error) { return {Case::decode, std::nullopt, {}, std::move(error)}; }
TMDbAPIError TMDbAPIError::unknown() { return {Case::unknown, std::nullopt, {}, {}}; }

bool operator==(const TMDbAPIError& a, const TMDbAPIError& b) {
  // Factories leave the message and path empty where a case has none, so comparing all three fits
  // every case.
  return a.case_ == b.case_ && a.message_ == b.message_ && a.path_ == b.path_;
}

TMDbAPIError apiError(long statusCode, std::optional<std::string> message) {
  using C = TMDbAPIError::Case;
  C c;
  switch (statusCode) {
    case 400: c = C::badRequest; break;
    case 401: c = C::unauthorised; break;
    case 403: c = C::forbidden; break;
    case 404: c = C::notFound; break;
    case 405: c = C::methodNotAllowed; break;
    case 406: c = C::notAcceptable; break;
    case 422: c = C::unprocessableContent; break;
    case 429: c = C::tooManyRequests; break;
    case 500: c = C::internalServerError; break;
    case 501: c = C::notImplemented; break;
    case 502: c = C::badGateway; break;
    case 503: c = C::serviceUnavailable; break;
    case 504: c = C::gatewayTimeout; break;
    // Returns instead of breaking, because c has no value on this branch.
    default: return TMDbAPIError::unknown();
  }
  return TMDbAPIError::status(c, std::move(message));
}

}  // namespace tavek::tmdb
