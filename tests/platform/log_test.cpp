#include "platform/log.hpp"

#include <gtest/gtest.h>

namespace tavek::platform {
namespace {

struct RedactCase {
  std::string input;
  std::string expected;
};

TEST(Redact, HidesQueriesAndSecretFields) {
  const RedactCase cases[] = {
      {"GET https://api.themoviedb.org/3/movie/5?api_key=abc123&language=en",
       "GET https://api.themoviedb.org/3/movie/5?\u2026"},
      {"failed: https://x.example/login?username=a&password=hunter2 (timeout)",
       "failed: https://x.example/login?\u2026 (timeout)"},
      {"url=\"https://h.example:8443/p#access_token=zz\"", "url=\"https://h.example:8443/p?\u2026\""},
      {"https://user:hunter2@h.example/path", "https://user:<redacted>@h.example/path"},
      {"POST /api/login/ username_or_email=joe&password=hunter2&keep_logged_in=1",
       "POST /api/login/ username_or_email=joe&password=<redacted>&keep_logged_in=1"},
      {"api_key=abc123 status=401", "api_key=<redacted> status=401"},
      {"{\"access_token\":\"t0k\",\"refresh_token\": \"r1\", \"expires_in\": 7776000}",
       "{\"access_token\":\"<redacted>\",\"refresh_token\": \"<redacted>\", \"expires_in\": 7776000}"},
      {"{\"session_id\": 12345, \"ok\": true}", "{\"session_id\": <redacted>, \"ok\": true}"},
      {"{\"sessionId\":\"a\\\"b\"}", "{\"sessionId\":\"<redacted>\"}"},
      {"Authorization: Bearer eyJhbGciOi.x.y\nAccept: */*", "Authorization: <redacted>\nAccept: */*"},
      {"sent Bearer abc.def to the server", "sent Bearer <redacted> to the server"},
      {"Cookie: PHPSESSID=1; other=2", "Cookie: <redacted>"},
      {"<response><status>OK</status><token>Xy12</token></response>",
       "<response><status>OK</status><token><redacted></token></response>"},
      {"wst=abc; device_code: d3v client_secret=s", "wst=<redacted>; device_code: <redacted> client_secret=<redacted>"},
      {"Tavek.WebSharePassword=pw", "Tavek.WebSharePassword=<redacted>"},
      {"apiKey: 'k1'", "apiKey: '<redacted>'"},
      {"Successfully logged into Webshare with session ID: abc123", "Successfully logged into Webshare with session ID: <redacted>"},
      // Ordinary lines stay as they are.
      {"Loaded 20 movies for page=2 in 0.3 s", "Loaded 20 movies for page=2 in 0.3 s"},
      {"passwordless login is off; tokens: none", "passwordless login is off; tokens: <redacted>"},
      {"std::string token", "std::string token"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input), c.expected) << c.input;
}

TEST(Redact, NoSecretSurvivesInAnyForm) {
  const std::string secrets[] = {
      "https://webshare.cz/api/file_link/?ident=1&wst=SECRETVALUE",
      "password=SECRETVALUE",
      "\"password\" : \"SECRETVALUE\"",
      "api_key=SECRETVALUE",
      "X-Api-Key: SECRETVALUE",
      "trakt-api-key: SECRETVALUE",
      "authorization=Bearer SECRETVALUE",
  };
  for (const auto& s : secrets) EXPECT_EQ(redact(s).find("SECRETVALUE"), std::string::npos) << redact(s);
}

TEST(Redact, SecretsInsideTextEscapedForTheConsole) {
  // A reply printed with debugQuoted on a decoding failure, then logged.
  const std::string replies[] = {
      "{\"token\": \"SECRETVALUE\"}",
      "{\"access_token\":\"SECRETVALUE\",\"expires_in\":5}",
      "{\"jwt\": \"SECRETVALUE\", \"salt\": \"SECRETVALUE\"}",
      "{\"access\": \"SECRETVALUE\", \"key\": \"SECRETVALUE\"}",
      "{\"session_id\": \"SEC\\\"RETVALUE\"}",  // an escaped quote inside the value
      "<salt>SECRETVALUE</salt>",
  };
  for (const auto& reply : replies) {
    std::string line = redact(debugQuoted("Decoding failed: " + reply));
    EXPECT_EQ(line.find("SECRETVALUE"), std::string::npos) << line;
    EXPECT_EQ(line.find("RETVALUE"), std::string::npos) << line;
  }
  // The text around the secret stays, so the line still says what went wrong.
  EXPECT_EQ(redact(debugQuoted("bad: {\"token\": \"abc\", \"page\": 2}")),
            "\"bad: {\\\"token\\\": \\\"<redacted>\\\", \\\"page\\\": 2}\"");
}

TEST(Redact, KeepsTheErrorOfALineThatOnlyNamesAKeychainItem) {
  const std::string line =
      "Keychain save error for Tavek.WebsharePassword: The name org.freedesktop.secrets was not provided";
  EXPECT_EQ(redact(line), line);
  EXPECT_EQ(redact(debugQuoted(line)), debugQuoted(line));
  // A value given for the same name is still hidden.
  EXPECT_EQ(redact("Tavek.WebsharePassword=pw"), "Tavek.WebsharePassword=<redacted>");
  EXPECT_EQ(redact("{\"Tavek.WebsharePassword\": \"pw\"}"), "{\"Tavek.WebsharePassword\": \"<redacted>\"}");
  // A dotted key whose last segment is a secret's own name holds the secret itself.
  for (const char* key : {"user.password", "oauth.access_token", "a.b.refresh-token", "cfg.apiKey", "Tavek.wst"}) {
    EXPECT_EQ(redact(std::string("bad config: ") + key + ": s3cr3t tail"),
              std::string("bad config: ") + key + ": <redacted> tail")
        << key;
  }
}

TEST(DebugQuoted, EscapesLikeADebugDescription) {
  EXPECT_EQ(debugQuoted("abc"), "\"abc\"");
  EXPECT_EQ(debugQuoted("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
  EXPECT_EQ(debugQuoted(std::string("\x01\0", 2)), "\"\\u{1}\\0\"");
  EXPECT_EQ(debugQuoted("Ťažký"), "\"Ťažký\"");
}

TEST(LogLine, WritesOneRedactedLine) {
  ::testing::internal::CaptureStdout();
  logLine("token=abc\nsecond line");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "token=<redacted> second line\n");
}

}  // namespace
}  // namespace tavek::platform
