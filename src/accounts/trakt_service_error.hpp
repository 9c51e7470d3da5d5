#pragma once
// The error of the Trakt client, which the request layer also raises for every target it serves
// (a refused status, an undecodable reply). Lives here, below the Trakt module, so that both
// can use it.
#include <exception>
#include <string>

#include "platform/error_text.hpp"

namespace tavek::accounts {

class TraktServiceError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case { decodingData, serverError, apiError, authenticationError, tokenExpired };

  // `underlyingDescription` is the decoder's description of what failed; it never holds the body.
  static TraktServiceError decodingData(std::string underlyingDescription);
  static TraktServiceError serverError(long long statusCode);
  static TraktServiceError apiError(std::string message);
  static TraktServiceError authenticationError();
  static TraktServiceError tokenExpired();

  Case errorCase() const { return case_; }
  long long statusCode() const { return statusCode_; }
  // The underlying description (decodingData) or the message (apiError).
  const std::string& detail() const { return detail_; }

  // The text a caller shows, e.g. "Server error with status code: 404".
  const char* what() const noexcept override { return description_.c_str(); }
  // The same in English.
  std::string consoleText() const override { return english_; }
  // The case name with its value, for console lines, e.g. "serverError(statusCode: 404)".
  std::string debugDescription() const;

  bool operator==(const TraktServiceError& other) const {
    return case_ == other.case_ && statusCode_ == other.statusCode_ && detail_ == other.detail_;
  }

 private:
  TraktServiceError(Case errorCase, long long statusCode, std::string detail);
  Case case_;
  long long statusCode_ = 0;
  std::string detail_;
  std::string description_;
  std::string english_;
};

}  // namespace tavek::accounts
