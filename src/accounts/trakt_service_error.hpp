#pragma once
// The error of the Trakt client, which the request layer also raises for every target it serves
// (a refused status, an undecodable reply). Lives here, below the Trakt module, so that both
// can use it.
#include <exception>
#include <optional>
#include <string>

#include "platform/coding.hpp"
#include "platform/error_text.hpp"

namespace tavek::accounts {

class TraktServiceError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case { decodingData, serverError, apiError, authenticationError, tokenExpired };

  // Where a failure came from, for the console: the service as config.json names it and the
  // facts of the reply that was read (status, size, content type), when they are known.
  struct Origin {
    std::optional<platform::console::Service> service;
    std::optional<platform::console::Reply> reply;
  };

  // The decoder's error names the kind and place of the failure; it never holds the body.
  static TraktServiceError decodingData(const platform::DecodingError& error, Origin origin = {});
  static TraktServiceError serverError(long long statusCode, Origin origin = {});
  static TraktServiceError apiError(std::string message);
  static TraktServiceError authenticationError();
  static TraktServiceError tokenExpired();

  Case errorCase() const { return case_; }
  long long statusCode() const { return statusCode_; }
  // The underlying description (decodingData) or the message (apiError).
  const std::string& detail() const { return detail_; }

  // The text a caller shows, e.g. "Server error with status code: 404".
  const char* what() const noexcept override { return description_.c_str(); }
  // The same in English, after the service and followed by the reply's facts when known:
  // "trakt: Server error with status code: 404 (12 bytes, application/json)", the status once.
  platform::console::Text consoleText() const override;
  // The case name with its value, for console lines, e.g. "serverError(statusCode: 404)"; an API
  // error's message by its size.
  platform::console::Text debugDescription() const;
  // The service and reply around `text` as consoleText() puts them.
  platform::console::Text withOrigin(const platform::console::Text& text) const;

  bool operator==(const TraktServiceError& other) const {
    return case_ == other.case_ && statusCode_ == other.statusCode_ && detail_ == other.detail_;
  }

 private:
  TraktServiceError(Case errorCase, long long statusCode, std::string detail, Origin origin = {});
  Case case_;
  long long statusCode_ = 0;
  std::string detail_;
  platform::console::Text decodingText_;  // decodingData: the decoder's error, of parts
  Origin origin_;
  std::string description_;
};

}  // namespace tavek::accounts
