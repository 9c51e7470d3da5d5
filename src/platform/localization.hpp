#pragma once
// Localised texts through gettext (.po files for en, sk, cs). A key without a translation is
// shown as the key itself. Format keys use printf-style placeholders ("%@", "%d", "%lld",
// "%1$@"...): formatting never crashes on a wrong or missing argument.
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tavek::platform {

using FormatArg = std::variant<std::string, long long, double>;

// The text for a key in the current user-interface language (the key when there is none).
std::string localized(std::string_view key);
// localized(key) used as a format, filled with the arguments.
std::string localized(std::string_view key, const std::vector<FormatArg>& args);
// The key's English text (its entry in the English catalogue, else the key itself), whatever the
// interface language: console lines are English in every language.
std::string english(std::string_view key);
std::string english(std::string_view key, const std::vector<FormatArg>& args);
// Safe printf-style formatting with no locale: unknown or mismatched placeholders are written
// out as they stand (or with what the argument reasonably gives), never undefined behaviour.
std::string formatString(std::string_view format, const std::vector<FormatArg>& args);

// Plain texts, in the interface language, for the two failures of a service a viewer can act on
// by trying again later: its server answered with an error of its own (a 5xx status: "The server
// had a problem (500). Try again later."), or it could not be reached ("No connection to TMDb.").
std::string serverProblemText(int status);
std::string noConnectionText(std::string_view service);

// The user-interface language ("en", "sk", "cs"), from the POSIX locale environment.
std::string uiLanguage();
// Tests and the settings screen may switch the table; "" goes back to the device's language.
// The compiled tables are read from $TAVEK_LOCALE_DIR, <program dir>/locale,
// <program dir>/../share/locale or the build tree, whichever has the language first.
void setUiLanguage(const std::string& language);
// A compiled GNU catalogue (.mo file), original text to translation; a damaged one yields what
// could be read safely (possibly nothing).
using Catalog = std::unordered_map<std::string, std::string>;
Catalog parseMoCatalog(const std::string& data);
// The device's language code from LC_ALL / LC_MESSAGES / LANG ("" when none or "C"/"POSIX").
std::string deviceLanguageCode();

}  // namespace tavek::platform
