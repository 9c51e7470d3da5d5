#pragma once
// A failure has two readers: the viewer, who reads it on a screen in the interface language, and
// the console, which is English in every interface language. An error whose what() is in the
// viewer's language (made with localized()) gives its English through ConsoleText; an error whose
// what() is English gives the viewer's text through ViewerText; the platform's own errors
// (NotConfigured, NeedsHttps, HttpError, DecodingError), whose what() is English, are put in the
// viewer's language by viewerText(). A screen never shows a configuration key: the console says
// which settings config.json needs, the screen names the service as the viewer knows it.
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

class ViewerText {
 public:
  // The error's text in the interface language, as a screen shows it.
  virtual std::string viewerText() const = 0;

 protected:
  ~ViewerText() = default;
};

// The name a viewer knows a service by, for a config.json service name ("fastshare" gives
// "FastShare", "tmdb" "TMDb"); a name it does not know comes back as it is.
std::string serviceTitle(std::string_view configName);

// The text of a console line about any failure: its consoleText() when it has one, else what();
// "unknown error" for what is no std::exception.
std::string consoleText(const std::exception& error);
std::string consoleText(const std::exception_ptr& error);
// The text a screen shows of any failure, in the interface language: its viewerText() when it has
// one, the platform's errors translated, what() of any other (which is in the language it was made
// in); a localized "unknown error" for what is no std::exception.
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
