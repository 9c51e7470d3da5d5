// The two readers of a failure: a screen names a service as the viewer knows it, in the viewer's
// language, and never a configuration key; the console keeps its English and the key.
#include <gtest/gtest.h>

#include <string>

#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"

namespace tavek::platform {
namespace {

// An error whose what() is English and whose screen text is its own.
class OwnText : public std::runtime_error, public ViewerText, public ConsoleText {
 public:
  OwnText() : std::runtime_error("own English") {}
  std::string viewerText() const override { return "vlastní"; }
  console::Text consoleText() const override { return console::Text("own English"); }
};

TEST(ErrorText, AScreenNamesTheServiceAsTheViewerKnowsItAndTheConsoleKeepsTheKey) {
  struct Case {
    std::string setting;
    std::string title;
  };
  const Case cases[] = {
      {"fastshare", "FastShare"}, {"tmdb", "TMDb"},    {"Trakt", "Trakt"},       {"sosacPlayer", "Sosac"},
      {"kra", "Kra"},             {"webshare", "Webshare"}, {"hellspy", "HellSpy"},
      // A name it does not know is left as it is.
      {"legacyStreams", "legacyStreams"},
  };
  for (const std::string language : {"en", "cs", "sk"}) {
    setUiLanguage(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(language + ": " + c.setting);
      EXPECT_EQ(serviceTitle(c.setting), c.title);
      const NotConfigured missing(c.setting);
      EXPECT_EQ(viewerText(missing), localized("%@ is not configured", {c.title}));
      // The console names the service as config.json does, whatever the case it was given in.
      EXPECT_EQ(consoleText(missing), configServiceName(c.setting) + " is not configured");
      const NeedsHttps plain(c.setting);
      EXPECT_EQ(viewerText(plain), localized("%@ needs https to sign in", {c.title}));
    }
  }
  setUiLanguage("en");
}

TEST(ErrorText, AReplyThatDidNotDecodeReadsInTheViewersLanguageAndInFullOnTheConsole) {
  const DecodingError decoding(DecodingError::Kind::dataCorrupted, "not JSON");
  setUiLanguage("cs");
  EXPECT_EQ(viewerText(decoding), "Odpověď serveru nelze přečíst.");
  EXPECT_EQ(consoleText(decoding), decoding.what());
  setUiLanguage("sk");
  EXPECT_EQ(viewerText(std::make_exception_ptr(decoding)), "Odpoveď servera sa nedá prečítať.");
  setUiLanguage("en");
  EXPECT_EQ(viewerText(decoding), "The server's answer could not be read.");

  // An error with its own screen text gives it; the console reads its English.
  EXPECT_EQ(viewerText(OwnText()), "vlastní");
  EXPECT_EQ(consoleText(OwnText()), "own English");
  // Another's error may quote what it read: the console gives its size alone.
  EXPECT_EQ(consoleText(std::runtime_error("a reply's T0KEN")), "an error of another kind (a text of 15 bytes)");
}

}  // namespace
}  // namespace tavek::platform
