/*
 * Follows a failure through two layers: a status code or cause becomes a TMDbAPIError, and
 * fromError reduces that to a TMDbError with a text for the viewer. Many API errors share the kind
 * unknown, yet a server status is kept so that the text can name it. The tests also fix what
 * equality compares, and they switch the interface language, which is shared state that has to be
 * set before an error is made.
 */
#include "tmdb/models/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/coding.hpp"
#include "platform/localization.hpp"

namespace tavek::tmdb {
namespace {

using APIKind = TMDbAPIError::Kind;
using Kind = TMDbError::Kind;

TEST(TMDbAPIError, StatusTable) {
  // For a listed code the message is kept with the error, and isStatus() tells it apart from
  // failures that have no HTTP status behind them.
  const std::pair<std::int64_t, APIKind> listed[] = {
      {400, APIKind::badRequest},        {401, APIKind::unauthorised},
      {403, APIKind::forbidden},         {404, APIKind::notFound},
      {405, APIKind::methodNotAllowed},  {406, APIKind::notAcceptable},
      {422, APIKind::unprocessableContent}, {429, APIKind::tooManyRequests},
      {500, APIKind::internalServerError}, {501, APIKind::notImplemented},
      {502, APIKind::badGateway},        {503, APIKind::serviceUnavailable},
      {504, APIKind::gatewayTimeout},
  };
  for (auto [code, kind] : listed) {
    auto error = TMDbAPIError::forStatusCode(code, "message");
    EXPECT_EQ(error.kind(), kind) << code;
    EXPECT_TRUE(error.isStatus());
    EXPECT_EQ(error.message(), "message") << code;
  }
  // Unlisted codes include successes, redirects and neighbours of listed ones such as 402 and 505,
  // which shows that codes are matched singly and not by range. The message is dropped for them.
  for (std::int64_t code : {-1, 0, 200, 204, 302, 402, 418, 499, 505, 599}) {
    auto error = TMDbAPIError::forStatusCode(code, "message");
    EXPECT_EQ(error.kind(), APIKind::unknown) << code;
    EXPECT_FALSE(error.message()) << code;
  }
  // status() accepts only kinds that stand for an HTTP status, so asking it for decode is a
  // caller's mistake and throws instead of yielding a mixed-up error.
  EXPECT_THROW(TMDbAPIError::status(APIKind::decode, std::nullopt), std::invalid_argument);
}

TEST(TMDbError, MappingFromEveryAPIErrorCase) {
  auto cause = std::make_exception_ptr(std::runtime_error("connection refused"));
  struct Case {
    TMDbAPIError from;
    TMDbError to;
  };
  // Only 401 carries its message across; 404 becomes a plain notFound() without the server's
  // words. An invalid address and failures to encode or decode have no kind of their own here and
  // end as unknown.
  const Case cases[] = {
      {TMDbAPIError::forStatusCode(401, "Invalid API key: You must be granted a valid key."),
       TMDbError::unauthorised("Invalid API key: You must be granted a valid key.")},
      {TMDbAPIError::forStatusCode(401, std::nullopt), TMDbError::unauthorised()},
      {TMDbAPIError::forStatusCode(404, "The resource you requested could not be found."), TMDbError::notFound()},
      {TMDbAPIError::network(cause), TMDbError::network(cause)},
      {TMDbAPIError::invalidURL("/movie/ 1"), TMDbError::unknown()},
      {TMDbAPIError::encode(cause), TMDbError::unknown()},
      {TMDbAPIError::decode(std::make_exception_ptr(
           platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "the key is missing"))),
       TMDbError::unknown()},
      {TMDbAPIError::unknown(), TMDbError::unknown()},
      {TMDbAPIError::forStatusCode(418, "teapot"), TMDbError::unknown()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMDbError::fromError(c.from), c.to) << c.from.what();
    // An error can arrive as an object or inside an exception_ptr, and both routes must map it
    // alike. The pointer form holds a copy of the API error with its full type.
    EXPECT_EQ(TMDbError::fromError(std::make_exception_ptr(c.from)), c.to) << c.from.what();
  }
  // These codes have kinds of their own at the API level but share one here. Only the kind is
  // compared, since such errors can also carry a status, as the 502 checked further down does.
  for (int code : {400, 403, 405, 406, 422, 429, 500, 501, 502, 503, 504}) {
    EXPECT_EQ(TMDbError::fromError(TMDbAPIError::forStatusCode(code, "m")).kind(), Kind::unknown) << code;
  }
  // The carried message stays out of the readable text.
  auto refused = TMDbError::fromError(TMDbAPIError::forStatusCode(401, "secret-looking text"));
  EXPECT_STREQ(refused.what(), "Unauthorised");
  // The server's message remains available through message(), for code that asks for it on
  // purpose.
  EXPECT_EQ(refused.message(), "secret-looking text");
}

TEST(TMDbError, AnythingElseIsUnknown) {
  EXPECT_EQ(TMDbError::fromError(std::runtime_error("x")), TMDbError::unknown());
  // A TMDbError is not passed through: even notFound comes out as unknown, so mapping an error
  // twice loses its kind.
  EXPECT_EQ(TMDbError::fromError(TMDbError::notFound()), TMDbError::unknown());
  // The thrown value is an int, which no handler for std::exception catches, so the mapping must
  // also cope with exceptions of foreign types.
  EXPECT_EQ(TMDbError::fromError(std::make_exception_ptr(42)), TMDbError::unknown());
  // A null exception_ptr must not be rethrown, because std::rethrow_exception requires a non-null
  // one. It maps to unknown as well.
  EXPECT_EQ(TMDbError::fromError(std::exception_ptr()), TMDbError::unknown());
}

TEST(TMDbError, EqualityAndTexts) {
  auto first = std::make_exception_ptr(std::runtime_error("timeout"));
  auto second = std::make_exception_ptr(std::logic_error("refused"));
  auto a = TMDbError::network(first);
  auto b = TMDbError::network(second);
  // Two network errors are equal whatever caused them. The cause is still stored, which is why it
  // is compared separately through cause().
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.cause(), first);
  EXPECT_EQ(b.cause(), second);

