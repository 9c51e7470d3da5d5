#include "platform/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/console_output.hpp"

namespace tavek::platform {
namespace {

constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kEllipsisQuery = "?\u2026";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the last dotted segment of a key ends in the word "salt" ("loginChecksumSalt",
// "login_salt"): a salt named by its use is a salt all the same, and "basalt" is none.
bool endsInTheWordSalt(std::string_view key) {
  if (auto dot = key.rfind('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
  if (key.size() < 5) return false;
  const std::string_view tail = key.substr(key.size() - 4);
  const char before = key[key.size() - 5];
  if (tail == "Salt") return true;
  return (before == '_' || before == '-') && lowerAscii(tail[0]) == 's' && lowerAscii(tail[1]) == 'a' &&
         lowerAscii(tail[2]) == 'l' && lowerAscii(tail[3]) == 't';
}

// The names of secrets, lower case and without separators.
constexpr std::string_view kSecretNames[] = {
    "pass",         "pwd",        "wst",         "sid",          "digest",       "auth",
    "bearer",       "salt",       "jwt",         "access",       "key",          "password",
    "passwd",       "passhash",   "passwordhash", "hash",        "token",        "accesstoken",
    "refreshtoken", "idtoken",    "authtoken",   "sessiontoken", "devicetoken",  "secret",
    "clientsecret", "apisecret",  "apikey",      "session",      "sessionid",    "cookie",
    "authorization", "devicecode", "privatekey", "credential",   "credentials",  "signature"};

bool isSecretName(std::string_view name) {
  return std::find(std::begin(kSecretNames), std::end(kSecretNames), name) != std::end(kSecretNames);
}

constexpr std::size_t kLongestSecretName =
    std::max_element(std::begin(kSecretNames), std::end(kSecretNames),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })->size();

// Whether the end of a key is itself the name of a secret ("user.password", "oauth.access_token"),
// not an item named after one ("Tavek.WebsharePassword"). Dotted parts at the end are read as one
// name ("session.id" is "sessionid", "x.api.key" is "apikey"); `fewestParts` is how many of them
// the name must take at least. Read from the end, and no further than the longest name: a key
// may be a whole line of letters and dots.
bool endsInASecretName(std::string_view key, std::size_t fewestParts = 1) {
  const bool salt = fewestParts <= 1 && endsInTheWordSalt(key);
  char name[kLongestSecretName];  // lower case, without separators, filled from its end
  std::size_t start = sizeof name;
  const auto read = [&] { return std::string_view(name + start, sizeof name - start); };
  std::size_t parts = 1;
  for (std::size_t at = key.size(); at-- > 0;) {
    const char c = key[at];
    if (c == '_' || c == '-') continue;
    if (c == '.') {
      if (parts++ >= fewestParts && isSecretName(read())) return true;
      continue;
    }
    if (start == 0) return salt;  // longer than any secret's name
    name[--start] = lowerAscii(c);
  }
  return (parts >= fewestParts && isSecretName(read())) || salt;
}

// A key names a secret when, lower-cased and without separators, it is one of the short
// names or contains one of the long ones ("Tavek.WebSharePassword", "refresh_token", ...).
bool isSecretKey(std::string_view key) {
  std::string k;
  k.reserve(key.size());
  for (char c : key) {
    if (c == '_' || c == '-') continue;
    k.push_back(lowerAscii(c));
  }
  // Only the part after the last dot counts for exact names ("Tavek.wst" is "wst").
  std::string_view last = k;
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
  static constexpr std::string_view exact[] = {"pass", "pwd",  "wst",  "sid",    "digest", "auth",
                                               "bearer", "salt", "jwt", "access", "key"};
  for (auto e : exact)
    if (last == e) return true;
  // A dotted name whose parts make a secret's name ("session.id", "api.key").
  if (endsInTheWordSalt(key) || endsInASecretName(key, 2)) return true;
  static constexpr std::string_view contained[] = {
      "password", "passwd", "token", "secret", "session", "apikey", "cookie", "authorization",
      "devicecode", "privatekey", "credential", "signature"};
  for (auto c : contained)
    if (k.find(c) != std::string::npos) return true;
  return false;
}

// Header names whose whole value (to the end of the line) is secret.
bool isSecretHeader(std::string_view key) {
  static constexpr std::string_view headers[] = {"authorization", "proxy-authorization", "cookie", "set-cookie",
                                                 "x-api-key",     "x-auth-token",        "trakt-api-key"};
  return std::any_of(std::begin(headers), std::end(headers), [&](std::string_view header) {
    return header.size() == key.size() &&
           std::equal(header.begin(), header.end(), key.begin(), [](char a, char b) { return a == lowerAscii(b); });
  });
}

std::size_t utf8Length(std::string_view text, std::size_t at);
bool steersTheTerminal(std::string_view text, std::size_t at, std::size_t length);

// Whether the character at `at` prints as nothing at all: "password\u200B=…" reads as "password=…".
bool isZeroWidth(std::string_view text, std::size_t at) {
  for (std::string_view mark : {"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF"})
    if (text.substr(at, mark.size()) == mark) return true;
  return false;
}

// The bytes of what the console shows as a blank at `at` (a space, a tab, a no-break space, a
// character that steers the terminal and is printed as a blank, or one that prints as nothing), 0
// when something else is there: "password\x01=…" prints as "password =…", so it is read as that.
std::size_t blankWidth(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (isSpace(text[at])) return 1;
  if (text.substr(at, 2) == "\u00A0") return 2;
  if (isZeroWidth(text, at)) return 3;
  const std::size_t length = utf8Length(text, at);
  return steersTheTerminal(text, at, length) ? std::max<std::size_t>(length, 1) : 0;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (const std::size_t width = blankWidth(text, at)) at += width;
  return at;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
  return true;
}

bool endsUrl(char c) {
  return isSpace(c) || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '`' || c == '\\' || c == '{' || c == '}' || c == '|' || c == '^' || c == ')' ||
         c == ']';
}

// Replaces the query and fragment of every absolute URL by "?…", and a password in the
// user-info part ("https://user:secret@host") by <redacted>. `cut`: the text is the start of a
// longer one, so that an address running to its end may have its "@" further on; what follows
// the first ":" of such an address is then taken as a password.
std::string redactUrls(std::string_view text, bool cut) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t scheme = text.find("://", i);
    if (scheme == std::string_view::npos) break;
    std::size_t start = scheme + 3;
    std::size_t end = start;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    out.append(text.substr(i, start - i));
    std::string_view rest = text.substr(start, end - start);
    // User info.
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::size_t at = authority.rfind('@');
    if (cut && end == text.size() && authorityEnd == std::string_view::npos) at = authority.size();
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      std::size_t colon = userInfo.find(':');
      if (colon != std::string_view::npos) {
        out.append(userInfo.substr(0, colon + 1));
        out.append(kRedacted);
        if (at == authority.size()) {  // the rest of the text may be the address's user info
          i = end;
          break;
        }
        out.push_back('@');
        rest.remove_prefix(at + 1);
      }
    }
    std::size_t query = rest.find_first_of("?#");
    if (query == std::string_view::npos) {
      out.append(rest);
    } else {
      out.append(rest.substr(0, query));
      out.append(kEllipsisQuery);
    }
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

std::string lowerKey(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = lowerAscii(c);
  return lower;
}

// Where the closing tags "</key>" of a text start (in any case, blanks before the ">"), by key,
// found in one pass on the first question: looking for the closing tag from every opening one made
// a text of many opening tags and no closing one cost time in the square of its length. The
// questions come in text order, so each key's positions are walked once.
class ClosingTags {
 public:
  explicit ClosingTags(std::string_view text) : text_(text) {}

  // Where the first "</key>" at or after `from` starts; npos when there is none.
  std::size_t find(std::string_view key, std::size_t from) {
    if (!indexed_) index();
    auto found = byKey_.find(lowerKey(key));
    if (found == byKey_.end()) return std::string_view::npos;
    auto& [positions, next] = found->second;
    while (next < positions.size() && positions[next] < from) ++next;
    return next < positions.size() ? positions[next] : std::string_view::npos;
  }

 private:
  void index() {
    indexed_ = true;
    for (std::size_t at = text_.find("</"); at != std::string_view::npos; at = text_.find("</", at + 2)) {
      std::size_t end = at + 2;
      while (end < text_.size() && isKeyChar(text_[end])) ++end;
      std::size_t gt = end;
      while (gt < text_.size() && isSpace(text_[gt])) ++gt;
      if (end > at + 2 && gt < text_.size() && text_[gt] == '>')
        byKey_[lowerKey(text_.substr(at + 2, end - at - 2))].first.push_back(at);
    }
  }

  std::string_view text_;
  bool indexed_ = false;
  std::unordered_map<std::string, std::pair<std::vector<std::size_t>, std::size_t>> byKey_;
};

// Whether the keychain's own wording comes before `at`: "Keychain save error for
// Tavek.TMDbClient.apiKey: <reason>" names the item that the reason is about. Only these exact
// words: "… value for user.password: …" in any other line gives the value.
bool followsKeychainWording(std::string_view text, std::size_t at) {
  static constexpr std::string_view wordings[] = {"Keychain save error for ", "Keychain delete error for "};
  for (std::string_view words : wordings) {
    if (at < words.size() || text.substr(at - words.size(), words.size()) != words) continue;
    const std::size_t start = at - words.size();
    if (start == 0 || !isKeyChar(text[start - 1])) return true;
  }
  return false;
}

// Redacts the values of secret keys in the forms key=value, "key": "value", key: value,
// "key": [list], key%3Dvalue, Header: value (to the end of the line), <key>value</key> (or <key>value
// to the end of the line), and "Bearer value". What the console prints as a blank counts as one.
// `cut`: the text is the start of a longer one, so that a tag not closed in it may be closed
// further on; its value then runs to the end (from its name, when blanks come before its ">").
std::string redactFields(std::string_view text, bool cut) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  ClosingTags closingTags(text);
  while (i < n) {
    char c = text[i];
    // "Bearer xyz" anywhere.
    if ((i == 0 || !isKeyChar(text[i - 1])) && startsWithNoCase(text, i, "bearer") && blankWidth(text, i + 6)) {
      std::size_t v = skipBlanks(text, i + 6);
      std::size_t ve = v;
      while (ve < n && !isSpace(text[ve]) && text[ve] != '\n' && text[ve] != '\r' && text[ve] != '"' &&
             text[ve] != '\'' && text[ve] != ',' && text[ve] != ';')
        ++ve;
      if (ve > v) {
        out.append(text.substr(i, v - i));
        out.append(kRedacted);
        i = ve;
        continue;
      }
    }
    // <key>value</key>
    if (c == '<') {
      std::size_t ke = i + 1;
      while (ke < n && isKeyChar(text[ke])) ++ke;
      std::size_t gt = ke;
      while (gt < n && isSpace(text[gt])) ++gt;
      if (ke > i + 1 && gt < n && text[gt] == '>') {
        std::string_view key = text.substr(i + 1, ke - i - 1);
        if (isSecretKey(key)) {
          std::size_t close = closingTags.find(key, gt + 1);
          if (close == std::string_view::npos && cut) {
            // It may be closed past what was read: all after it is hidden, and the blanks
            // before its ">" too, as "Bearer >…" is a credential where no tag closes.
            const std::size_t shown = gt > ke ? ke : gt + 1;
            out.append(text.substr(i, shown - i));
            if (shown < n) out.append(kRedacted);
            i = n;
            continue;
          }
          if (close == std::string_view::npos) {
            // Never closed: the value runs to the end of the line, or to the next tag.
            close = gt + 1;
            while (close < n && text[close] != '<' && text[close] != '\n' && text[close] != '\r') ++close;
            if (skipBlanks(text, gt + 1) >= close) close = std::string_view::npos;
          }
          if (close != std::string_view::npos) {
            out.append(text.substr(i, gt + 1 - i));
            if (close > gt + 1) out.append(kRedacted);
            i = close;
            continue;
          }
        }
      }
    }
    if (!isKeyChar(c) || (i > 0 && isKeyChar(text[i - 1]))) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A key starts here.
    std::size_t ke = i;
    while (ke < n && isKeyChar(text[ke])) ++ke;
    // "session ID: …" is written as two words.
    if (ke - i == 7 && startsWithNoCase(text, i, "session id") && (ke + 3 >= n || !isKeyChar(text[ke + 3])))
      ke += 3;
    // After a percent escape ("%26wst%3D…") the key starts past the escape's two digits, unless
    // the whole word is a secret's name already ("%Bearer").
    std::size_t ks = i;
    if (i > 0 && text[i - 1] == '%' && ke - i > 2 && isHexDigit(text[i]) && isHexDigit(text[i + 1]) &&
        !isSecretKey(text.substr(i, ke - i)) && !isSecretHeader(text.substr(i, ke - i))) {
      ks = i + 2;
      // Encoded twice ("%2526wst%253D…"): the escape of the "%" is followed by the escape's digits,
      // unless what follows "%25" is a secret's name already ("%25Bearer").
      const std::string_view once = text.substr(i + 2, ke - i - 2);
      if (text[i] == '2' && text[i + 1] == '5' && ke - i > 4 && isHexDigit(text[i + 2]) && isHexDigit(text[i + 3]) &&
          !isSecretKey(once) && !isSecretHeader(once))
        ks = i + 4;
    }
    std::string_view key = text.substr(ks, ke - ks);
    bool quotedKey = i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'');
    std::size_t p = ke;
    if (quotedKey && p < n && text[p] == text[i - 1]) ++p;
    // The same key inside text already escaped for the console: \"key\": \"value\".
    else if (quotedKey && p + 1 < n && text[p] == '\\' && text[p + 1] == text[i - 1]) p += 2;
    // A bracketed name, as a form writes a field of an object ("user[password]=…", encoded
    // "user%5Bpassword%5D%3D…"): the separator follows its closing bracket.
    else if (i > 0 && text[i - 1] == '[' && p < n && text[p] == ']') ++p;
    else if (i > 0 && text[i - 1] == '%' && startsWithNoCase(text, i, "5b") && startsWithNoCase(text, p, "%5d")) p += 3;
    std::size_t sepPos = skipBlanks(text, p);
    // "api_key%3D…": the separator percent-encoded, once or twice ("api_key%253D…", in an
    // address inside a query); the value then ends at the "&" encoded as often.
    const std::string_view encodedSep = startsWithNoCase(text, sepPos, "%3d")     ? "%3d"
                                        : startsWithNoCase(text, sepPos, "%253d") ? "%253d"
                                                                                  : "";
    const std::string_view encodedAnd = encodedSep.size() == 3 ? "%26" : encodedSep.empty() ? "" : "%2526";
    const bool encoded = !encodedSep.empty();
    bool secret = isSecretKey(key) || isSecretHeader(key);
    // "… error for Tavek.WebsharePassword: <description>" names a keychain item; the text
    // after it is the error, not the item's value (values are never logged that way). A key
    // whose last segment is a secret's own name ("user.password: …") is a value all the same,
    // unless the keychain's own line names it ("Keychain save error for Tavek.TMDbClient.apiKey: …").
    if (secret && !quotedKey && key.find('.') != std::string_view::npos && sepPos < n &&
        text[sepPos] == ':' && (sepPos + 1 >= n || isSpace(text[sepPos + 1])) &&
        (!endsInASecretName(key) || followsKeychainWording(text, ks)))
      secret = false;
    if (!secret || sepPos >= n || (text[sepPos] != '=' && text[sepPos] != ':' && !encoded)) {
      out.append(text.substr(i, ke - i));
      i = ke;
      continue;
    }
    char sep = encoded ? '=' : text[sepPos];
    std::size_t v = sepPos + (encoded ? encodedSep.size() : 1);
    // "key": "value" / key="value" / key: "value".
    std::size_t q = v;
    while (q < n && isSpace(text[q])) ++q;
    if (sep == ':' && q < n && text[q] == ':') {  // "a::b" is a scope, not a field
      out.append(text.substr(i, ke - i));
      i = ke;
      continue;
    }
    out.append(text.substr(i, q - i));
    if (q + 1 < n && text[q] == '\\' && (text[q + 1] == '"' || text[q + 1] == '\'')) {
      // An escaped quoted value: read the escapes of the outer quoting, and end at the first
      // quote that the inner quoting does not escape.
      char quote = text[q + 1];
      std::size_t e = q + 2;
      bool innerEscape = false;
      while (e < n) {
        if (text[e] == '"') break;  // the outer quoting ends
        char decoded = text[e];
        std::size_t width = 1;
        if (decoded == '\\' && e + 1 < n) {
          decoded = text[e + 1];
          width = 2;
          if (decoded == quote && !innerEscape) break;
        }
        innerEscape = !innerEscape && decoded == '\\';
        e += width;
      }
      out.append(text.substr(q, 2));
      if (e > q + 2) out.append(kRedacted);
      i = e;  // the closing escaped quote is copied by the main loop
      continue;
    }
    if (q < n && (text[q] == '"' || text[q] == '\'')) {
      char quote = text[q];
      std::size_t e = q + 1;
      while (e < n && text[e] != quote) {
        if (text[e] == '\\' && e + 1 < n) ++e;
        ++e;
      }
      out.push_back(quote);
      if (e > q + 1) out.append(kRedacted);
      i = e;  // the closing quote (if any) is copied by the main loop
      continue;
    }
    if (q < n && text[q] == '[' && !(sep == ':' && isSecretHeader(key))) {
      // A list ("password": ["…"]): all of it, to its closing bracket or the end of the line.
      std::size_t e = q + 1;
      int depth = 1;
      char quote = 0;
      for (; e < n && text[e] != '\n' && text[e] != '\r'; ++e) {
        if (text[e] == '\\' && e + 1 < n) {
          ++e;
        } else if (quote) {
          if (text[e] == quote) quote = 0;
        } else if (text[e] == '"' || text[e] == '\'') {
          quote = text[e];
        } else if (text[e] == '[') {
          ++depth;
        } else if (text[e] == ']' && --depth == 0) {
          break;
        }
      }
      out.push_back('[');
      if (e > q + 1) out.append(kRedacted);
      i = e;  // the closing bracket (if any) is copied by the main loop
      continue;
    }
    std::size_t e = q;
    // "authorization=Bearer xyz": the scheme word and the credential after it are one value.
    if (startsWithNoCase(text, q, "bearer ") || startsWithNoCase(text, q, "basic ")) {
      e = text.find(' ', q);
      while (e < n && isSpace(text[e])) ++e;
    }
    if (sep == ':' && isSecretHeader(key)) {
      while (e < n && text[e] != '\n' && text[e] != '\r') ++e;
    } else {
      while (e < n && !isSpace(text[e]) && text[e] != '\n' && text[e] != '\r' && text[e] != '&' &&
             text[e] != ';' && text[e] != ',' && text[e] != '"' && text[e] != '\'' && text[e] != '<' &&
             text[e] != '>' && text[e] != ')' && text[e] != '}' && text[e] != ']' &&
             !(encoded && startsWithNoCase(text, e, encodedAnd)))
        ++e;
    }
    if (e > q) out.append(kRedacted);
    i = e;
  }
  return out;
}

// What a console line may carry of a text: a hostile reply or file must not cost the console
// more than this, however it was quoted.
constexpr std::size_t kMaxLineBytes = 8192;

// The length of the UTF-8 sequence at `at`, 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) || (lead == 0xF0 && byte(1) < 0x90) ||
      (lead == 0xF4 && byte(1) >= 0x90))
    return 0;
  return length;
}

