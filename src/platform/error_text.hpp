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

#include "platform/console.hpp"
#include "platform/localization.hpp"

namespace tavek::platform {

class ConsoleText {
 public:
  // The error's text in English, built of a console line's parts (console.hpp).
  virtual console::Text consoleText() const = 0;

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

// The text of a console line about any failure: its consoleText() when it has one; the
// platform's errors (the transport's, a reply that does not decode, not configured) by their
// facts; a system error by its message; any other by its kind and size alone, as its what() may
// quote a reply. "unknown error" for what is no std::exception. console::Error(e) is the same as
// a line's part.
console::Text consoleText(const std::exception& error);
console::Text consoleText(const std::exception_ptr& error);
// The text a screen shows of any failure, in the interface language: its viewerText() when it has
// one, the platform's errors translated, what() of any other (which is in the language it was made
// in); a localized "unknown error" for what is no std::exception.
std::string viewerText(const std::exception& error);
std::string viewerText(const std::exception_ptr& error);

// A failure whose text is a catalogue key: what() in the interface language when it was made,
// consoleText() in English.
class LocalizedError : public std::runtime_error, public ConsoleText {
 public:
  explicit LocalizedError(console::Words key);
  console::Text consoleText() const override { return english_; }

 private:
  console::Text english_;
};

// A failure of Tavek's own, in English on both sides: its text is built of a console line's parts
// ("The ", console::Service::named(name), " service is not available").
class Failure : public std::runtime_error, public ConsoleText {
 public:
  explicit Failure(console::Text text) : std::runtime_error(text.str()), text_(std::move(text)) {}
  console::Text consoleText() const override { return text_; }

 private:
  console::Text text_;
};

}  // namespace tavek::platform
