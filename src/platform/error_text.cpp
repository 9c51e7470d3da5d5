/*
 * Turns a caught failure into text for its two readers: consoleText() builds an English console
 * line, viewerText() the words for a screen. Both test the error's dynamic type from the most
 * specific source of text to the most general, so the order of the casts decides the result. The
 * std::exception_ptr overloads rethrow the stored error to get at the object and hand it to the
 * matching overload.
 */
#include "platform/error_text.hpp"

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "platform/http_fields.hpp"

namespace tavek::platform {

namespace {

// `text` of the error under `error`, or `other` for what is no std::exception.
template <class Text, class Other>
std::string textOf(const std::exception_ptr& error, Text text, Other other) {
  // Rethrowing a null pointer is undefined, so a null `error` skips the throw and ends at other(),
  // as does a thrown object that is no std::exception.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return text(e);
  } catch (...) {
  }
  return other();
}

}  // namespace

std::string serviceTitle(std::string_view configName) {
  static const std::pair<std::string_view, std::string_view> titles[] = {
      {"tmdb", "TMDb"},         {"tmdbimages", "TMDb"},     {"tmdbweb", "TMDb"},
      {"trakt", "Trakt"},       {"wikidata", "Wikidata"},   {"webshare", "Webshare"},
      {"sosac", "Sosac"},       {"sosacplayer", "Sosac"},   {"hellspy", "HellSpy"},
      {"fastshare", "FastShare"}, {"kra", "Kra"},           {"daredurovudi", "DareDuRovudi"},
      {"stremio", "Stremio"},
  };
  // The table's names are lower case and are compared with the folded input, so a new row must be
  // lower case as well. "WIKIDATA" gives "Wikidata"; an unlisted name comes back with its own
  // capitals.
  const std::string folded = lowerAscii(configName);
  for (const auto& [name, title] : titles)
    if (folded == name) return std::string(title);
  return std::string(configName);
}

console::Text consoleText(const std::exception& error) {
  // An error's own English goes first. A LocalizedError holds translated text in what(), and
  // without this cast it would reach the last branch, which prints only a size. The cast works
  // across to a class unrelated to std::exception because the thrown object derives from both.
  if (const auto* text = dynamic_cast<const ConsoleText*>(&error)) return text->consoleText();
  if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) return decoding->consoleText();
  if (const auto* transport = dynamic_cast<const HttpError*>(&error)) return transport->consoleText();
  if (const auto* missing = dynamic_cast<const NotConfigured*>(&error)) return missing->consoleText();
  if (const auto* plain = dynamic_cast<const NeedsHttps*>(&error))
    return console::Text(console::Service::named(plain->service()), " needs https to sign in");
  // A file's failure says which file (or folder) and why: the message alone names neither.
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    console::Text out;
    if (!file->path1().empty()) out += console::File(file->path1().string());
    if (!file->path2().empty()) out += console::Text(" to ", console::File(file->path2().string()));
    if (!out.empty()) out += console::Text(": ");
    out += console::SystemMessage(file->code().message());
    return out;
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return console::Text(console::SystemMessage(system->code().message()));
  if (dynamic_cast<const std::bad_alloc*>(&error)) return console::Text("out of memory");
  // Another library's error may quote what it read (a parser's "last read: '…'"): its size only.
  return console::Text("an error of another kind (", console::ReplyText(error.what()), ")");
}

console::Text consoleText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return consoleText(e);
  } catch (...) {
  }
  return console::Text("unknown error");
}

std::string viewerText(const std::exception& error) {
  // A LocalizedError matches none of these casts and reaches the last line, where what() is
  // already in the interface language and must not be translated again.
  if (const auto* text = dynamic_cast<const ViewerText*>(&error)) return text->viewerText();
  if (const auto* missing = dynamic_cast<const NotConfigured*>(&error))
    return localized("%@ is not configured", {serviceTitle(missing->service())});
  if (const auto* plain = dynamic_cast<const NeedsHttps*>(&error))
    return localized("%@ needs https to sign in", {serviceTitle(plain->service())});
  // The server answered; what it said is what could not be used.
  if (dynamic_cast<const DecodingError*>(&error)) return localized("The server's answer could not be read.");
  // The transport's texts are their own keys.
  if (dynamic_cast<const HttpError*>(&error)) return localized(error.what());
  return error.what();
}

std::string viewerText(const std::exception_ptr& error) {
  return textOf(
      error, [](const std::exception& e) { return viewerText(e); }, [] { return localized("unknown error"); });
}

// The key is translated once, here, so what() keeps the language in force at construction, while
// the English is stored beside it for the console.
LocalizedError::LocalizedError(console::Words key) : std::runtime_error(localized(key.text())), english_(console::english(key)) {}

}  // namespace tavek::platform
