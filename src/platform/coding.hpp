#pragma once
// The one JSON coding layer: records declare their fields once, and generic code decodes,
// encodes and hashes them.
//
//   struct Genre {
//     std::int64_t id = 0;                       // required: missing or null fails
//     std::string name;
//     std::optional<platform::Url> logoPath;     // optional: missing or null is absent, not written
//     bool operator==(const Genre&) const = default;
//     TAVEK_CODABLE(Genre, id, name, (logoPath, "logo"))  // member | (member, "key"[, FieldCoder])
//   };
//   auto g = platform::decodeText<Genre>(body, options);  // or decode<T>(const Json&, options)
//   std::string out = platform::encodeText(g, options);   // encode() gives an OrderedJson
//   std::unordered_set<Genre> seen;                        // std::hash from the field table
//
// Keys: the member name is the coding key unless a tuple gives one. CodingOptions::keys picks
// exact keys (the coding key is the wire key) or snake case (wire "poster_path" <-> "posterPath").
// A key written platform::wire("Odd_Key") is matched and written literally under any strategy.
// Table order is the order fields are read (first failure wins) and written; see
// TAVEK_CODABLE_READ_ORDER for a record that reads in another order.
// Enums: TAVEK_ENUM_CODING(E, {E::a, "a"}, {E::b, 2}) beside the enum (TAVEK_NESTED_ENUM_CODING inside
// a class); TAVEK_ENUM_CODING_FALLBACK(E, E::unknown, ...) reads unlisted raw values as the fallback.
// Special rules: specialise platform::Coder<T> for a whole type; give a FieldCoder (see
// StandardField, DefaultIfAbsent) as the third tuple element for one field.
// Value kinds: integers must be whole (7.5 fails), reals take any number, bool only true/false,
// Url, CivilDate ("yyyy-MM-dd", no time zone), Timestamp (CodingOptions::dates), std::vector,
// std::map<std::string, T> (keys unchanged), std::optional, nested records, Json (raw).
// Optional Url, CivilDate and Timestamp fields also read "" as absent; required ones fail on it.
// Every failure is a DecodingError whose path() names the place: "results[3].release_date".
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/console.hpp"
#include "platform/url.hpp"

namespace tavek::platform {

using Json = nlohmann::json;                // what decoding reads (parsed replies)
using OrderedJson = nlohmann::ordered_json;  // what encoding writes (keys in table order)

enum class KeyStrategy { exact, snakeCase };
enum class DateFormat {
  iso8601,   // "2024-03-01T12:00:00Z", fractions and offsets accepted; written in UTC
  day,       // "yyyy-MM-dd", a Timestamp at 00:00 UTC
  tmdbAuth,  // "yyyy-MM-dd HH:mm:ss UTC" in UTC, read with or without a trailing blank, written with one
};

struct CodingOptions {
  KeyStrategy keys = KeyStrategy::exact;
  DateFormat dates = DateFormat::iso8601;  // for Timestamp fields; CivilDate is always "yyyy-MM-dd"
};
inline constexpr CodingOptions exactCoding{};
inline constexpr CodingOptions snakeCaseCoding{KeyStrategy::snakeCase, DateFormat::iso8601};

using CivilDate = std::chrono::year_month_day;
using Timestamp = std::chrono::system_clock::time_point;

// Every date reader converts through these: a Timestamp counts nanoseconds, so it holds only
// about the years 1678-2261, and a moment outside that would wrap round silently. They return
// nullopt for such a moment (and for a number that is not finite).
std::optional<Timestamp> timestampFrom(std::chrono::sys_seconds moment);
// `seconds` after `epoch`, as dates are stored in the defaults file.
std::optional<Timestamp> timestampFromSeconds(double seconds, std::chrono::seconds epoch = std::chrono::seconds(0));

// The key conversions of the snake-case strategy (reading converts wire keys, writing converts
// coding keys). They are not inverse: "iso_3166_1" reads as "iso31661", which writes as "iso31661".
std::string snakeToCamel(std::string_view key);
std::string camelToSnake(std::string_view key);

class DecodingError : public std::exception {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  DecodingError(Kind kind, console::Words detail);
  DecodingError(Kind kind, console::Text detail);
  Kind kind() const noexcept { return kind_; }
  // Fields and indices from the top to the failing value, "results[3].release_date", with a key a
  // map took from the reply by its place and size, "conversions[key 0: a key of 7 bytes]"; "" at
  // the top.
  std::string path() const { return place_.text(); }
  const console::Place& place() const noexcept { return place_; }
  const console::Text& detail() const noexcept { return detail_; }
  // "<kind> at <path>: <detail>", built of a console line's parts; after from(), with the service
  // before it and the reply's facts after it.
  const console::Text& consoleText() const noexcept { return consoleText_; }
  const char* what() const noexcept override { return message_.str().c_str(); }

