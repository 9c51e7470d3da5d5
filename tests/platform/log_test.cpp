#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/raw_console_line.hpp"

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

// A line that only names a key says why its keeping failed; a value given for the key is hidden
// in every form, whatever the key's name.
TEST(Redact, TheNameOfAKeyIsNotItsValue) {
  const RedactCase cases[] = {
      {"Keychain save error for Tavek.TMDbClient.apiKey: The name org.freedesktop.secrets was not provided",
       "Keychain save error for Tavek.TMDbClient.apiKey: The name org.freedesktop.secrets was not provided"},
      {"Keychain delete error for Tavek.wst: unexpectedStatus(-25291)",
       "Keychain delete error for Tavek.wst: unexpectedStatus(-25291)"},
      {debugQuoted("Keychain save error for Tavek.FastShareService.password: invalidItemFormat"),
       debugQuoted("Keychain save error for Tavek.FastShareService.password: invalidItemFormat")},
      {"apiKey: S3CRET", "apiKey: <redacted>"},
      {"\"apiKey\":\"S3CRET\"", "\"apiKey\":\"<redacted>\""},
      {"apiKey=S3CRET", "apiKey=<redacted>"},
      {"Tavek.TMDbClient.apiKey: S3CRET", "Tavek.TMDbClient.apiKey: <redacted>"},
      {"Tavek.TMDbClient.apiKey=S3CRET", "Tavek.TMDbClient.apiKey=<redacted>"},
      {"{\"Tavek.TMDbClient.apiKey\": \"S3CRET\"}", "{\"Tavek.TMDbClient.apiKey\": \"<redacted>\"}"},
      {"a value for Tavek.TMDbClient.apiKey=S3CRET", "a value for Tavek.TMDbClient.apiKey=<redacted>"},
      {"before: apiKey: S3CRET", "before: apiKey: <redacted>"},
      {"information for apiKey: S3CRET", "information for apiKey: <redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input), c.expected) << c.input;
}

// "… for <dotted.name>: <text>" shows the text only in the keychain's own wording, where the name is
// an item's and the text is why its keeping failed; there a secret in the reason is hidden all the
// same. Everywhere else the text after a secret's name is its value.
TEST(Redact, OnlyTheKeychainsOwnWordingShowsTheTextAfterAnItemsName) {
  const RedactCase cases[] = {
      {"error for user.password: hunter2", "error for user.password: <redacted>"},
      {"value for auth.token: S3CRET", "value for auth.token: <redacted>"},
      {"invalid value for oauth.access_token: S3CRET", "invalid value for oauth.access_token: <redacted>"},
      {"Request failed for api.key: S3CRET", "Request failed for api.key: <redacted>"},
      {"for x.password: S3CRET", "for x.password: <redacted>"},
      {"For cfg.apiKey: S3CRET", "For cfg.apiKey: <redacted>"},
      {"save error for a.b.refresh-token: S3CRET", "save error for a.b.refresh-token: <redacted>"},
      {"Keychain load error for Tavek.wst: S3CRET", "Keychain load error for Tavek.wst: <redacted>"},
      {"keychain save error for Tavek.TMDbClient.apiKey: S3CRET",
       "keychain save error for Tavek.TMDbClient.apiKey: <redacted>"},
      {"MyKeychain save error for Tavek.wst: S3CRET", "MyKeychain save error for Tavek.wst: <redacted>"},
      {debugQuoted("decode error for trakt.refresh_token: S3CRET"),
       debugQuoted("decode error for trakt.refresh_token: <redacted>")},
      // The keychain's own lines: the reason reads whole, a secret inside it is hidden.
      {"Keychain save error for Tavek.TMDbClient.apiKey: The name org.freedesktop.secrets was not provided",
       "Keychain save error for Tavek.TMDbClient.apiKey: The name org.freedesktop.secrets was not provided"},
      {"Keychain delete error for Tavek.wst: token=S3CRET", "Keychain delete error for Tavek.wst: token=<redacted>"},
      {debugQuoted("Keychain save error for Tavek.FastShareService.password: sent Bearer S3CRET"),
       debugQuoted("Keychain save error for Tavek.FastShareService.password: sent Bearer <redacted>")},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input), c.expected) << c.input;
}

// Forms that a secret takes in replies, headers, XML, JSON, escaped and percent-encoded text, and
// with characters that the console shows as blanks: the printed line hides the value, and keeps
// what says where it was.
TEST(Redact, HidesTheValueInEveryForm) {
  const RedactCase cases[] = {
      {"<token>S3CRET</TOKEN> ok", "<token><redacted></TOKEN> ok"},
      {"<Password>S3CRET</password>", "<Password><redacted></password>"},
      {"<token >S3CRET</token >", "<token ><redacted></token >"},
      {"<token>S3CRET\nnext line", "<token><redacted>\nnext line"},
      {"<salt>S3CRET<br/>", "<salt><redacted><br/>"},
      {"{\"password\": [\"S3CRET\"]}", "{\"password\": [<redacted>]}"},
      {"{\"tokens\":[\"a\", [\"S3CRET\"], \"b]\"], \"page\": 2}", "{\"tokens\":[<redacted>], \"page\": 2}"},
      {"{\"password\": []}", "{\"password\": []}"},
      {"sent Bearer\u00A0S3CRET now", "sent Bearer\u00A0<redacted> now"},
      {"password\x01=S3CRET", "password\x01=<redacted>"},
      {"token\u202E=S3CRET", "token\u202E=<redacted>"},
      {"\"token\"\u0085: \"S3CRET\"", "\"token\"\u0085: \"<redacted>\""},
      {"loginChecksumSalt: S3CRET", "loginChecksumSalt: <redacted>"},
      {"extra.loginChecksumSalt: S3CRET", "extra.loginChecksumSalt: <redacted>"},
      {"login_salt=S3CRET", "login_salt=<redacted>"},
      {"redirect=%2Fcb%3Fapi_key%3DS3CRET%26lang%3Den", "redirect=%2Fcb%3Fapi_key%3D<redacted>%26lang%3Den"},
      {"body token%3dS3CRET", "body token%3d<redacted>"},
      {"next%3Fwst%3DS3CRET", "next%3Fwst%3D<redacted>"},
      // Encoded twice, as in an address inside a query: the value ends where "&" would.
      {"next%253Fwst%253DS3CRET%2526x%253D1 token%253DS3CRET%26x", "next%253Fwst%253D<redacted>%2526x%253D1 token%253D<redacted>"},
      {"%25Bearer=S3CRET %2526password=S3CRET", "%25Bearer=<redacted> %2526password=<redacted>"},
      // A bracketed name, as a form writes a field of an object.
      {"user[password]=S3CRET&x=1 q%5Bwst%5D%3DS3CRET [token]: S3CRET", "user[password]=<redacted>&x=1 q%5Bwst%5D%3D<redacted> [token]: <redacted>"},
      {"%26wst=S3CRET %Bearer=S3CRET", "%26wst=<redacted> %Bearer=<redacted>"},  // "Be" is no escape here
      // Names that only look like these stay as they are.
      {"basalt salted=1 <tokens> <token>\n<b>", "basalt salted=1 <tokens> <token>\n<b>"},
      {"100%3D1 %20and%3Dnot", "100%3D1 %20and%3Dnot"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input), c.expected) << debugQuoted(c.input);
}

// What one console line prints for `line`.
std::string printed(const std::string& line) {
  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine(line);
  return ::testing::internal::GetCapturedStdout();
}

// Whether any eight characters of `secret` in a row show in `text`.
bool showsAPart(const std::string& text, const std::string& secret) {
  for (std::size_t at = 0; at + 8 <= secret.size(); ++at)
    if (text.find(secret.substr(at, 8)) != std::string::npos) return true;
  return false;
}

// The forms a secret takes on a console line; {S} marks where the secret goes.
const std::vector<std::string>& secretForms() {
  static const std::vector<std::string> forms = {
      // Forms hidden before.
      "GET https://api.example/3/movie/5?api_key={S}&language=en",
      "https://apiuser:{S}@h.example/path",
      "POST /api/login/ username_or_email=joe&password={S}&keep_logged_in=1",
      "{\"access_token\":\"{S}\",\"refresh_token\": \"{S}\", \"expires_in\": 7776000}",
      "{\"session_id\": {S}, \"ok\": true}",
      "Authorization: Bearer {S}\nAccept: */*",
      "sent Bearer {S} to the server",
      "Cookie: PHPSESSID={S}; other=2",
      "<response><token>{S}</token></response>",
      "wst={S}; device_code: {S} client_secret={S}",
      "Tavek.WebSharePassword={S}",
      "apiKey: '{S}'",
      "Successfully logged into Webshare with session ID: {S}",
      "X-Api-Key: {S}",
      "authorization=Bearer {S}",
      "Tavek.TMDbClient.apiKey: {S}",
      debugQuoted("Decoding failed: {\"token\": \"{S}\", \"page\": 2}"),
      "bad config: user.password: {S} tail",
      // The item's name in another wording than the keychain's.
      "error for user.password: {S}",
      "value for auth.token: {S}",
      "invalid value for oauth.access_token: {S}",
      "Request failed for api.key: {S}",
      "for x.password: {S}",
      "Keychain load error for Tavek.wst: {S}",
      "Keychain save error for Tavek.TMDbClient.apiKey: password={S}",
      // Tags, arrays, blanks and controls, salts, percent-encoding.
      "<token>{S}</TOKEN>",
      "<token >{S}</token>",
      "<token>{S}",
      "{\"password\": [\"{S}\"]}",
      "{\"password\": [\"{S}\", \"{S}\"]}",
      "Bearer\u00A0{S}",
      "password\x01={S}",
      "password\x1b={S}",
      "password\u0085={S}",
      "password\u202E={S}",
      "password\u2066={S}",
      "password\u200F={S}",
      // Zero-width characters, which the console prints as nothing at all.
      "password\u200B={S}",
      "Bearer\u200B{S}",
      "api_key\uFEFF: {S}",
      "token\u2060\u200D= {S}",
      "\"password\"\x07: \"{S}\"",
      "loginChecksumSalt: {S}",
      "api_key%3D{S}",
      "token%3D{S}",
      "redirect%3D%2Fcb%3Fwst%3D{S}%26x%3D1",
      "password%253D{S}",
      "user[password]={S}&x=1",
      "data[api_key]={S}",
      "params%5Btoken%5D%3D{S}",
      "redirect%253D%252Fcb%253Fwst%253D{S}%2526x%253D1",
      "https://h.example/cb?next=%2Fx%3Faccess_token%253D{S}",
      // A dotted name whose whole names a secret, though its last part alone does not.
      "bad key for session.id: {S}",
      "bad key for auth.token: {S}",
      "bad key for api.key: {S}",
      "bad key for user.session.id: {S} tail",
      "bad key for Session.ID: {S}",
      // A server's error reply that names a proxy with its password.
      "{\"error\":\"bad request\",\"proxy\":\"http://apiuser:{S}@proxy.example:3128\"}",
  };
  return forms;
}

// A random secret of the characters that a token, a key or a password in an address may hold.
std::string randomSecret(std::mt19937& random, std::size_t shortest, std::size_t longest) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::string secret(std::uniform_int_distribution<std::size_t>(shortest, longest)(random), ' ');
  for (char& c : secret) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
  return secret;
}

