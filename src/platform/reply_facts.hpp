#pragma once
// What a console line says of a reply in place of its text. A reply's body, a header's value, a
// message or a value decoded from it are the server's text, and any of them can echo a request
// (its query, a token in its path) or hold a secret of the server's own; a line names only what
// the reader can act on: the service, the status, the size and the kind of content.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace tavek::platform {

// "status 500, 1234 bytes, text/html": the status, the body's size, and its content type when it
// is one of the common types a service answers with (anything else is "another content type":
// the header's value is the server's text too).
std::string replyFacts(const HttpResponse& response);
std::string replyFacts(int status, std::size_t bytes, const std::optional<std::string>& contentType);

// The content type's name when it is a common one ("application/json", "text/html", ...),
// "no content type" without one, "another content type" otherwise. Parameters are left out.
std::string contentTypeName(const std::optional<std::string>& contentType);

// What a line says of a text taken from a reply (an error message, a decoded value): its size,
// "a text of 37 bytes", never the text.
std::string textFacts(std::string_view text);

}  // namespace tavek::platform