  // The reply that did not decode, for the console: a client that decodes a reply says whose it
  // was and what it was ("hellspy: type mismatch at id: ... (status 200, 12 bytes, application/json)").
  DecodingError& from(console::Service service, const console::Reply& reply);

  // A field the record declares.
  void prependField(std::string_view field);
  // A key the reply chose (a map's), the `ordinal`th of its object.
  void prependMapKey(std::string_view replyKey, std::size_t ordinal);
  void prependIndex(std::size_t index);
  void prepend(const console::Place& outer);

 private:
  void rebuild();
  Kind kind_;
  console::Text detail_;
  console::Place place_;
  console::Text message_;
  std::optional<console::Service> service_;
  std::optional<console::Reply> reply_;
  console::Text consoleText_;
};

// Encoding fails only for values JSON cannot carry (a real that is not finite).
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

console::Words kindName(DecodingError::Kind kind);

// What the parsed tree of a server reply may take in memory. A reply of millions of empty
// values would take 25-50 times its size once parsed; any real reply is far below this.
inline constexpr std::size_t kMaxJsonTreeBytes = 32u << 20;
// Parses JSON text; malformed or absurdly nested text, or text whose tree would take more than
// `treeBudget` bytes, is a DecodingError (data corrupted), refused before anything is built.
Json parseJson(std::string_view text, std::size_t treeBudget = kMaxJsonTreeBytes);
// Whether parseJson(text, treeBudget) would get past its limits (nesting and tree budget); says
// nothing of the syntax. For a store that must never write what it could not read back.
bool jsonWithinParseLimits(std::string_view text, std::size_t treeBudget = kMaxJsonTreeBytes);
// Whether no array or object in the text is nested deeper than `limit`.
bool jsonNestingWithin(std::string_view text, std::size_t limit);
// About the bytes the parsed tree of the text takes on the heap (an upper estimate for
// valid JSON), read from its tokens without building anything.
std::size_t jsonTreeBytes(std::string_view text);
// The parser's message for a console line or an error: "parse error at line 3, column 5: ...",
// without the library's prefix and without the bytes it read last, which can be part of a key,
// a token or a password in the text.
std::string parseErrorText(const Json::exception& error);

// ---- hashing ---------------------------------------------------------------------------------

class Hasher {
 public:
  void combine(std::uint64_t value);
  void combineBytes(std::string_view bytes);
  std::size_t finish() const { return static_cast<std::size_t>(state_); }