std::string withSecret(std::string form, const std::string& secret) {
  for (auto at = form.find("{S}"); at != std::string::npos; at = form.find("{S}", at + secret.size()))
    form.replace(at, 3, secret);
  return form;
}

// For every form, random secrets never show, not even in part, on the console.
TEST(LogLine, NoRandomSecretShowsInAnyForm) {
  std::mt19937 random(20261215);
  for (const auto& form : secretForms()) {
    for (int round = 0; round < 40; ++round) {
      const std::string secret = randomSecret(random, 12, 60);
      const std::string line = withSecret(form, secret);
      const std::string out = printed(line);
      EXPECT_FALSE(showsAPart(out, secret))
          << debugQuoted(form) << ": " << debugQuoted(line) << " -> " << debugQuoted(out);
    }
  }
}

// A text that a line quotes in part (a reply body) is redacted whole and cut after: cut at any
// place, before the secret, inside it or inside what marks it as one, no part of it shows.
TEST(LogLine, NoRandomSecretShowsAcrossAnyCut) {
  std::mt19937 random(20261216);
  for (const auto& form : secretForms()) {
    for (int round = 0; round < 3; ++round) {
      const std::string secret = randomSecret(random, 12, 30);
      const std::string line = withSecret(form, secret);
      for (std::size_t limit = 0; limit <= line.size(); ++limit) {
        const std::string out = printed("Response body: " + cutForLog(line, limit));
        ASSERT_FALSE(showsAPart(out, secret))
            << debugQuoted(form) << " cut at " << limit << ": " << debugQuoted(line) << " -> " << debugQuoted(out);
      }
    }
  }
}

