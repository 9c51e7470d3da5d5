#pragma once
// Body serialisers: the general TMDb coding (snake-case keys, "yyyy-MM-dd" dates) and the
// authentication coding (snake-case keys, "yyyy-MM-dd HH:mm:ss UTC" time stamps).
#include <string>
#include <string_view>

#include "platform/coding.hpp"
#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

class Serialiser {
 public:
  virtual ~Serialiser() = default;
  virtual const std::string& mimeType() const = 0;
  virtual const platform::CodingOptions& codingOptions() const = 0;

  // Reads the bytes as JSON into T; the decoder's error (platform::DecodingError) passes on.
  template <class T>
  T decode(std::string_view data) const {
    return platform::decodeText<T>(data, codingOptions());
  }
  // The JSON bytes of the value; platform::EncodingError passes on.
  template <class T>
  std::string encode(const T& value) const {
    return platform::encodeText(value, codingOptions());
  }
};

class TMDbJSONSerialiser : public Serialiser {
 public:
  explicit TMDbJSONSerialiser(std::string mimeType) : mimeType_(std::move(mimeType)) {}
  const std::string& mimeType() const override { return mimeType_; }
  const platform::CodingOptions& codingOptions() const override { return options_; }

 private:
  std::string mimeType_;
  platform::CodingOptions options_ = wireCoding;
};

class TMDbAuthJSONSerialiser : public Serialiser {
 public:
  explicit TMDbAuthJSONSerialiser(std::string mimeType) : mimeType_(std::move(mimeType)) {}
  const std::string& mimeType() const override { return mimeType_; }
  const platform::CodingOptions& codingOptions() const override { return options_; }

 private:
  std::string mimeType_;
  platform::CodingOptions options_ = authCoding;
};

}  // namespace tavek::tmdb