 private:
  std::uint64_t state_ = 0x6a09e667f3bcc909ULL;
};

// ---- enums with raw values -------------------------------------------------------------------

struct EnumTable {
  struct Entry {
    std::int64_t value;  // the enumerator's underlying value
    std::int64_t number;
    std::string text;
  };
  std::vector<Entry> entries;
  bool textual = false;
  std::optional<std::int64_t> fallback;
};

template <class E>
struct EnumEntry {
  EnumEntry(E value, std::int64_t raw) : value(value), number(raw) {}
  EnumEntry(E value, std::string_view raw) : value(value), text(raw), textual(true) {}
  E value;
  std::int64_t number = 0;
  std::string_view text;
  bool textual = false;
};

template <class E>
EnumTable makeEnumTable(std::initializer_list<EnumEntry<E>> entries, std::optional<E> fallback = std::nullopt) {
  EnumTable table;
  for (const auto& e : entries) {
    table.textual = e.textual;
    table.entries.push_back({static_cast<std::int64_t>(e.value), e.number, std::string(e.text)});
  }
  if (fallback) table.fallback = static_cast<std::int64_t>(*fallback);
  return table;
}

template <class E>
concept CodedEnum = std::is_enum_v<E> && requires(E* p) {
  { tavekEnumCoding(p) } -> std::same_as<const EnumTable&>;
};

std::int64_t decodeEnumValue(const Json& json, const EnumTable& table);
OrderedJson encodeEnumValue(std::int64_t value, const EnumTable& table);
const EnumTable::Entry* findEnumEntry(const EnumTable& table, std::int64_t value);

// The case for a raw value (no fallback applied), or nullopt.
template <CodedEnum E>
std::optional<E> enumFromRaw(std::string_view raw) {
  const EnumTable& t = tavekEnumCoding(static_cast<E*>(nullptr));
  if (!t.textual) return std::nullopt;
  for (const auto& e : t.entries) {
    if (e.text == raw) return static_cast<E>(e.value);
  }
  return std::nullopt;
}
template <CodedEnum E>
std::optional<E> enumFromRaw(std::int64_t raw) {
  const EnumTable& t = tavekEnumCoding(static_cast<E*>(nullptr));
  if (t.textual) return std::nullopt;
  for (const auto& e : t.entries) {
    if (e.number == raw) return static_cast<E>(e.value);
  }
  return std::nullopt;
}
template <CodedEnum E>
std::string enumRawText(E value) {
  const auto* e = findEnumEntry(tavekEnumCoding(static_cast<E*>(nullptr)), static_cast<std::int64_t>(value));
  return e ? e->text : std::string();
}
template <CodedEnum E>
std::int64_t enumRawNumber(E value) {
  const auto* e = findEnumEntry(tavekEnumCoding(static_cast<E*>(nullptr)), static_cast<std::int64_t>(value));
  return e ? e->number : 0;
}

// ---- type-erased record tables ---------------------------------------------------------------

struct WireKey {
  std::string_view text;
};
constexpr WireKey wire(std::string_view text) { return WireKey{text}; }

struct FieldInfo {
  std::string key;       // coding key
  std::string snakeKey;  // key as the snake-case strategy writes it
  bool literal = false;  // matched and written as `key` under every strategy
  void (*decode)(const Json* value, void* record, const CodingOptions& options) = nullptr;
  void (*encode)(const void* record, OrderedJson& object, const std::string& wireKey, const CodingOptions& options) = nullptr;
  void (*hash)(const void* record, Hasher& hasher) = nullptr;
};

struct FieldTable {
  FieldTable(std::initializer_list<FieldInfo> fields, std::optional<KeyStrategy> keys = std::nullopt);
  // Fields written in table order but read in `readOrder` (coding keys; every field once).
  FieldTable(std::initializer_list<std::string_view> readOrder, std::initializer_list<FieldInfo> fields);
  std::vector<FieldInfo> fields;
  std::optional<KeyStrategy> keys;  // a record that always uses one strategy, whatever the call says
  std::vector<std::size_t> readOrder;  // indices into fields; empty: table order
};

void decodeRecord(const Json& json, void* record, const FieldTable& table, const CodingOptions& options);
OrderedJson encodeRecord(const void* record, const FieldTable& table, const CodingOptions& options);
void hashRecord(const void* record, const FieldTable& table, Hasher& hasher);

template <class T>
concept Record = requires {
  { T::tavekCodingFields() } -> std::same_as<const FieldTable&>;
};

// ---- value coding ----------------------------------------------------------------------------

// Specialise for a type with its own rules: static T decode(const Json&, const CodingOptions&)
// (never given null) and static OrderedJson encode(const T&, const CodingOptions&).
template <class T, class Enable = void>
struct Coder {};

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept CustomCoded = requires(const Json& j, const T& v, const CodingOptions& o) {
  { Coder<T>::decode(j, o) } -> std::same_as<T>;
  { Coder<T>::encode(v, o) } -> std::same_as<OrderedJson>;
};

template <class T>
inline constexpr bool emptyTextIsAbsent =
    std::is_same_v<T, Url> || std::is_same_v<T, CivilDate> || std::is_same_v<T, Timestamp>;

[[noreturn]] void throwTypeMismatch(console::Words expected, const Json& found);
[[noreturn]] void throwNull(console::Words expected);
std::int64_t readInteger(const Json& json, std::int64_t min, std::int64_t max);
double readReal(const Json& json);
float readFloat(const Json& json);
bool readBool(const Json& json);
const std::string& readString(const Json& json);
Url readUrl(const Json& json);
CivilDate readCivilDate(const Json& json);
Timestamp readTimestamp(const Json& json, DateFormat format);
OrderedJson writeReal(double value);
OrderedJson writeFloat(float value);
OrderedJson writeCivilDate(CivilDate date);
OrderedJson writeTimestamp(Timestamp time, DateFormat format);

template <class T>
console::Words expectedName() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_integral_v<T>) return "an integer";
  else if constexpr (std::is_floating_point_v<T>) return "a number";
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Url> || std::is_same_v<T, CivilDate> ||
                     std::is_same_v<T, Timestamp>) return "a string";
  else if constexpr (IsVector<T>::value) return "an array";
  else if constexpr (IsStringMap<T>::value || Record<T>) return "an object";
  else return "a value";
}
}  // namespace detail

