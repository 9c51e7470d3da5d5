#pragma once
// The first form of the backend's record coding, kept for its callers: the records now declare
// their fields on the shared coding layer (see coding_rules.hpp), and these forward to it.
#include <string>
#include <string_view>

#include "backend/coding_rules.hpp"

namespace tavek::backend::coding {

template <class T>
std::string encodeText(const T& value) {
  return encodeBody(value);
}
template <class T>
T decodeText(std::string_view text) {
  return decodeReply<T>(text);
}

}  // namespace tavek::backend::coding