// Many opening tags and no closing one: each opening tag once looked for its closing tag through
// the rest of the text, and such a text took minutes.
TEST(Redact, ManyOpeningTagsWithoutClosingOnes) {
  std::string same;
  for (int i = 0; i < 150'000; ++i) same += "<token>";
  EXPECT_EQ(redact(same), same);
  std::string distinct;  // a key of its own for each
  for (int i = 0; i < 100'000; ++i) distinct += "<secret-" + std::to_string(i) + ">";
  EXPECT_EQ(redact(distinct), distinct);
  // A closing tag at the end closes the first opening tag of its key: all between is the value.
  EXPECT_EQ(redact("<secret-0>" + same + "</token>"), "<secret-0><token><redacted></token>");
  EXPECT_EQ(redact(distinct + "v</secret-99999>tail"),
            distinct.substr(0, distinct.rfind('<')) + "<secret-99999><redacted></secret-99999>tail");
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

// Whatever steers a terminal, C1 controls and the bidirectional overrides as much as C0 ones,
// shows as a blank; letters of any script, and bytes that are no UTF-8, stay.
TEST(LogLine, EveryCharacterThatSteersTheTerminalIsABlank) {
  const RedactCase cases[] = {
      {"a\x1b[31mb\rc\x7f", "a [31mb c "},
      {"a\u0085b\u009b31mc\u0080", "a b 31mc "},                        // NEL, CSI, the first C1
      {"file \u202Egpj.exe\u202C done", "file  gpj.exe  done"},          // right-to-left override
      {"\u202A\u202B\u202D\u2066\u2067\u2068\u2069|", "       |"},
      {"a\x9b" "31m b\x85", "a 31m b "},                                 // stray C1 bytes
      {"Ťažký \u00A0\u2010\u2069\u206A \U0001F600", "Ťažký \u00A0\u2010 \u206A \U0001F600"},
      {"\xc3(\xff\xe2\xa0", "\xc3(\xff\xe2\xa0"},                         // no UTF-8: kept as it was
      {"a\u200Eb\u200Fc\u061Cd\u2028e\u2029f", "a b c d e f"},          // marks and separators
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    test::writeRawConsoleLine(c.input);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected + "\n") << debugQuoted(c.input);
  }
}

// A line carries a bounded part of any text, cut at a character's edge. Only the start of a long
// text is read: a tag not closed there may be closed further on, so all after it is hidden.
TEST(LogLine, CarriesABoundedPartOfALongText) {
  const std::string letters(20'000, 'x');
  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine("reply: " + letters);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "reply: " + letters.substr(0, 8192 - 7) + "\u2026\n");

  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine("reply: " + std::string(8191 - 7, 'x') + "\u017D\u017D");  // the cut falls inside the first Ž
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "reply: " + std::string(8191 - 7, 'x') + "\u2026\n");

  std::string tags;
  for (int i = 0; i < 150'000; ++i) tags += "<token>";
  for (const std::string& line : {"baseUrl " + tags + "S3CRET</token>", "baseUrl " + tags}) {
    ::testing::internal::CaptureStdout();
    test::writeRawConsoleLine(line);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "baseUrl <token><redacted>\u2026\n");
  }
  // Blanks before its ">" are hidden too: where no tag closes, "Bearer >…" is a credential.
  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine("reply: <Bearer ><b>S3CRET " + letters);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reply: <Bearer<redacted>\u2026\n");
  // A tag closed within what is read is read as in a short text.
  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine("reply: <token>S3CRET</token> " + letters);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "reply: <token><redacted></token> " + letters.substr(0, 8192 - 33) + "\u2026\n");
}

