#pragma once
// JSON rules of the legacy stream API's records, declared once per record as a field table:
// keys are literal (no case conversion); a required member must be present, not null and of its
// kind; an optional member that is missing or null reads as absent, and an absent one is left out
// when written; integers are whole JSON numbers within 64 bits; texts are JSON strings; booleans
// are JSON true/false; unlisted members are ignored. A record opts in with `static auto fields()`
// returning a tuple of field(...) entries in table (writing) order.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavek::streams::coding {

using Json = nlohmann::json;

// A reply that does not fit its record; path() names the failing member ("media[0].streams[2].fps").
class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string path, const std::string& problem);
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

// Parses reply text; nesting is capped so hostile input cannot exhaust the stack. Throws DecodeError.
Json parseJson(const std::string& text);

std::int64_t readInteger(const Json& value, const std::string& path);
bool readBool(const Json& value, const std::string& path);
std::string readText(const Json& value, const std::string& path);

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

template <class R, class T>
struct Field {
  const char* key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, T R::*member) {
  return Field<R, T>{key, member};
}

inline std::string memberPath(const std::string& parent, const char* key) {
  return parent.empty() ? std::string(key) : parent + "." + key;
}

template <class T>
T decode(const Json& value, const std::string& path);
template <class T>
Json encode(const T& value);

template <class R>
R decodeRecord(const Json& value, const std::string& path) {
  if (!value.is_object()) throw DecodeError(path, "expected an object");
  R record{};
  std::apply(
      [&](const auto&... fields) {
        auto readOne = [&](const auto& f) {
          using T = std::remove_cvref_t<decltype(record.*(f.member))>;
          const std::string memberAt = memberPath(path, f.key);
          auto it = value.find(f.key);
          if (it == value.end() || it->is_null()) {
            if constexpr (IsOptional<T>::value) {
              record.*(f.member) = std::nullopt;
            } else {
              throw DecodeError(memberAt, "missing or null");
            }
          } else if constexpr (IsOptional<T>::value) {
            record.*(f.member) = decode<typename T::value_type>(*it, memberAt);
          } else {
            record.*(f.member) = decode<T>(*it, memberAt);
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
            if (v) out[f.key] = encode(*v);
          } else {
            out[f.key] = encode(v);
          }
        };
        (writeOne(fields), ...);
      },
      R::fields());
  return out;
}

template <class T>
T decode(const Json& value, const std::string& path) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return readInteger(value, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return readBool(value, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return readText(value, path);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) throw DecodeError(path, "expected an array");
    T list;
    list.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      list.push_back(decode<typename T::value_type>(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return list;
  } else if constexpr (TabledRecord<T>) {
    return decodeRecord<T>(value, path);
  } else {
    // Enumerations and other values with coding rules of their own (ADL from_json).
    try {
      return value.get<T>();
    } catch (const Json::exception& e) {
      throw DecodeError(path, e.what());
    }
  }
}

template <class T>
Json encode(const T& value) {
  if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (IsVector<T>::value) {
    Json list = Json::array();
    for (const auto& element : value) list.push_back(encode(element));
    return list;
  } else if constexpr (TabledRecord<T>) {
    return encodeRecord(value);
  } else {
    return Json(value);  // ADL to_json
  }
}

// Whole reply text -> T. Throws DecodeError.
template <class T>
T decodeText(const std::string& text) {
  return decode<T>(parseJson(text), "");
}

// T -> compact JSON text.
template <class T>
std::string encodeText(const T& value) {
  return encode(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavek::streams::coding
