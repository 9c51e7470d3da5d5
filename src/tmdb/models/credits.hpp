#pragma once
// Acting and crew credits of a movie, a series or an episode, and the aggregate credits of a
// series or season (each person once, with every role or job over the episodes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/reference.hpp"

namespace tavek::tmdb {

// Lenient where TMDb is: a missing or null id reads as 0; name, castId, gender and
// profilePath may be missing. Keys are read in their own order (the first failure reported is
// that of the earliest key in it) and written in field order.
struct CastMember {
  std::int64_t id = 0;
  std::optional<std::int64_t> castID;
  std::string creditID;
  std::optional<std::string> name;
  std::string character;
  std::optional<Gender> gender;
  std::optional<Url> profilePath;
  std::int64_t order = 0;

  bool operator==(const CastMember&) const = default;
  TAVEK_CODABLE_READ_ORDER(CastMember,
                           ("id", "castId", "gender", "profilePath", "creditId", "name", "character", "order"),
                           (id, "id", platform::DefaultIfAbsent), (castID, "castId"), (creditID, "creditId"), name,
                           character, gender, profilePath, order)
};

struct CrewMember {
  std::int64_t id = 0;
  std::string creditID;
  std::string name;
  std::string job;
  std::string department;
  std::optional<Gender> gender;
  std::optional<Url> profilePath;

  bool operator==(const CrewMember&) const = default;
  TAVEK_CODABLE(CrewMember, id, (creditID, "creditId"), name, job, department, gender, profilePath)
};

struct CastRole {
  std::string creditID;
  std::string character;
  std::int64_t episodeCount = 0;

  bool operator==(const CastRole&) const = default;
  TAVEK_CODABLE(CastRole, (creditID, "creditId"), character, episodeCount)
};

struct CrewJob {
  std::string creditID;
  std::string job;
  std::int64_t episodeCount = 0;

  bool operator==(const CrewJob&) const = default;
  TAVEK_CODABLE(CrewJob, (creditID, "creditId"), job, episodeCount)
};

// The type names keep TMDb's historical spelling ("Aggregrate"). The totals are as delivered.
struct AggregrateCastMember {
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  Gender gender = Gender::unknown;  // required here, unlike the plain credits
  std::optional<Url> profilePath;
  std::vector<CastRole> roles;
  std::optional<std::string> knownForDepartment;
  std::optional<bool> adult;
  std::int64_t totalEpisodeCount = 0;
  std::optional<double> popularity;

  bool operator==(const AggregrateCastMember&) const = default;
  TAVEK_CODABLE(AggregrateCastMember, id, name, originalName, gender, profilePath, roles, knownForDepartment, adult,
                totalEpisodeCount, popularity)
};

struct AggregrateCrewMember {
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  Gender gender = Gender::unknown;
  std::optional<Url> profilePath;
  std::vector<CrewJob> jobs;
  std::optional<std::string> knownForDepartment;
  std::optional<bool> adult;
  std::int64_t totalEpisodeCount = 0;
  std::optional<double> popularity;

  bool operator==(const AggregrateCrewMember&) const = default;
  TAVEK_CODABLE(AggregrateCrewMember, id, name, originalName, gender, profilePath, jobs, knownForDepartment, adult,
                totalEpisodeCount, popularity)
};

}  // namespace tavek::tmdb