// A line far longer than what is printed: a secret across the cut, or across the end of what is
// read (where values hidden before it leave the line short enough to print up to there), never
// shows, in any form and at any place.
TEST(LogLine, NoRandomSecretShowsAcrossTheCutOfALongLine) {
  std::mt19937 random(20261217);
  const std::size_t printedBytes = 8192;
  const std::size_t readBytes = printedBytes + kRedactionReadsPastTheCut;
  const std::string rest = " and more" + std::string(kRedactionReadsPastTheCut, ' ');
  for (const auto& form : secretForms()) {
    const std::string secret = randomSecret(random, 12, 30);
    const std::string line = withSecret(form, secret);
    for (std::size_t into = 0; into <= line.size(); ++into) {
      const std::string acrossTheCut = "reply: " + std::string(printedBytes - 7 - into, ' ') + line + rest;
      std::string out = printed(acrossTheCut);
      ASSERT_FALSE(showsAPart(out, secret)) << debugQuoted(form) << " cut " << into << " bytes in -> " << debugQuoted(out);
      const std::string acrossTheEnd = "token=" + std::string(readBytes - 7 - into, 'v') + " " + line + rest;
      out = printed(acrossTheEnd);
      ASSERT_FALSE(showsAPart(out, secret)) << debugQuoted(form) << " read " << into << " bytes in -> " << debugQuoted(out);
      ASSERT_LT(out.size(), 8192u);
    }
  }
}

// A line of megabytes in one run of name characters: a key of that length is read from its end
// (the names of secrets are short), and the line is cut before it is read.
TEST(Redact, ALongRunReadsAsOneKey) {
  std::string dotted;
  while (dotted.size() < (std::size_t{4} << 20)) dotted += "ab.c-d_e";
  EXPECT_EQ(redact(dotted), dotted);
  EXPECT_EQ(redact(dotted + ".password: S3CRET"), dotted + ".password: <redacted>");
  EXPECT_EQ(redact(dotted + ".session.id: S3CRET"), dotted + ".session.id: <redacted>");
  EXPECT_EQ(redact("bad key for " + dotted + "x.session.id: S3CRET"),
            "bad key for " + dotted + "x.session.id: <redacted>");
  ::testing::internal::CaptureStdout();
  test::writeRawConsoleLine(dotted + ".password: S3CRET");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), dotted.substr(0, 8192) + "\u2026\n");
}

}  // namespace
}  // namespace tavek::platform
