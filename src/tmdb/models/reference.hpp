#pragma once
// TMDb's small reference records: certifications, countries, languages, departments, genres and
// the gender of a person.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

// Any integer outside 0...3 reads as `unknown` (not a failure); a non-integer still fails.
enum class Gender : std::int64_t { unknown = 0, female = 1, male = 2, other = 3 };
TAVEK_ENUM_CODING_FALLBACK(Gender, Gender::unknown, {Gender::unknown, 0}, {Gender::female, 1}, {Gender::male, 2},
                           {Gender::other, 3})

// The case for 0...3, nothing for any other integer (no fallback here).
inline std::optional<Gender> genderFromRawValue(std::int64_t raw) { return platform::enumFromRaw<Gender>(raw); }
inline std::int64_t rawValue(Gender gender) { return static_cast<std::int64_t>(gender); }

struct Certification {
  std::string code;
  std::string meaning;
  std::int64_t order = 0;

  const std::string& id() const { return code; }
  bool operator==(const Certification&) const = default;
  TAVEK_CODABLE(Certification, (code, "certification"), meaning, order)
};

struct Certifications {
  std::map<std::string, std::vector<Certification>> certifications;  // country code -> TMDb's order

  bool operator==(const Certifications&) const = default;
  TAVEK_CODABLE(Certifications, certifications)
};

struct Country {
  std::string countryCode;
  std::string name;  // the native name: a reply with only a "name" key fails
  std::string englishName;

  const std::string& id() const { return countryCode; }
  bool operator==(const Country&) const = default;
  TAVEK_CODABLE(Country, (countryCode, "iso31661"), (name, "nativeName"), englishName)
};

struct Language {
  std::string code;
  std::string name;
  std::string englishName;

  const std::string& id() const { return code; }
  bool operator==(const Language&) const = default;
  TAVEK_CODABLE(Language, (code, "iso6391"), name, englishName)
};

struct Department {
  std::string name;
  std::vector<std::string> jobs;

  const std::string& id() const { return name; }
  bool operator==(const Department&) const = default;
  TAVEK_CODABLE(Department, (name, "department"), jobs)
};

struct Genre {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const Genre&) const = default;
  TAVEK_CODABLE(Genre, id, name)
};

// Decodable and encodable only: no equality, hash or identity.
struct GenreList {
  std::vector<Genre> genres;

  TAVEK_CODABLE(GenreList, genres)
};

}  // namespace tavek::tmdb
