#pragma once
// A production company and, when it belongs to one, its parent company.
#include <cstdint>
#include <optional>
#include <string>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

struct Company {
  struct Parent {
    std::int64_t id = 0;
    std::string name;
    Url logoPath;

    bool operator==(const Parent&) const = default;
    TAVEK_CODABLE(Parent, id, name, logoPath)
  };

  std::int64_t id = 0;
  std::string name;
  std::string description;   // any text, empty included
  std::string headquarters;  // any text, empty included
  std::optional<Url> homepageURL;  // TMDb sends "" for no home page: that reads as absent
  Url logoPath;              // required: a company without a logo does not decode
  std::string originCountry;
  std::optional<Parent> parentCompany;

  bool operator==(const Company&) const = default;
  TAVEK_CODABLE(Company, id, name, description, headquarters, (homepageURL, "homepage"), logoPath, originCountry,
                parentCompany)
};

}  // namespace tavek::tmdb