// Whether the character at `at` (of `length` bytes) would steer the terminal rather than show:
// C0 and C1 controls (a server's newlines, terminal escapes; a stray 0x80-0x9F byte is a C1
// control to an 8-bit terminal), the bidirectional marks, overrides and isolates, which reorder
// what follows on the line, and the line and paragraph separators, which break it.
bool steersTheTerminal(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  switch (length) {
    case 0: return byte(0) >= 0x80 && byte(0) <= 0x9F;
    case 1: return (byte(0) < 0x20 && byte(0) != '\t') || byte(0) == 0x7F;
    case 2: return (byte(0) == 0xC2 && byte(1) <= 0x9F) ||                             // U+0080-U+009F
                   (byte(0) == 0xD8 && byte(1) == 0x9C);                                // U+061C
    case 3:
      return byte(0) == 0xE2 && ((byte(1) == 0x80 && byte(2) >= 0x8E && byte(2) <= 0x8F) ||  // U+200E, U+200F
                                 (byte(1) == 0x80 && byte(2) >= 0xA8 && byte(2) <= 0xAE) ||  // U+2028-U+202E
                                 (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9));   // U+2066-U+2069
    default: return false;
  }
}

// One line on the console, whatever the text holds: every character that would steer the
// terminal becomes a blank.
std::string consoleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    const std::size_t width = std::max<std::size_t>(length, 1);
    if (steersTheTerminal(text, at, length)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(at, width));
    }
    at += width;
  }
  return out;
}

