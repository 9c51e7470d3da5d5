#pragma once
// The backend's JSON rules, declared once per record as a field table:
//  - member names are literal and compared exactly (no case or snake conversion);
//  - a required member must be present, not null and of its kind; an optional member that is
//    absent or null reads as empty, and an empty optional is left out when written (never null);
//  - integers must be whole JSON numbers within 64 bits; dates are internet date-times with whole
//    seconds ("2024-05-01T10:20:30Z" or with an offset), written in UTC with "Z";
//  - members a record does not list are ignored.
// A record opts in with `static auto fields()` returning a tuple of field(...) entries in reading
// order; the first failing member in that order is the one the error names.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavek::backend::coding {

using Json = nlohmann::json;
using Date = std::chrono::sys_seconds;

// A reply that does not fit its record. path() names the failing member ("streams[0].codec_name").
class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string path, const std::string& problem);
  const std::string& path() const { return path_; }
  DecodeError withPrefix(const std::string& prefix) const;

 private:
  std::string path_;
  std::string problem_;
};

// A value JSON cannot carry (a number that is not finite).
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::optional<Date> parseDate(std::string_view text);
std::string formatDate(Date date);

// Parses reply text (nesting is capped so hostile input cannot exhaust the stack).
Json parseJson(const std::string& text);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept TabledRecord = requires { T::fields(); };

// Leniency for the few members whose reading never fails or has its own default. The reader gets
// the member (or nullptr when absent) and may throw DecodeError.
template <class R, class T>
struct Field {
  const char* key;
  T R::*member;
  T (*reader)(const Json* value, const char* key) = nullptr;
  bool zeroWhenMissing = false;  // a required integer that reads as 0 when absent or null
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, T R::*member) {
  return Field<R, T>{key, member, nullptr, false};
}
template <class R, class T>
constexpr Field<R, T> zeroWhenMissing(const char* key, T R::*member) {
  return Field<R, T>{key, member, nullptr, true};
}
template <class R, class T>
constexpr Field<R, T> custom(const char* key, T R::*member, T (*reader)(const Json*, const char*)) {
  return Field<R, T>{key, member, reader, false};
}

// Primitive readers; each throws DecodeError naming `key`.
std::int64_t readInteger(const Json& value, const std::string& key);
double readNumber(const Json& value, const std::string& key);
bool readBool(const Json& value, const std::string& key);
std::string readText(const Json& value, const std::string& key);
Date readDate(const Json& value, const std::string& key);
std::map<std::string, std::string> readTextMap(const Json& value, const std::string& key);
Json writeNumber(double value, const std::string& key);  // throws EncodeError when not finite

template <class T>
T decode(const Json& value, const std::string& key);
template <class T>
Json encode(const T& value, const std::string& key);

template <class R>
R decodeRecord(const Json& value, const std::string& key) {
  if (!value.is_object()) throw DecodeError(key, "expected an object");
  R record{};
  std::apply(
      [&](const auto&... fields) {
        auto readOne = [&](const auto& f) {
          using T = std::remove_cvref_t<decltype(record.*(f.member))>;
          auto it = value.find(f.key);
          const Json* member = it == value.end() ? nullptr : &*it;
          try {
            if (f.reader) {
              record.*(f.member) = f.reader(member, f.key);
            } else if (!member || member->is_null()) {
              if constexpr (IsOptional<T>::value) {
                record.*(f.member) = std::nullopt;
              } else {
                if (!f.zeroWhenMissing) throw DecodeError(f.key, "missing or null");
                record.*(f.member) = T{};
              }
            } else if constexpr (IsOptional<T>::value) {
              record.*(f.member) = decode<typename T::value_type>(*member, f.key);
            } else {
              record.*(f.member) = decode<T>(*member, f.key);
            }
          } catch (const DecodeError& e) {
            throw key.empty() ? e : e.withPrefix(key);
          }
        };
        (readOne(fields), ...);
      },
      R::fields());
  return record;
}

template <class R>
Json encodeRecord(const R& record) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... fields) {
        auto writeOne = [&](const auto& f) {
          const auto& v = record.*(f.member);
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (IsOptional<T>::value) {
            if (v) out[f.key] = encode(*v, f.key);
          } else {
            out[f.key] = encode(v, f.key);
          }
        };
        (writeOne(fields), ...);
      },
      R::fields());
  return out;
}

template <class T>
T decode(const Json& value, const std::string& key) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return readInteger(value, key);
  } else if constexpr (std::is_same_v<T, double>) {
    return readNumber(value, key);
  } else if constexpr (std::is_same_v<T, bool>) {
    return readBool(value, key);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return readText(value, key);
  } else if constexpr (std::is_same_v<T, Date>) {
    return readDate(value, key);
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    return readTextMap(value, key);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) throw DecodeError(key, "expected an array");
    T list;
    list.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      list.push_back(decode<typename T::value_type>(value[i], key + "[" + std::to_string(i) + "]"));
    }
    return list;
  } else if constexpr (TabledRecord<T>) {
    return decodeRecord<T>(value, key);
  } else {
    return T::fromJson(value, key);  // a record with reading rules of its own
  }
}

template <class T>
Json encode(const T& value, const std::string& key) {
  if constexpr (std::is_same_v<T, double>) {
    return writeNumber(value, key);
  } else if constexpr (std::is_same_v<T, Date>) {
    return formatDate(value);
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::map<std::string, std::string>>) {
    return Json(value);
  } else if constexpr (IsVector<T>::value) {
    Json list = Json::array();
    for (const auto& element : value) list.push_back(encode(element, key));
    return list;
  } else if constexpr (TabledRecord<T>) {
    return encodeRecord(value);
  } else {
    return value.toJson();
  }
}

// Whole reply text -> T (a record, a list of records, or a flag). Throws DecodeError.
template <class T>
T decodeText(const std::string& text) {
  return decode<T>(parseJson(text), "");
}

// T -> compact JSON text. Throws EncodeError.
template <class T>
std::string encodeText(const T& value) {
  return encode(value, "").dump();
}

}  // namespace tavek::backend::coding
