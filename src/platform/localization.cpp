#include "platform/localization.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/text.hpp"

namespace tavek::platform {
namespace {

// ---------------------------------------------------------------------------------------------
// Message catalogues. The compiled gettext files are read directly, which keeps the language
// switch independent of the locales that happen to be generated on the machine and of the
// process-wide locale state (setlocale is not thread-safe).

constexpr std::size_t kMaxCatalogBytes = 16u << 20;

// The whole file when it is a regular file of at most `limit` bytes. The buffer is sized by the
// file: catalogues are a few kilobytes, and filling a buffer of the limit would cost more than
// reading them.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
    // One byte more than the size tells a file that grew meanwhile.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < data.size()) {
      const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      failed = n < 0;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!failed && filled <= static_cast<std::size_t>(info.st_size)) {
      data.resize(filled);
      result = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Catalog parseMoCatalog(const std::string& data) {
  Catalog catalog;
  if (data.size() < 28) return catalog;
  auto rawWord = [&](std::size_t at) -> std::uint32_t {
    std::uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
  };
  std::uint32_t magic = rawWord(0);
  bool swap;
  if (magic == 0x950412deu) swap = false;
  else if (magic == 0xde120495u) swap = true;
  else return catalog;
  auto word = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at > data.size() || data.size() - at < 4) return std::nullopt;
    std::uint32_t v = rawWord(at);
    return swap ? __builtin_bswap32(v) : v;
  };
  auto count = word(8), originals = word(12), translations = word(16);
  if (!count || !originals || !translations) return catalog;
  auto text = [&](std::size_t table, std::uint32_t index) -> std::optional<std::string_view> {
    std::size_t entry = table + std::size_t(index) * 8;
    auto length = word(entry), offset = word(entry + 4);
    if (!length || !offset) return std::nullopt;
    if (*offset > data.size() || data.size() - *offset < std::size_t(*length)) return std::nullopt;
    return std::string_view(data).substr(*offset, *length);
  };
  // A real file stores every text once, so the texts together are never longer than the file.
  // Entries of a damaged one can all point at the same long text; reading past that budget
  // would copy it over and over (gigabytes from a file of a few megabytes).
  std::size_t budget = data.size();
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto key = text(*originals, i), value = text(*translations, i);
    if (!key || !value) break;
    if (key->size() + value->size() > budget) break;
    budget -= key->size() + value->size();
    if (key->empty()) continue;  // the header entry
    // Plural entries hold "singular\0plural"; the singular is the key and the first form its text.
    std::string_view k = key->substr(0, key->find('\0'));
    std::string_view v = value->substr(0, value->find('\0'));
    if (!v.empty()) catalog.emplace(std::string(k), std::string(v));
  }
  return catalog;
}

namespace {

std::string executableDirectory() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Where compiled translations are looked for, in order: an explicit override, an installed
// tree beside the program, and the build tree.
std::vector<std::string> localeDirectories() {
  std::vector<std::string> directories;
  if (const char* dir = std::getenv("TAVEK_LOCALE_DIR"); dir && *dir) directories.push_back(dir);
  if (std::string exe = executableDirectory(); !exe.empty()) {
    directories.push_back(exe + "/locale");
    directories.push_back(exe + "/../share/locale");
  }
#ifdef TAVEK_LOCALE_DIR
  directories.push_back(TAVEK_LOCALE_DIR);
#endif
  return directories;
}

bool isLanguageCode(std::string_view code) {
  if (code.size() < 2 || code.size() > 3) return false;
  for (char c : code)
    if (c < 'a' || c > 'z') return false;
  return true;
}

struct LocalizationState {
  std::mutex mutex;
  std::optional<std::string> language;  // set by setUiLanguage
  std::map<std::string, std::shared_ptr<const Catalog>> catalogs;
};

LocalizationState& state() {
  static LocalizationState s;
  return s;
}

std::shared_ptr<const Catalog> catalogFor(const std::string& language) {
  LocalizationState& s = state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.catalogs.find(language); it != s.catalogs.end()) return it->second;
  auto catalog = std::make_shared<Catalog>();
  if (isLanguageCode(language)) {
    for (const auto& directory : localeDirectories()) {
      if (auto data = readSmallFile(directory + "/" + language + "/LC_MESSAGES/tavek.mo", kMaxCatalogBytes)) {
        *catalog = parseMoCatalog(*data);
        break;
      }
    }
  }
  s.catalogs.emplace(language, catalog);
  return catalog;
}

// ---------------------------------------------------------------------------------------------
// Formatting.

constexpr int kMaxWidth = 4096;

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alternate = false;
  int width = 0;
  std::optional<int> precision;
  char conversion = 0;
};

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `count` code points of the text.
std::string_view codePointPrefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

