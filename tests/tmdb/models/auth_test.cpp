/*
 * Checks how the session, token and status records of TMDb sign-in are read from JSON, and how
 * sessions and tokens are written back. The coding passed along decides the form: authCoding uses
 * the snake_case keys and date format of the service, plainCoding the member names used for
 * storing. Failures are provoked by changing one key of a good reply and comparing the path and
 * kind of the resulting error.
 */
#include "tmdb/models/auth.hpp"

#include <gtest/gtest.h>

#include "decode_helpers.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::Failure;
using testing::missing;
using testing::with;

TEST(Session, WireAndStoredForms) {
  auto session = platform::decodeText<Session>(R"({"success": true, "session_id": "79191836ddaa0da3df76a5ffef6f07ad6cab0a"})",
                                               authCoding);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(session, (Session{true, "79191836ddaa0da3df76a5ffef6f07ad6cab0a"}));
  EXPECT_NE(session, (Session{false, "79191836ddaa0da3df76a5ffef6f07ad6cab0a"}));

  // Compared as exact text, so a renamed key, which would leave sessions stored earlier
  // unreadable, fails here.
  const std::string stored = platform::encodeText(session, plainCoding);
  EXPECT_EQ(stored, R"({"success":true,"sessionId":"79191836ddaa0da3df76a5ffef6f07ad6cab0a"})");
  EXPECT_EQ(platform::decodeText<Session>(stored, plainCoding), session);
  EXPECT_EQ(platform::encodeText(session, authCoding),
            R"({"success":true,"session_id":"79191836ddaa0da3df76a5ffef6f07ad6cab0a"})");
}

TEST(Token, AuthenticationDateFormat) {
  const Json reply = Json::parse(
      R"({"success": true, "expires_at": "2026-12-12 19:42:10 UTC", "request_token": "ff5c7eeb5a8870efe3cd7fc5c282cffd26800ecd"})");
  auto token = platform::decode<Token>(reply, authCoding);
  EXPECT_TRUE(token.success);
  EXPECT_EQ(token.requestToken, "ff5c7eeb5a8870efe3cd7fc5c282cffd26800ecd");
  using namespace std::chrono;
  // sys_days counts in UTC, matching the zone named in the reply, so no local offset enters.
  EXPECT_EQ(token.expiresAt, sys_days(2026y / December / 12) + 19h + 42min + 10s);

  auto later = token;
  later.expiresAt += 1s;
  EXPECT_NE(later, token);
  // The round trip is exact because the expiry has whole seconds, all that the format can carry.
  EXPECT_EQ(platform::decode<Token>(platform::encode(token, authCoding), authCoding), token);

  // A date without a time is still a string, hence dataCorrupted and not typeMismatch.
  EXPECT_EQ(decodeFailure<Token>(with(reply, "expires_at", "2026-12-12"), authCoding),
            (Failure{"expires_at", Kind::dataCorrupted}));
}

// Every field of the four records is required: missing, null and a wrong JSON type all fail.
TEST(AuthRecords, EveryFieldIsRequired) {
  const Json token = Json::parse(R"({"success": true, "request_token": "t", "expires_at": "2026-12-12 19:42:10 UTC"})");
  const Json session = Json::parse(R"({"success": false, "session_id": "s"})");
  const Json status = Json::parse(R"({"success": false, "status_code": 34, "status_message": "Not found."})");
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas below capture nothing.
    Failure (*decode)(const Json&);
    const Json& fixture;
    const char* key;
    // Replaces the value under key; missing() stands for the key being absent, unlike nullptr,
    // which is a JSON null.
    Json value;
    Kind kind;
  };
  auto token_ = [](const Json& j) { return decodeFailure<Token>(j, authCoding); };
  auto session_ = [](const Json& j) { return decodeFailure<Session>(j, authCoding); };
  auto success_ = [](const Json& j) { return decodeFailure<SuccessResult>(j); };
  auto status_ = [](const Json& j) { return decodeFailure<TMDbStatusResponse>(j); };
  const Case cases[] = {
      {"token success missing", token_, token, "success", missing(), Kind::keyNotFound},
      {"token request_token null", token_, token, "request_token", nullptr, Kind::valueNotFound},
      {"token expires_at number", token_, token, "expires_at", 5, Kind::typeMismatch},
      {"token expires_at empty", token_, token, "expires_at", "", Kind::dataCorrupted},
      {"session id missing", session_, session, "session_id", missing(), Kind::keyNotFound},
      {"session success as text", session_, session, "success", "true", Kind::typeMismatch},
      {"success null", success_, status, "success", nullptr, Kind::valueNotFound},
      {"status without success", status_, status, "success", missing(), Kind::keyNotFound},
      {"status code as text", status_, status, "status_code", "34", Kind::typeMismatch},
      {"status message null", status_, status, "status_message", nullptr, Kind::valueNotFound},
  };
  for (const auto& c : cases) {
    auto failure = c.decode(with(c.fixture, c.key, c.value));
    // The changed keys sit at the top level, so the path is the key alone.
    EXPECT_EQ(failure.path, c.key) << c.name;
    EXPECT_EQ(failure.kind, c.kind) << c.name;
  }
}

TEST(AuthRecords, StatusBodiesKeepWhatIsNeeded) {
  const Json status = Json::parse(R"({"success": false, "status_code": 7, "status_message": "Invalid API key."})");
  // SuccessResult reads the same body and ignores the keys it does not know.
  EXPECT_FALSE(platform::decode<SuccessResult>(status).success);
  auto body = platform::decode<TMDbStatusResponse>(status, wireCoding);
  EXPECT_EQ(body.statusCode, 7);
  EXPECT_EQ(body.statusMessage, "Invalid API key.");
}

}  // namespace
}  // namespace tavek::tmdb
