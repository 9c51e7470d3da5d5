#pragma once
// What a console line is made of. A line is fixed words of the source and typed values, and
// nothing else: each value's type says where it came from and alone decides how it prints, so a
// reply's text, a configured token or a path a server sent cannot reach the console by being
// joined into a string on its way there. The redactor (log.hpp) still reads every line, as a
// backstop behind the types, not as the guard.
//
//   platform::logLine("Sosac: the configuration from ", console::Address(setting, url),
//                     " names an address that is not a host");
//   platform::logLine("Stream error: ", console::Error(error));
//
// A std::string, a std::string_view or a char pointer is no part: such a call does not build.
// Whatever else a line needs to say is one of the kinds below, made where the value's origin is
// known, or an error of Tavek's own whose consoleText() is built the same way.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavek::platform {
struct HttpResponse;
class DecodingError;
}  // namespace tavek::platform

namespace tavek::platform::console {

class Text;
class Service;
class Setting;
class Address;
class Host;
class Authority;
class Reply;
class ReplyText;
class Place;
class Redirect;
class File;
class Endpoint;
class Purpose;
class RequestPath;
class SystemMessage;
class StoreKey;
class ConfigProblem;
class Error;

// The text of fixed words, checked when the program is built. The characters are read here, not
// only the array's address taken: an array with static storage has a constant address whatever it
// holds, but only one whose contents the source wrote (a literal, or a constexpr array holding
// one) can be read in a constant expression, so an array filled at run time (strncpy'd from a
// reply) does not build as words. A NUL must end it, as it ends a literal.
template <std::size_t N>
consteval std::string_view fixedWords(const char (&text)[N]) {
  bool ended = false;
  for (std::size_t i = 0; i < N; ++i) ended = text[i] == '\0';
  if (!ended) throw "fixed words end with a NUL, as a literal does";
  return std::string_view(text, N - 1);
}

// Fixed words of the source: a literal, checked when the program is built.
class Words {
 public:
  template <std::size_t N>
  consteval Words(const char (&text)[N]) : text_(fixedWords(text)) {}  // NOLINT: only a literal
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One piece of a line. Only the source's literals, counts and the kinds below convert to it.
class Part {
 public:
  constexpr Part() = default;
  template <std::size_t N>
  consteval Part(const char (&words)[N]) : words_(fixedWords(words)) {}  // NOLINT: fixed words
  Part(Words words) : words_(words.text()) {}  // NOLINT
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
             !std::is_same_v<I, char8_t> && !std::is_same_v<I, signed char> && !std::is_same_v<I, unsigned char>)
  Part(I count) : owned_(std::to_string(count)) {}  // NOLINT: a count
  Part(const Text& text);  // NOLINT
  Part(Service service);  // NOLINT
  Part(const Setting& setting);  // NOLINT
  Part(const Address& address);  // NOLINT
  Part(const Host& host);  // NOLINT
  Part(const Authority& authority);  // NOLINT
  Part(const Reply& reply);  // NOLINT
  Part(const ReplyText& text);  // NOLINT
  Part(const Place& place);  // NOLINT
  Part(const Redirect& redirect);  // NOLINT
  Part(const File& file);  // NOLINT
  Part(const RequestPath& path);  // NOLINT
  Part(Purpose purpose);  // NOLINT
  Part(const SystemMessage& message);  // NOLINT
  Part(const StoreKey& key);  // NOLINT
  Part(const ConfigProblem& problem);  // NOLINT
  Part(const Error& error);  // NOLINT
  // A part only when `condition` holds: `Part::when(cut, " (cut)")`.
  static Part when(bool condition, const Part& part) { return condition ? part : Part(); }

  std::string_view text() const { return owned_ ? std::string_view(*owned_) : words_; }

 private:
  std::string_view words_;  // a literal, or a known name: static storage
  std::optional<std::string> owned_;
};

// A line or a piece of one, built of parts only. Its text can be read (a test, the writer), never
// put back into a line as text.
class Text {
 public:
  Text() = default;
  Text(const Part& a);  // NOLINT: a part is a text of one piece
  Text(const Part& a, const Part& b, const Part& c = {}, const Part& d = {}, const Part& e = {},
       const Part& f = {}, const Part& g = {}, const Part& h = {}, const Part& i = {}, const Part& j = {},
       const Part& k = {}, const Part& l = {});
  Text& operator+=(const Part& part);
  Text& operator+=(const Text& more);
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool operator==(const Text&) const = default;
  // Reading a text is harmless (tests compare what a line says).
  friend bool operator==(const Text& text, std::string_view other) { return text.text_ == other; }
  friend std::ostream& operator<<(std::ostream& out, const Text& text);

 private:
  friend class Part;
  friend Text english(Words key, const Part& a, const Part& b, const Part& c, const Part& d);
  std::string text_;
};

// The name a service has in config.json ("tmdb", "sosacPlayer"). A name from anywhere but the
// source is looked up among the known ones (whatever its case, as config.json reads it), and one
// Tavek does not know prints as "a service".
class Service {
 public:
  template <std::size_t N>
  consteval Service(const char (&name)[N]) : name_(fixedWords(name)) {}  // NOLINT: a literal is a known name
  static Service named(std::string_view configName);
  std::string_view name() const { return name_; }