// Where a cut at `limit` ends: there, or before the UTF-8 character it would split.
std::size_t characterEdge(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace

std::string redact(std::string_view text) { return redactFields(redactUrls(text, false), false); }

// Only the start of a longer text is read: a secret that straddles the cut is recognised by what
// stands around it, and a text of megabytes in one run costs what its first kilobytes do.
std::string cutForLog(std::string_view text, std::size_t limit) {
  const std::size_t read =
      limit > text.size() ? text.size() : limit + std::min(kRedactionReadsPastTheCut, text.size() - limit);
  const std::size_t edge = characterEdge(text, read);
  const bool cut = edge < text.size();
  std::string redacted = redactFields(redactUrls(text.substr(0, edge), cut), cut);
  if (!cut && redacted.size() <= limit) return redacted;
  redacted.resize(characterEdge(redacted, limit));
  return redacted + "\u2026";
}

std::string debugQuoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xf]);
          out += "}";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

void ConsoleLineWriter::writeConsoleLine(std::string_view line) {
  std::string text = consoleText(cutForLog(line, kMaxLineBytes));
  text.push_back('\n');
  postConsoleLine(std::move(text));
}

namespace {
std::atomic<int> debugChosenByTest{-1};  // -1: as TAVEK_DEBUG says
}  // namespace

bool debugLogging() {
  if (const int chosen = debugChosenByTest.load(std::memory_order_relaxed); chosen >= 0) return chosen == 1;
  static const bool enabled = [] {
    const char* value = std::getenv("TAVEK_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return enabled;
}

void setDebugLoggingForTesting(bool enabled) { debugChosenByTest.store(enabled ? 1 : 0, std::memory_order_relaxed); }

}  // namespace tavek::platform
