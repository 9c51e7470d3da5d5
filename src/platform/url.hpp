#pragma once
// A URL reference as records hold it: absolute ("https://host/path") or relative ("/abc.jpg"),
// kept as its text. Characters that a URL cannot hold are percent-encoded on the way in rather
// than rejected, so a reply with a blank or a non-ASCII letter in a path still reads.
#include <optional>
#include <string>
#include <string_view>

namespace tavek::platform {

class Url {
 public:
  Url() = default;

  // Empty text, a malformed scheme, a non-numeric port or an unbalanced IPv6 host give nullopt.
  static std::optional<Url> parse(std::string_view text);

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool isAbsolute() const { return !scheme().empty(); }
  std::string_view scheme() const;  // lower-case as written; empty for a relative reference
  std::string_view host() const;    // empty when there is no authority
  std::string_view path() const;    // without query and fragment

  // Appends one path component so that the parts are joined by exactly one "/". The component's
  // own "/" stay; characters a path cannot hold ("?", "#", blanks, ...) are percent-encoded.
  Url appendingPathComponent(std::string_view component) const;
  // Adds encoded "name=value&..." items to the end of the query, before any fragment, starting
  // the query where there is none ("/" standing for an empty path). Characters a query item
  // cannot hold ("#", blanks, ...) are percent-encoded.
  Url appendingQueryItems(std::string_view items) const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  explicit Url(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Whether an address is an https address (scheme compared without regard to case). A request
// that carries a password, a token, a session or an API secret goes only to such an address,
// whatever the configuration allows for public content.
bool isHttpsAddress(std::string_view address);

}  // namespace tavek::platform