  EXPECT_EQ(TMDbError::unauthorised(), TMDbError::unauthorised());
  // For unauthorised the message is part of the value, so a missing message, "m" and "n" give
  // three different errors.
  EXPECT_NE(TMDbError::unauthorised(), TMDbError::unauthorised("m"));
  EXPECT_NE(TMDbError::unauthorised("m"), TMDbError::unauthorised("n"));
  EXPECT_NE(TMDbError::notFound(), TMDbError::unknown());

}

// What a viewer reads: what happened and what to do, in the interface language as the error was
// made; never "Unknown" or "Network error", which say neither.
TEST(TMDbError, TextsSayWhatHappenedInTheViewersLanguage) {
  struct Case {
    TMDbError error;
    const char* en;
    const char* sk;
    const char* cs;
  };
  // A lambda builds the rows anew for each language, because the text is fixed when the error is
  // made. A list built once would keep the language of its creation through the whole loop. The
  // rows for 500 and 503 name the status and advise waiting, while 422, a decoding failure and a
  // bare unknown share a text without a number.
  const auto cases = [] {
    return std::vector<Case>{
        {TMDbError::unauthorised("m"), "Unauthorised", "Neautorizované", "Neautorizováno"},
        {TMDbError::notFound(), "Not found", "Nenájdené", "Nenalezeno"},
        {TMDbError::network(nullptr), "No connection to TMDb.", "Žiadne spojenie so službou TMDb.",
         "Žádné spojení se službou TMDb."},
        {TMDbError::fromError(TMDbAPIError::forStatusCode(500, "m")), "The server had a problem (500). Try again later.",
         "Server mal problém (500). Skúste to neskôr.", "Server měl problém (500). Zkuste to později."},
        {TMDbError::fromError(TMDbAPIError::forStatusCode(503, std::nullopt)),
         "The server had a problem (503). Try again later.", "Server mal problém (503). Skúste to neskôr.",
         "Server měl problém (503). Zkuste to později."},
        {TMDbError::fromError(TMDbAPIError::forStatusCode(422, "m")), "TMDb's answer could not be used.",
         "Odpoveď služby TMDb sa nedala použiť.", "Odpověď služby TMDb nešlo použít."},
        {TMDbError::fromError(TMDbAPIError::decode(nullptr)), "TMDb's answer could not be used.",
         "Odpoveď služby TMDb sa nedala použiť.", "Odpověď služby TMDb nešlo použít."},
        {TMDbError::unknown(), "TMDb's answer could not be used.", "Odpoveď služby TMDb sa nedala použiť.",
         "Odpověď služby TMDb nešlo použít."},
    };
  };
  for (const char* language : {"en", "sk", "cs"}) {
    platform::setUiLanguage(language);
    for (const auto& c : cases()) {
      // Comparing with std::string compares the letters; two const char pointers would be compared
      // by address.
      const std::string expected = language == std::string("en") ? c.en : language == std::string("sk") ? c.sk : c.cs;
      EXPECT_EQ(c.error.what(), expected) << language;
      // The console is English whatever the viewer reads.
      EXPECT_EQ(c.error.consoleText().str(), "tmdb: " + std::string(c.en)) << language;
    }
  }
  // The language setting outlives the loop, so it is moved away from "cs" here and does not carry
  // over into later tests.
  platform::setUiLanguage("");
  // The status survives the mapping although the kind is just unknown, which is what lets the text
  // name a server problem. An error made directly as unknown() has none.
  EXPECT_EQ(TMDbError::fromError(TMDbAPIError::forStatusCode(502, std::nullopt)).status(), 502);
  EXPECT_EQ(TMDbError::unknown().status(), std::nullopt);
}

}  // namespace
}  // namespace tavek::tmdb
