#pragma once
// A failure has two readers: the viewer, who reads it on a screen in the interface language, and
// the console, which is English in every interface language. An error whose what() is in the
// viewer's language (made with localized()) gives its English through ConsoleText; the platform's
// own errors (NotConfigured, NeedsHttps, HttpError), whose what() is English, are put in the
// viewer's language by viewerText().
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/localization.hpp"

namespace tavek::platform {

class ConsoleText {
 public:
  // The error's text in English.
  virtual std::string consoleText() const = 0;

 protected:
  ~ConsoleText() = default;
};

// The text of a console line about any failure: its consoleText() when it has one, else what();
// "unknown error" for what is no std::exception.
std::string consoleText(const std::exception& error);
std::string consoleText(const std::exception_ptr& error);
// The text a screen shows of any failure, in the interface language: the platform's errors
// translated, what() of any other (which is in the language it was made in); a localized
// "unknown error" for what is no std::exception.
std::string viewerText(const std::exception& error);
std::string viewerText(const std::exception_ptr& error);

// A failure whose text is a catalogue key (with its arguments): what() in the interface language
// when it was made, consoleText() in English.
class LocalizedError : public std::runtime_error, public ConsoleText {
 public:
  explicit LocalizedError(std::string_view key, const std::vector<FormatArg>& args = {});
  std::string consoleText() const override { return english_; }

 private:
  std::string english_;
};

}  // namespace tavek::platform