void pad(std::string& out, std::string_view body, const Spec& spec) {
  std::size_t length = codePointCount(body);
  std::size_t width = static_cast<std::size_t>(spec.width);
  if (length >= width) {
    out.append(body);
  } else if (spec.left) {
    out.append(body);
    out.append(width - length, ' ');
  } else {
    out.append(width - length, ' ');
    out.append(body);
  }
}

// A number: sign, prefix ("0x"), digits; zero padding goes between prefix and digits.
void padNumber(std::string& out, std::string_view sign, std::string_view prefix, std::string_view digits,
               const Spec& spec, bool zeroAllowed) {
  std::size_t length = sign.size() + prefix.size() + digits.size();
  std::size_t width = static_cast<std::size_t>(spec.width);
  if (spec.zero && !spec.left && zeroAllowed && length < width) {
    out.append(sign);
    out.append(prefix);
    out.append(width - length, '0');
    out.append(digits);
    return;
  }
  std::string body;
  body.append(sign);
  body.append(prefix);
  body.append(digits);
  pad(out, body, spec);
}

std::string shortestDouble(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void formatInteger(std::string& out, long long value, const Spec& spec) {
  char c = spec.conversion;
  bool isSigned = c == 'd' || c == 'i';
  unsigned long long magnitude;
  std::string_view sign;
  if (isSigned) {
    magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    sign = value < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  } else {
    magnitude = static_cast<unsigned long long>(value);
  }
  int base = (c == 'x' || c == 'X') ? 16 : c == 'o' ? 8 : 10;
  char buffer[72];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
  std::string digits(buffer, result.ptr);
  if (c == 'X')
    for (char& d : digits) d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
  if (spec.precision) {
    if (*spec.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < static_cast<std::size_t>(*spec.precision))
      digits = std::string(static_cast<std::size_t>(*spec.precision) - digits.size(), '0') + digits;
  }
  std::string_view prefix;
  if (spec.alternate && magnitude != 0) prefix = c == 'x' ? "0x" : c == 'X' ? "0X" : "";
  if (spec.alternate && c == 'o' && (digits.empty() || digits[0] != '0')) digits = '0' + digits;
  padNumber(out, sign, prefix, digits, spec, !spec.precision);
}

void formatDouble(std::string& out, double value, const Spec& spec) {
  char c = spec.conversion;
  bool upper = c == 'F' || c == 'E' || c == 'G';
  bool negative = std::signbit(value) && !std::isnan(value);
  double magnitude = std::fabs(value);
  std::string digits;
  if (std::isinf(magnitude) || std::isnan(magnitude)) {
    digits = std::isnan(magnitude) ? "nan" : "inf";
  } else {
    int precision = spec.precision.value_or(6);
    std::chars_format format = (c == 'e' || c == 'E')   ? std::chars_format::scientific
                               : (c == 'g' || c == 'G') ? std::chars_format::general
                                                        : std::chars_format::fixed;
    if (format == std::chars_format::general && precision == 0) precision = 1;
    // Fixed notation of 1e308 needs some 310 digits plus the precision.
    std::string buffer(static_cast<std::size_t>(precision) + 400, '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, format, precision);
    if (result.ec != std::errc()) {
      digits = shortestDouble(magnitude);
    } else {
      digits.assign(buffer.data(), result.ptr);
    }
    if (spec.alternate && digits.find('.') == std::string::npos && format == std::chars_format::fixed)
      digits.push_back('.');
  }
  if (upper)
    for (char& d : digits) d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
  std::string_view sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  padNumber(out, sign, "", digits, spec, std::isfinite(value));
}

void formatText(std::string& out, std::string_view text, const Spec& spec) {
  if (spec.precision) text = codePointPrefix(text, static_cast<std::size_t>(*spec.precision));
  pad(out, text, spec);
}

// Writes one argument for one placeholder. A text for a number placeholder is written as the
// text; a number for a text placeholder is written as a number.
void formatArgument(std::string& out, const FormatArg& arg, const Spec& spec) {
  switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      if (auto* i = std::get_if<long long>(&arg)) {
        formatInteger(out, *i, spec);
      } else if (auto* d = std::get_if<double>(&arg)) {
        double v = std::trunc(*d);
        long long i2 = 0;
        if (std::isfinite(v) && v >= -9.2e18 && v <= 9.2e18) i2 = static_cast<long long>(v);
        formatInteger(out, i2, spec);
      } else {
        formatText(out, std::get<std::string>(arg), spec);
      }
      break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      if (auto* d = std::get_if<double>(&arg)) formatDouble(out, *d, spec);
      else if (auto* i = std::get_if<long long>(&arg)) formatDouble(out, static_cast<double>(*i), spec);
      else formatText(out, std::get<std::string>(arg), spec);
      break;
    case 'c': case 'C':
      if (auto* i = std::get_if<long long>(&arg)) {
        std::string ch;
        if (*i > 0 && *i <= 0x10FFFF && !(*i >= 0xD800 && *i <= 0xDFFF)) appendUtf8(ch, static_cast<char32_t>(*i));
        formatText(out, ch, spec);
      } else if (auto* s = std::get_if<std::string>(&arg)) {
        formatText(out, *s, spec);
      }
      break;
    default:  // 's', 'S', '@'
      if (auto* s = std::get_if<std::string>(&arg)) formatText(out, *s, spec);
      else if (auto* i = std::get_if<long long>(&arg)) formatText(out, std::to_string(*i), spec);
      else formatText(out, shortestDouble(std::get<double>(arg)), spec);
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most a few digits; nullopt when too large.
std::optional<int> readNumber(std::string_view format, std::size_t& i) {
  long value = 0;
  bool any = false;
  while (i < format.size() && isDigit(format[i])) {
    value = value * 10 + (format[i] - '0');
    if (value > 100000) value = 100001;
    any = true;
    ++i;
  }
  if (!any) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string formatString(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;  // the next argument for placeholders without a position
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    auto asItStands = [&](std::size_t end) { out.append(format.substr(start, end - start)); };
    Spec spec;
    std::optional<std::size_t> position;
    // "%2$lld": a number followed by "$" is the argument's position (from 1).
    {
      std::size_t j = i;
      auto number = readNumber(format, j);
      if (number && j < format.size() && format[j] == '$') {
        if (*number < 1) {
          asItStands(j + 1);
          i = j + 1;
          continue;
        }
        position = static_cast<std::size_t>(*number - 1);
        i = j + 1;
      }
    }
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') spec.left = true;
      else if (f == '+') spec.plus = true;
      else if (f == ' ') spec.space = true;
      else if (f == '0') spec.zero = true;
      else if (f == '#') spec.alternate = true;
      else if (f == '\'') continue;  // thousands grouping: no locale, so no separators
      else break;
    }
    bool unsupported = false;
    if (i < format.size() && format[i] == '*') {
      unsupported = true;
      ++i;
    } else if (auto width = readNumber(format, i)) {
      spec.width = std::min(*width, kMaxWidth);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        unsupported = true;
        ++i;
      } else {
        spec.precision = std::min(readNumber(format, i).value_or(0), kMaxWidth);
      }
    }
    while (i < format.size() && std::strchr("hlqLzjt", format[i]) && format[i] != '\0') ++i;
    if (i >= format.size()) {
      asItStands(i);
      break;
    }
    spec.conversion = format[i++];
    if (unsupported || spec.conversion == '\0' || !std::strchr("diuxXofFeEgGsS@cC", spec.conversion)) {
      asItStands(i);
      continue;
    }
    std::size_t index = position ? *position : next++;
    if (index >= args.size()) {
      asItStands(i);  // a missing argument shows its placeholder
      continue;
    }
    formatArgument(out, args[index], spec);
  }
  return out;
}

std::string deviceLanguageCode() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return "";
  std::string_view locale(value);
  locale = locale.substr(0, locale.find_first_of("_.@-"));
  std::string code;
  for (char c : locale) code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (code == "c" || code == "posix" || !isLanguageCode(code)) return "";
  return code;
}

