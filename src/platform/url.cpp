/*
 * Parses a URL reference into one normalised string and answers questions about it by splitting
 * that string again on each call. Parsing checks the authority strictly and refuses bad ones, but
 * repairs the path, query and fragment by percent-encoding. Since no parts are stored, the
 * accessors rely on the text having passed through the parser or the two appending functions,
 * which encode what they add. Those two return a new value and leave the original alone.
 */
#include "platform/url.hpp"

#include <algorithm>
#include <cctype>

namespace tavek::platform {
namespace {

// Plain range checks, unaffected by the C locale. Bytes of non-ASCII characters fail all of them,
// whether char is signed or not, and so end up escaped or refused.
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Takes an unsigned char so that the shift gives an index from 0 to 15. A blank gives "%20", and
// "é" is escaped byte by byte as "%C3%A9".
void appendEscaped(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0x0F];
}

// Length of "scheme:" at the start of text, or 0 when there is none.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i + 1;
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return 0;
  }
  return 0;
}

// [start, end) of the authority after "//", or npos when there is none.
struct Parts {
  std::size_t schemeEnd = 0;                        // index after ':'
  std::size_t authorityStart = std::string::npos;   // index after "//"
  std::size_t authorityEnd = std::string::npos;
};

Parts split(std::string_view text) {
  Parts parts;
  parts.schemeEnd = schemeLength(text);
  if (text.substr(parts.schemeEnd).starts_with("//")) {
    parts.authorityStart = parts.schemeEnd + 2;
    std::size_t end = text.find_first_of("/?#", parts.authorityStart);
    parts.authorityEnd = end == std::string_view::npos ? text.size() : end;
  }
  return parts;
}

bool validAuthority(std::string_view authority) {
  for (char c : authority) {
    if (!(isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '[' || c == ']' || c == '%')) return false;
  }
  // User information may itself contain colons, so it is cut off at the last "@" before the port
  // is looked for.
  std::size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view port;
  if (!hostPort.empty() && hostPort[0] == '[') {
    std::size_t close = hostPort.find(']');
    // host() relies on this check when it cuts a bracketed address at its "]".
    if (close == std::string_view::npos) return false;
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    if (hostPort.find_first_of("[]") != std::string_view::npos) return false;
    // One colon at most: in "h:p:80" the host would be "h:p", which names no host.
    std::size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) port = hostPort.substr(colon + 1);
  }
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Percent-encodes what a path, query or fragment cannot hold. `component` also encodes "?" and
// "#", which would otherwise end the path.
void appendEncodedTail(std::string& out, std::string_view tail, bool component) {
  bool inFragment = false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    auto u = static_cast<unsigned char>(c);
    if (c == '%') {
      // An escape that is already complete is kept, so encoded text is not encoded twice: "%20"
      // stays, while the sign in "100%" becomes "%25".
      if (i + 2 < tail.size() && isHex(tail[i + 1]) && isHex(tail[i + 2])) {
        out += c;
      } else {
        appendEscaped(out, u);
      }
    } else if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') {
      out += c;
    } else if (c == '?' && !component) {
      // Also reached inside a fragment, where a "?" is allowed to stand as it is.
      out += c;
    } else if (c == '#' && !component && !inFragment) {
      // Only the first "#" starts the fragment; later ones are escaped to "%23".
      inFragment = true;
      out += c;
    } else {
      appendEscaped(out, u);
    }
  }
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Parts parts = split(text);
  std::string out;
  // Leaves room for a few escapes, each of which adds two characters, before the string has to
  // grow.
  out.reserve(text.size() + 8);
  std::size_t tailStart = parts.schemeEnd;
  out.append(text.substr(0, parts.schemeEnd));
  if (parts.authorityStart != std::string::npos) {
    std::string_view authority = text.substr(parts.authorityStart, parts.authorityEnd - parts.authorityStart);
    if (!validAuthority(authority)) return std::nullopt;
    out += "//";
    out.append(authority);
    tailStart = parts.authorityEnd;
  }
  appendEncodedTail(out, text.substr(tailStart), false);
  return Url(std::move(out));
}

// The views returned by scheme(), host() and path() point into `text_`, so they are valid only
// while this Url lives and is not assigned to.
std::string_view Url::scheme() const {
  std::size_t n = schemeLength(text_);
  return n == 0 ? std::string_view() : std::string_view(text_).substr(0, n - 1);
}

// "user@h:80" gives "h". A bracketed address keeps its brackets, "[::1]:80" giving "[::1]", and is
// handled first because its own colons would be mistaken for the one before the port.
std::string_view Url::host() const {
  Parts parts = split(text_);
  if (parts.authorityStart == std::string::npos) return {};
  std::string_view authority = std::string_view(text_).substr(parts.authorityStart, parts.authorityEnd - parts.authorityStart);
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') return authority.substr(0, authority.find(']') + 1);
  std::size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

std::string_view Url::path() const {
  Parts parts = split(text_);
  std::size_t start = parts.authorityStart == std::string::npos ? parts.schemeEnd : parts.authorityEnd;
  std::string_view rest = std::string_view(text_).substr(start);
  // Without a "?" or "#" the search gives npos, and substr then takes everything that is left.
  return rest.substr(0, rest.find_first_of("?#"));
}

Url Url::appendingPathComponent(std::string_view component) const {
  Parts parts = split(text_);
  std::size_t start = parts.authorityStart == std::string::npos ? parts.schemeEnd : parts.authorityEnd;
  std::size_t pathEnd = text_.find_first_of("?#", start);
  if (pathEnd == std::string::npos) pathEnd = text_.size();
  std::string out = text_.substr(0, pathEnd);
  bool baseSlash = !out.empty() && out.back() == '/';
  bool componentSlash = !component.empty() && component.front() == '/';
  if (baseSlash && componentSlash) {
    // Drops one slash only; further slashes at the front of the component stay.
    component.remove_prefix(1);
  } else if (!baseSlash && !componentSlash && pathEnd > start) {
    out += '/';
  } else if (!baseSlash && !componentSlash && parts.authorityStart != std::string::npos) {
    out += '/';
  }
  appendEncodedTail(out, component, true);
  out.append(text_, pathEnd, std::string::npos);
  return Url(std::move(out));
}

Url Url::appendingQueryItems(std::string_view items) const {
  Parts parts = split(text_);
  const std::size_t start = parts.authorityStart == std::string::npos ? parts.schemeEnd : parts.authorityEnd;
  // find gives npos, the largest value, when there is no fragment; min turns that into the end of
  // the text.
  const std::size_t fragment = std::min(text_.find('#', start), text_.size());
  std::string out = text_.substr(0, fragment);
  if (out.find('?', start) == std::string::npos) {
    if (out.size() == start && parts.authorityStart != std::string::npos) out += '/';
    // A query that already ends in "?" or "&" needs no separator, so no empty item is created.
    out += '?';
  } else if (out.back() != '?' && out.back() != '&') {
    out += '&';
  }
  appendEncodedTail(out, items, true);
  out.append(text_, fragment, std::string::npos);
  return Url(std::move(out));
}

bool isHttpsAddress(std::string_view address) {
  constexpr std::string_view prefix = "https://";
  // Checked first so that the loop cannot read past the end of a short address.
  if (address.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace tavek::platform
