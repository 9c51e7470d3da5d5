#pragma once
// The backend's JSON rules on top of the shared coding layer: member names are literal (exact
// keys), required members must be present and not null, optional ones read empty when absent or
// null and are left out when written. Dates are internet date-times with whole seconds ("Z" or an
// offset); a fraction of a second fails the reply. The field coders below carry the few members
// whose reading never fails or has a default of its own.
#include <optional>
#include <string>
#include <string_view>

#include "platform/coding.hpp"

namespace tavek::backend {

using platform::Json;
using platform::Timestamp;

std::optional<Timestamp> parseWholeSecondDate(std::string_view text);
std::string formatDate(Timestamp time);

[[noreturn]] void failCorrupted(platform::console::Words detail);

// A date field (required or optional) by the whole-second rule.
struct WholeSecondDate {
  template <class T>
  static void decode(const Json* value, T& out, const platform::CodingOptions&) {
    if constexpr (platform::detail::IsOptional<T>::value) {
      if (!value || value->is_null()) {
        out.reset();
        return;
      }
    } else if (!value) {
      throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "the key is missing");
    } else if (value->is_null()) {
      throw platform::DecodingError(platform::DecodingError::Kind::valueNotFound, "expected a date, found null");
    }
    if (!value->is_string()) platform::detail::throwTypeMismatch("a string", *value);
    auto time = parseWholeSecondDate(value->get_ref<const std::string&>());
    if (!time) failCorrupted("not an internet date-time with whole seconds");
    out = *time;
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions&) {
    if constexpr (platform::detail::IsOptional<T>::value) {
      if (in) object[key] = formatDate(*in);
    } else {
      object[key] = formatDate(in);
    }
  }
};

// Decodes reply text as T with the backend's exact keys.
template <class T>
T decodeReply(std::string_view text) {
  return platform::decodeText<T>(text, platform::exactCoding);
}
template <class T>
std::string encodeBody(const T& value) {
  return platform::encodeText(value, platform::exactCoding);
}

}  // namespace tavek::backend