std::string uiLanguage() {
  {
    LocalizationState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.language) return *s.language;
  }
  std::string device = deviceLanguageCode();
  if (device == "sk" || device == "cs") return device;
  return "en";
}

void setUiLanguage(const std::string& language) {
  LocalizationState& s = state();
  std::lock_guard lock(s.mutex);
  if (language.empty()) s.language.reset();
  else s.language = language;
}

std::string localized(std::string_view key) {
  auto catalog = catalogFor(uiLanguage());
  if (auto it = catalog->find(std::string(key)); it != catalog->end()) return it->second;
  return std::string(key);
}

std::string localized(std::string_view key, const std::vector<FormatArg>& args) {
  return formatString(localized(key), args);
}

std::string english(std::string_view key) {
  auto catalog = catalogFor("en");
  if (auto it = catalog->find(std::string(key)); it != catalog->end()) return it->second;
  return std::string(key);
}

std::string english(std::string_view key, const std::vector<FormatArg>& args) {
  return formatString(english(key), args);
}

std::string serverProblemText(int status) {
  return localized("The server had a problem (%lld). Try again later.", {static_cast<long long>(status)});
}

std::string noConnectionText(std::string_view service) {
  return localized("No connection to %@.", {std::string(service)});
}

}  // namespace tavek::platform