template <class T> T decodeValue(const Json& json, const CodingOptions& options);
template <class T> OrderedJson encodeValue(const T& value, const CodingOptions& options);
template <class T> void feedHash(Hasher& hasher, const T& value);

template <class T>
T decodeValue(const Json& json, const CodingOptions& options) {
  using namespace detail;
  if constexpr (IsOptional<T>::value) {
    using U = typename T::value_type;
    if (json.is_null()) return std::nullopt;
    if constexpr (emptyTextIsAbsent<U>) {
      if (json.is_string() && json.get_ref<const std::string&>().empty()) return std::nullopt;
    }
    return decodeValue<U>(json, options);
  } else {
    if constexpr (!std::is_same_v<T, Json>) {
      if (json.is_null()) throwNull(expectedName<T>());
    }
    if constexpr (CustomCoded<T>) {
      return Coder<T>::decode(json, options);
    } else if constexpr (std::is_same_v<T, Json>) {
      return json;
    } else if constexpr (std::is_same_v<T, bool>) {
      return readBool(json);
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(readInteger(json, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                        std::numeric_limits<T>::max() > static_cast<std::uint64_t>(INT64_MAX)
                                            ? INT64_MAX
                                            : static_cast<std::int64_t>(std::numeric_limits<T>::max())));
    } else if constexpr (std::is_same_v<T, float>) {
      return readFloat(json);
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(readReal(json));
    } else if constexpr (std::is_same_v<T, std::string>) {
      return readString(json);
    } else if constexpr (std::is_same_v<T, Url>) {
      return readUrl(json);
    } else if constexpr (std::is_same_v<T, CivilDate>) {
      return readCivilDate(json);
    } else if constexpr (std::is_same_v<T, Timestamp>) {
      return readTimestamp(json, options.dates);
    } else if constexpr (CodedEnum<T>) {
      return static_cast<T>(decodeEnumValue(json, tavekEnumCoding(static_cast<T*>(nullptr))));
    } else if constexpr (IsVector<T>::value) {
      if (!json.is_array()) throwTypeMismatch("an array", json);
      T out;
      out.reserve(json.size());
      std::size_t index = 0;
      for (const auto& element : json) {
        try {
          out.push_back(decodeValue<typename T::value_type>(element, options));
        } catch (DecodingError& e) {
          e.prependIndex(index);
          throw;
        }
        ++index;
      }
      return out;
    } else if constexpr (IsStringMap<T>::value) {
      if (!json.is_object()) throwTypeMismatch("an object", json);
      T out;
      std::size_t ordinal = 0;
      for (const auto& [key, element] : json.get_ref<const Json::object_t&>()) {
        try {
          out.emplace(key, decodeValue<typename T::mapped_type>(element, options));
        } catch (DecodingError& e) {
          e.prependMapKey(key, ordinal);
          throw;
        }
        ++ordinal;
      }
      return out;
    } else if constexpr (Record<T>) {
      T out{};
      decodeRecord(json, &out, T::tavekCodingFields(), options);
      return out;
    } else {
      static_assert(sizeof(T) == 0, "no JSON coding for this type: declare TAVEK_CODABLE or specialise Coder");
    }
  }
}