 private:
  explicit Service(std::string_view known, int) : name_(known) {}
  std::string_view name_;  // a literal or one of the known names: static storage
};

// The place of a setting in config.json: "services.sosac.mirrors[0]", "caFile".
class Setting {
 public:
  // A top-level setting ("caFile").
  Setting(Words topLevel) : field_(topLevel.text()) {}  // NOLINT
  // A service's own ("services.sosac.baseUrl"), or one of a list ("services.sosac.mirrors[0]").
  Setting(Service service, Words field) : service_(service), field_(field.text()) {}
  Setting(Service service, Words field, std::size_t index) : service_(service), field_(field.text()), index_(index) {}
  std::string text() const;

 private:
  std::optional<Service> service_;
  std::string_view field_;
  std::optional<std::size_t> index_;
};

// A configured address: the setting's place and the address's scheme and host, never its port's
// neighbours (user info, path, query): "services.sosac.mirrors[0] (http://127.0.0.1)".
class Address {
 public:
  Address(const Setting& setting, std::string_view url);
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// An address Tavek asks or was sent to (a reply's, a redirect's, the configuration's): its scheme
// and host, "http://127.0.0.1", only when the configuration names that host (any service's
// address); any other as "another host", as a server may put what it was sent in a host it names;
// or "an address without a host".
class Host {
 public:
  explicit Host(std::string_view url);
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// The host and port of an address Tavek asks, as the service log names it: "api.themoviedb.org",
// "127.0.0.1:8080" when the configuration names that host, as Host does; else "another host", or
// "an address without a host".
class Authority {
 public:
  explicit Authority(std::string_view url);
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// The host (lower case) and port of `url` as libcurl parses it, "api.themoviedb.org" or
// "127.0.0.1:8080"; nothing when it has no host. What Authority prints, and what the service log
// keys its records by.
std::optional<std::string> authorityOf(std::string_view url);

// A reply, by its facts: "status 500, 1234 bytes, text/html".
class Reply {
 public:
  explicit Reply(const HttpResponse& response);
  Reply(int status, std::size_t bytes, const std::optional<std::string>& contentType);
  std::string text() const { return text_; }
  // The same facts without the status, "1234 bytes, text/html": for a failure whose own words give
  // the status ("Server error (status 404)"), so that a line says it once.
  Reply withoutStatus() const;

 private:
  std::string text_;
  std::size_t statusLength_ = 0;  // "status 500, "
};

// A text taken from a reply (a message, a name, a decoded value), by its size: "a text of 37 bytes".
class ReplyText {
 public:
  explicit ReplyText(std::string_view text) : bytes_(text.size()) {}
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_;
};

// A place in a reply: the record's own field names and the indexes, and "a key of N bytes" where a
// map took the key from the reply. Made by the coding layer as it decodes.
class Place {
 public:
  Place() = default;
  // A field the record declares (a coding table's name, or a literal).
  void prependField(std::string_view field);
  void prependIndex(std::size_t index);
  // A key the reply chose (a map's), the `ordinal`th of its object: "[key 2: a key of 7 bytes]".
  void prependKey(std::string_view replyKey, std::size_t ordinal);
  void prepend(const Place& outer);
  // The place without its last step, and that step alone ("results[0]" and "id" of
  // "results[0].id"): a missing key is named apart from where it was missing.
  Place parent() const;
  Place last() const;
  bool empty() const { return steps_.empty(); }
  std::string text() const;
  bool operator==(const Place&) const = default;

 private:
  struct Step {
    enum class Kind : std::uint8_t { field, index, key } kind;
    std::string field;  // kind field
    std::size_t number = 0;  // kind index: the index; kind key: the key's ordinal
    std::size_t bytes = 0;   // kind key: the key's size
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> steps_;  // outermost first
};

// A redirect: its status and where it points, by scheme and host as Host prints them: "a 301 to
// https://example.org" (a configured host), "a 302 to another host".
class Redirect {
 public:
  Redirect(int status, std::string_view location);
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// The words an endpoint's path is written with, below its service's base: a literal path template
// whose "{}" segments are the values the request fills in ("/video/{}/{}"; "/" for the base
// itself), checked when the program is built. Made where the request is built, and carried with it
// (HttpRequest::endpoint). Or, for a request that follows a link a reply gave (a token file's
// address), replyLink(): its path is the reply's, with no word of the source's. An empty one says
// nothing: every segment of its path prints by its size.
class Endpoint {
 public:
  constexpr Endpoint() = default;
  template <std::size_t N>
  consteval Endpoint(const char (&path)[N]) : path_(fixedWords(path)) {}  // NOLINT: only a literal
  static constexpr Endpoint replyLink() {
    Endpoint link;
    link.replyLink_ = true;
    return link;
  }
  constexpr std::string_view path() const { return path_; }
  constexpr bool followsReplyLink() const { return replyLink_; }
  // Says neither words nor that the path is a reply's.
  constexpr bool empty() const { return path_.empty() && !replyLink_; }

