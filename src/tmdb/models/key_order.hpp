#pragma once
// For the few TMDb records whose keys are written in another order than they are read: the
// field table keeps the reading order (which decides the first failure reported), and the record
// lists its coding keys in writing order as `tavekWritingOrder`. Opt in with
//   template <> struct platform::Coder<tmdb::TVSeries> : tmdb::WritingOrderCoder<tmdb::TVSeries> {};
#include <string_view>

#include "platform/coding.hpp"

namespace tavek::tmdb {

template <class T>
struct WritingOrderCoder {
  static T decode(const platform::Json& json, const platform::CodingOptions& options) {
    T out{};
    platform::decodeRecord(json, &out, T::tavekCodingFields(), options);
    return out;
  }

  static platform::OrderedJson encode(const T& value, const platform::CodingOptions& options) {
    const platform::FieldTable& table = T::tavekCodingFields();
    platform::OrderedJson written = platform::encodeRecord(&value, table, options);
    const bool snake = table.keys.value_or(options.keys) == platform::KeyStrategy::snakeCase;
    platform::OrderedJson out = platform::OrderedJson::object();
    for (std::string_view key : T::tavekWritingOrder) {
      for (const auto& field : table.fields) {
        if (field.key != key) continue;
        const std::string& wireKey = snake && !field.literal ? field.snakeKey : field.key;
        if (auto it = written.find(wireKey); it != written.end()) out[wireKey] = std::move(*it);
        break;
      }
    }
    return out;
  }
};

}  // namespace tavek::tmdb