template <class T>
OrderedJson encodeValue(const T& value, const CodingOptions& options) {
  using namespace detail;
  if constexpr (IsOptional<T>::value) {
    return value ? encodeValue(*value, options) : OrderedJson();
  } else if constexpr (CustomCoded<T>) {
    return Coder<T>::encode(value, options);
  } else if constexpr (std::is_same_v<T, Json>) {
    return OrderedJson(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return OrderedJson(value);
  } else if constexpr (std::is_integral_v<T>) {
    return OrderedJson(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return writeFloat(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return writeReal(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return OrderedJson(value);
  } else if constexpr (std::is_same_v<T, Url>) {
    return OrderedJson(value.text());
  } else if constexpr (std::is_same_v<T, CivilDate>) {
    return writeCivilDate(value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return writeTimestamp(value, options.dates);
  } else if constexpr (CodedEnum<T>) {
    return encodeEnumValue(static_cast<std::int64_t>(value), tavekEnumCoding(static_cast<T*>(nullptr)));
  } else if constexpr (IsVector<T>::value) {
    OrderedJson out = OrderedJson::array();
    for (const auto& element : value) out.push_back(encodeValue(element, options));
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, element] : value) out[key] = encodeValue(element, options);
    return out;
  } else if constexpr (Record<T>) {
    return encodeRecord(&value, T::tavekCodingFields(), options);
  } else {
    static_assert(sizeof(T) == 0, "no JSON coding for this type: declare TAVEK_CODABLE or specialise Coder");
  }
}

template <class T>
void feedHash(Hasher& hasher, const T& value) {
  using namespace detail;
  if constexpr (IsOptional<T>::value) {
    hasher.combine(value ? 1 : 0);
    if (value) feedHash(hasher, *value);
  } else if constexpr (std::is_same_v<T, bool>) {
    hasher.combine(value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    hasher.combine(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    // 0 and -0 are equal, so they must hash alike.
    double d = value == 0 ? 0.0 : static_cast<double>(value);
    hasher.combine(std::hash<double>{}(d));
  } else if constexpr (std::is_same_v<T, std::string>) {
    hasher.combineBytes(value);
  } else if constexpr (std::is_same_v<T, Url>) {
    hasher.combineBytes(value.text());
  } else if constexpr (std::is_same_v<T, CivilDate>) {
    hasher.combine(static_cast<std::uint64_t>(std::chrono::sys_days(value).time_since_epoch().count()));
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    hasher.combine(static_cast<std::uint64_t>(value.time_since_epoch().count()));
  } else if constexpr (IsVector<T>::value) {
    hasher.combine(value.size());
    for (const auto& element : value) feedHash(hasher, element);
  } else if constexpr (IsStringMap<T>::value) {
    // Independent of entry order: a sum of per-entry hashes.
    std::uint64_t sum = 0;
    for (const auto& [key, element] : value) {
      Hasher entry;
      entry.combineBytes(key);
      feedHash(entry, element);
      sum += entry.finish();
    }
    hasher.combine(value.size());
    hasher.combine(sum);
  } else if constexpr (Record<T>) {
    hashRecord(&value, T::tavekCodingFields(), hasher);
  } else if constexpr (std::is_same_v<T, Json>) {
    hasher.combineBytes(value.dump());
  } else {
    hasher.combine(std::hash<T>{}(value));
  }
}

template <class T>
std::size_t hashOf(const T& value) {
  Hasher hasher;
  feedHash(hasher, value);
  return hasher.finish();
}

// ---- field coders ----------------------------------------------------------------------------

// The ordinary rules: a required field fails when its key is missing (key not found) or null
// (value not found); an optional one is absent then, and is left out when written.
struct StandardField {
  template <class T>
  static void decode(const Json* value, T& out, const CodingOptions& options) {
    if constexpr (detail::IsOptional<T>::value) {
      if (!value) {
        out.reset();
        return;
      }
    } else {
      if (!value) throw DecodingError(DecodingError::Kind::keyNotFound, "the key is missing");
    }
    out = decodeValue<T>(*value, options);
  }
  template <class T>
  static void encode(const T& in, OrderedJson& object, const std::string& key, const CodingOptions& options) {
    if constexpr (detail::IsOptional<T>::value) {
      if (!in) return;
    }
    object[key] = encodeValue(in, options);
  }
};

// A required field whose missing key or null reads as the type's default (0, "", ...).
struct DefaultIfAbsent {
  template <class T>
  static void decode(const Json* value, T& out, const CodingOptions& options) {
    if (!value || value->is_null()) {
      out = T{};
      return;
    }
    out = decodeValue<T>(*value, options);
  }
  template <class T>
  static void encode(const T& in, OrderedJson& object, const std::string& key, const CodingOptions& options) {
    object[key] = encodeValue(in, options);
  }
};

namespace detail {
template <class M> struct MemberTraits;
template <class O, class V> struct MemberTraits<V O::*> {
  using Owner = O;
  using Value = V;
};

template <auto Member, class FieldCoder>
struct FieldThunks {
  using Owner = typename MemberTraits<decltype(Member)>::Owner;
  using Value = typename MemberTraits<decltype(Member)>::Value;
  static void decode(const Json* value, void* record, const CodingOptions& options) {
    FieldCoder::template decode<Value>(value, static_cast<Owner*>(record)->*Member, options);
  }
  static void encode(const void* record, OrderedJson& object, const std::string& key, const CodingOptions& options) {
    FieldCoder::template encode<Value>(static_cast<const Owner*>(record)->*Member, object, key, options);
  }
  static void hash(const void* record, Hasher& hasher) { feedHash(hasher, static_cast<const Owner*>(record)->*Member); }
};

FieldInfo makeFieldInfo(std::string_view key, bool literal);

template <auto Member, class FieldCoder>
FieldInfo field(std::string_view key) {
  FieldInfo info = makeFieldInfo(key, false);
  info.decode = &FieldThunks<Member, FieldCoder>::decode;
  info.encode = &FieldThunks<Member, FieldCoder>::encode;
  info.hash = &FieldThunks<Member, FieldCoder>::hash;
  return info;
}
template <auto Member, class FieldCoder>
FieldInfo field(WireKey key) {
  FieldInfo info = field<Member, FieldCoder>(key.text);
  info.literal = true;
  return info;
}
}  // namespace detail

// ---- entry points ----------------------------------------------------------------------------

template <class T>
T decode(const Json& json, const CodingOptions& options = exactCoding) {
  return decodeValue<T>(json, options);
}
template <class T>
T decodeText(std::string_view text, const CodingOptions& options = exactCoding) {
  return decodeValue<T>(parseJson(text), options);
}
template <class T>
OrderedJson encode(const T& value, const CodingOptions& options = exactCoding) {
  return encodeValue(value, options);
}
template <class T>
std::string encodeText(const T& value, const CodingOptions& options = exactCoding) {
  return encodeValue(value, options).dump();
}

}  // namespace tavek::platform

// std::hash for every record with a field table.
namespace std {
template <tavek::platform::Record T>
struct hash<T> {
  std::size_t operator()(const T& value) const { return tavek::platform::hashOf(value); }
};
}  // namespace std

// ---- declaration macros ----------------------------------------------------------------------

#define TAVEK_PP_CAT(a, b) TAVEK_PP_CAT_I(a, b)
#define TAVEK_PP_CAT_I(a, b) a##b
#define TAVEK_PP_REM(...) __VA_ARGS__
#define TAVEK_PP_SECOND(a, b, ...) b
#define TAVEK_PP_IS_PAREN_CHECK(...) TAVEK_PP_SECOND(__VA_ARGS__, 0, )
#define TAVEK_PP_IS_PAREN_PROBE(...) ~, 1,
#define TAVEK_PP_IS_PAREN(x) TAVEK_PP_IS_PAREN_CHECK(TAVEK_PP_IS_PAREN_PROBE x)

#define TAVEK_CODING_FIELD(T, x) TAVEK_PP_CAT(TAVEK_CODING_FIELD_, TAVEK_PP_IS_PAREN(x))(T, x)
#define TAVEK_CODING_FIELD_0(T, x) ::tavek::platform::detail::field<&T::x, ::tavek::platform::StandardField>(#x),
#define TAVEK_CODING_FIELD_1(T, x) TAVEK_CODING_FIELD_TUPLE(T, TAVEK_PP_REM x, ::tavek::platform::StandardField, )
#define TAVEK_CODING_FIELD_TUPLE(...) TAVEK_CODING_FIELD_TUPLE_I(__VA_ARGS__)
#define TAVEK_CODING_FIELD_TUPLE_I(T, name, key, coder, ...) ::tavek::platform::detail::field<&T::name, coder>(key),

// Inside a struct: declares its field table (see the top of this file).
#define TAVEK_CODABLE(Type, ...)                                                         \
  static const ::tavek::platform::FieldTable& tavekCodingFields() {                     \
    static const ::tavek::platform::FieldTable table{                                   \
        {TAVEK_PP_FOR_EACH(TAVEK_CODING_FIELD, Type, __VA_ARGS__)}};                     \
    return table;                                                                        \
  }
// The same for a record whose keys never change with the call's strategy.
#define TAVEK_CODABLE_WITH_KEYS(Type, strategy, ...)                                     \
  static const ::tavek::platform::FieldTable& tavekCodingFields() {                     \
    static const ::tavek::platform::FieldTable table{                                   \
        {TAVEK_PP_FOR_EACH(TAVEK_CODING_FIELD, Type, __VA_ARGS__)}, strategy};           \
    return table;                                                                        \
  }

// The same for a record whose keys are read in another order than they are written (the first
// failure reported is that of the earliest key in the reading order):
//   TAVEK_CODABLE_READ_ORDER(CastMember, ("id", "castId", "gender", ...), id, castID, creditID, ...)
#define TAVEK_CODABLE_READ_ORDER(Type, readOrder, ...)                                   \
  static const ::tavek::platform::FieldTable& tavekCodingFields() {                     \
    static const ::tavek::platform::FieldTable table{                                   \
        {TAVEK_PP_REM readOrder}, {TAVEK_PP_FOR_EACH(TAVEK_CODING_FIELD, Type, __VA_ARGS__)}}; \
    return table;                                                                        \
  }

#define TAVEK_ENUM_CODING(E, ...)                                                         \
  inline const ::tavek::platform::EnumTable& tavekEnumCoding(E*) {                        \
    static const ::tavek::platform::EnumTable table = ::tavek::platform::makeEnumTable<E>({__VA_ARGS__}); \
    return table;                                                                         \
  }
#define TAVEK_ENUM_CODING_FALLBACK(E, fallbackValue, ...)                                 \
  inline const ::tavek::platform::EnumTable& tavekEnumCoding(E*) {                        \
    static const ::tavek::platform::EnumTable table =                                     \
        ::tavek::platform::makeEnumTable<E>({__VA_ARGS__}, fallbackValue);                \
    return table;                                                                         \
  }
#define TAVEK_NESTED_ENUM_CODING(E, ...)                                                  \
  friend const ::tavek::platform::EnumTable& tavekEnumCoding(E*) {                        \
    static const ::tavek::platform::EnumTable table = ::tavek::platform::makeEnumTable<E>({__VA_ARGS__}); \
    return table;                                                                         \
  }

#define TAVEK_PP_NARG(...) TAVEK_PP_NARG_I(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define TAVEK_PP_NARG_I(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, _59, _60, _61, _62, _63, _64, n, ...) n
#define TAVEK_PP_FOR_EACH(m, d, ...) TAVEK_PP_CAT(TAVEK_PP_FE_, TAVEK_PP_NARG(__VA_ARGS__))(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_1(m, d, x) m(d, x)
#define TAVEK_PP_FE_2(m, d, x, ...) m(d, x) TAVEK_PP_FE_1(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_3(m, d, x, ...) m(d, x) TAVEK_PP_FE_2(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_4(m, d, x, ...) m(d, x) TAVEK_PP_FE_3(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_5(m, d, x, ...) m(d, x) TAVEK_PP_FE_4(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_6(m, d, x, ...) m(d, x) TAVEK_PP_FE_5(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_7(m, d, x, ...) m(d, x) TAVEK_PP_FE_6(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_8(m, d, x, ...) m(d, x) TAVEK_PP_FE_7(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_9(m, d, x, ...) m(d, x) TAVEK_PP_FE_8(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_10(m, d, x, ...) m(d, x) TAVEK_PP_FE_9(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_11(m, d, x, ...) m(d, x) TAVEK_PP_FE_10(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_12(m, d, x, ...) m(d, x) TAVEK_PP_FE_11(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_13(m, d, x, ...) m(d, x) TAVEK_PP_FE_12(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_14(m, d, x, ...) m(d, x) TAVEK_PP_FE_13(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_15(m, d, x, ...) m(d, x) TAVEK_PP_FE_14(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_16(m, d, x, ...) m(d, x) TAVEK_PP_FE_15(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_17(m, d, x, ...) m(d, x) TAVEK_PP_FE_16(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_18(m, d, x, ...) m(d, x) TAVEK_PP_FE_17(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_19(m, d, x, ...) m(d, x) TAVEK_PP_FE_18(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_20(m, d, x, ...) m(d, x) TAVEK_PP_FE_19(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_21(m, d, x, ...) m(d, x) TAVEK_PP_FE_20(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_22(m, d, x, ...) m(d, x) TAVEK_PP_FE_21(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_23(m, d, x, ...) m(d, x) TAVEK_PP_FE_22(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_24(m, d, x, ...) m(d, x) TAVEK_PP_FE_23(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_25(m, d, x, ...) m(d, x) TAVEK_PP_FE_24(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_26(m, d, x, ...) m(d, x) TAVEK_PP_FE_25(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_27(m, d, x, ...) m(d, x) TAVEK_PP_FE_26(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_28(m, d, x, ...) m(d, x) TAVEK_PP_FE_27(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_29(m, d, x, ...) m(d, x) TAVEK_PP_FE_28(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_30(m, d, x, ...) m(d, x) TAVEK_PP_FE_29(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_31(m, d, x, ...) m(d, x) TAVEK_PP_FE_30(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_32(m, d, x, ...) m(d, x) TAVEK_PP_FE_31(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_33(m, d, x, ...) m(d, x) TAVEK_PP_FE_32(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_34(m, d, x, ...) m(d, x) TAVEK_PP_FE_33(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_35(m, d, x, ...) m(d, x) TAVEK_PP_FE_34(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_36(m, d, x, ...) m(d, x) TAVEK_PP_FE_35(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_37(m, d, x, ...) m(d, x) TAVEK_PP_FE_36(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_38(m, d, x, ...) m(d, x) TAVEK_PP_FE_37(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_39(m, d, x, ...) m(d, x) TAVEK_PP_FE_38(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_40(m, d, x, ...) m(d, x) TAVEK_PP_FE_39(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_41(m, d, x, ...) m(d, x) TAVEK_PP_FE_40(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_42(m, d, x, ...) m(d, x) TAVEK_PP_FE_41(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_43(m, d, x, ...) m(d, x) TAVEK_PP_FE_42(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_44(m, d, x, ...) m(d, x) TAVEK_PP_FE_43(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_45(m, d, x, ...) m(d, x) TAVEK_PP_FE_44(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_46(m, d, x, ...) m(d, x) TAVEK_PP_FE_45(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_47(m, d, x, ...) m(d, x) TAVEK_PP_FE_46(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_48(m, d, x, ...) m(d, x) TAVEK_PP_FE_47(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_49(m, d, x, ...) m(d, x) TAVEK_PP_FE_48(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_50(m, d, x, ...) m(d, x) TAVEK_PP_FE_49(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_51(m, d, x, ...) m(d, x) TAVEK_PP_FE_50(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_52(m, d, x, ...) m(d, x) TAVEK_PP_FE_51(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_53(m, d, x, ...) m(d, x) TAVEK_PP_FE_52(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_54(m, d, x, ...) m(d, x) TAVEK_PP_FE_53(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_55(m, d, x, ...) m(d, x) TAVEK_PP_FE_54(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_56(m, d, x, ...) m(d, x) TAVEK_PP_FE_55(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_57(m, d, x, ...) m(d, x) TAVEK_PP_FE_56(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_58(m, d, x, ...) m(d, x) TAVEK_PP_FE_57(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_59(m, d, x, ...) m(d, x) TAVEK_PP_FE_58(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_60(m, d, x, ...) m(d, x) TAVEK_PP_FE_59(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_61(m, d, x, ...) m(d, x) TAVEK_PP_FE_60(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_62(m, d, x, ...) m(d, x) TAVEK_PP_FE_61(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_63(m, d, x, ...) m(d, x) TAVEK_PP_FE_62(m, d, __VA_ARGS__)
#define TAVEK_PP_FE_64(m, d, x, ...) m(d, x) TAVEK_PP_FE_63(m, d, __VA_ARGS__)