 private:
  std::string_view path_;
  bool replyLink_ = false;
};

// What a request is for where no service asks it ("a picture", "a download"): fixed words, checked
// when the program is built. Made where the request is built, and carried with it
// (HttpRequest::purpose), so that a failure of a request no service owns still says what failed.
// An empty one says nothing.
class Purpose {
 public:
  constexpr Purpose() = default;
  template <std::size_t N>
  consteval Purpose(const char (&words)[N]) : words_(fixedWords(words)) {}  // NOLINT: only a literal
  constexpr std::string_view words() const { return words_; }
  constexpr bool empty() const { return words_.empty(); }

 private:
  std::string_view words_;
};

// The path of a request Tavek sends, below its service's configured base address: each segment
// that its endpoint writes as a word, where the endpoint writes it, and every other segment (an
// id, a hash, a name, whatever its characters) by its size; never the base's own path, which may
// hold a token, nor a query: "/video/[a segment of 3 bytes]/[a segment of 12 bytes]".
class RequestPath {
 public:
  explicit RequestPath(std::string_view pathBelowBase, Endpoint endpoint = {});
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A file of the user's or of Tavek's own: config.json, the caFile, a store, Tavek's folders. Its
// path prints as it is: the user named it, or Tavek did.
class File {
 public:
  explicit File(std::string_view path) : path_(path) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A problem of config.json as the check of its names words it: fixed words, the places of names
// the user wrote there (cut, quoted) and of an address the scheme and host; never a value.
class ConfigProblem {
 public:
  explicit ConfigProblem(std::string_view problem) : problem_(problem) {}
  const std::string& text() const { return problem_; }

 private:
  std::string problem_;
};

// The name a store of Tavek's keeps a value under (a setting, the search history): the code's own
// names, and those it finds in its own files.
class StoreKey {
 public:
  explicit StoreKey(std::string_view key) : key_(key) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// A message of the local system or a library on it (strerror, SDL's, ICU's): words of the machine,
// not of a server.
class SystemMessage {
 public:
  explicit SystemMessage(std::string_view message) : message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A failure: an error of Tavek's own by its console text (built of parts like any line); the
// transport's by its reason; another's by its kind alone where its text could quote a reply.
class Error {
 public:
  explicit Error(const std::exception& error);
  explicit Error(const std::exception_ptr& error);
  const Text& text() const { return text_; }

 private:
  Text text_;
};

// The English entry of a catalogue key, with its `%@` and `%d` filled by parts in order.
Text english(Words key, const Part& a = {}, const Part& b = {}, const Part& c = {}, const Part& d = {});

}  // namespace tavek::platform::console

namespace tavek::platform {

// Writes one line to standard output: its parts in order, redacted and cut to 8 KiB as by
// cutForLog() (the backstop), with every control character, bidirectional mark and line separator
// as a blank. Thread-safe.
void logLine(const console::Part& a, const console::Part& b = {}, const console::Part& c = {},
             const console::Part& d = {}, const console::Part& e = {}, const console::Part& f = {},
             const console::Part& g = {}, const console::Part& h = {}, const console::Part& i = {},
             const console::Part& j = {}, const console::Part& k = {}, const console::Part& l = {});
// The same, for step-by-step traces: written only when TAVEK_DEBUG is set to anything but "" or
// "0" (read once). The parts are made before the call: a trace that costs something to make asks
// debugLogging() first.
void logDebug(const console::Part& a, const console::Part& b = {}, const console::Part& c = {},
              const console::Part& d = {}, const console::Part& e = {}, const console::Part& f = {},
              const console::Part& g = {}, const console::Part& h = {}, const console::Part& i = {},
              const console::Part& j = {}, const console::Part& k = {}, const console::Part& l = {});

struct RawConsoleLineForTesting;

// The writer under logLine() and logDebug(): one finished line, redacted, cut and cleaned as
// logLine() says. A line's raw text is a string, which is no part, so only the console's own code
// reaches it: the two above once they joined a line's parts, and the seam that the writer's own
// tests and benchmarks take (tests/support/raw_console_line.hpp, not linked into the program).
// Anything else that could write a string would let a reply's text past the types.
class ConsoleLineWriter {
  ConsoleLineWriter() = delete;
  static void writeConsoleLine(std::string_view line);

  friend void logLine(const console::Part&, const console::Part&, const console::Part&, const console::Part&,
                      const console::Part&, const console::Part&, const console::Part&, const console::Part&,
                      const console::Part&, const console::Part&, const console::Part&, const console::Part&);
  friend void logDebug(const console::Part&, const console::Part&, const console::Part&, const console::Part&,
                       const console::Part&, const console::Part&, const console::Part&, const console::Part&,
                       const console::Part&, const console::Part&, const console::Part&, const console::Part&);
  friend struct RawConsoleLineForTesting;
};

}  // namespace tavek::platform
