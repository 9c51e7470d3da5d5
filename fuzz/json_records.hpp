#pragma once
// Decodes one reply as each of a service's records, and writes back what decoded, as the
// clients do with what they read.
#include <string_view>

#include "platform/coding.hpp"

namespace tavek::fuzz {

template <class... Records>
void decodeEach(std::string_view text, const platform::CodingOptions& options) {
  platform::Json json;
  try {
    json = platform::parseJson(text);
  } catch (const platform::DecodingError&) {
    return;
  }
  auto one = [&]<class Record>(Record*) {
    try {
      const Record record = platform::decode<Record>(json, options);
      (void)platform::encode(record, options).dump();
    } catch (const platform::DecodingError&) {
      // a reply without what the record needs: refused
    } catch (const platform::EncodingError&) {
      // a value JSON cannot carry back (a number out of range)
    }
  };
  (one(static_cast<Records*>(nullptr)), ...);
}

}  // namespace tavek::fuzz
