#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"

using namespace tavek::platform;

namespace {

// Whether a value can be a part of a console line.
template <class T>
concept Loggable = requires(const T& value) { logLine(value); };
template <class T>
concept Traceable = requires(const T& value) { logDebug("x", value); };

// A line cannot be made of a string whose origin its type does not say: such a call does not build.
static_assert(!Loggable<std::string>);
static_assert(!Loggable<std::string_view>);
static_assert(!Loggable<const char*>);
static_assert(!Loggable<char*>);
static_assert(!Traceable<std::string>);
static_assert(!Loggable<bool>);
static_assert(!Loggable<char>);
// What it can be made of.
static_assert(Loggable<int> && Loggable<std::size_t> && Loggable<long long>);
static_assert(Loggable<console::Service> && Loggable<console::Setting> && Loggable<console::Address>);
static_assert(Loggable<console::Host> && Loggable<console::Reply> && Loggable<console::ReplyText>);
static_assert(Loggable<console::Place> && Loggable<console::Redirect> && Loggable<console::File>);
static_assert(Loggable<console::Error> && Loggable<console::Text> && Loggable<console::Words>);
// Nor can a console text or an error be made of one.
static_assert(!std::is_constructible_v<console::Text, std::string>);
static_assert(!std::is_constructible_v<console::Words, std::string>);
static_assert(!std::is_constructible_v<console::Words, const char*>);
static_assert(!std::is_constructible_v<DecodingError, DecodingError::Kind, std::string>);
static_assert(!std::is_constructible_v<Failure, std::string>);
static_assert(!std::is_constructible_v<LocalizedError, std::string>);

std::string captured(const console::Text& text) {
  ::testing::internal::CaptureStdout();
  logLine(text);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// Each kind prints by its type alone: what a user acts on, never what a server or a setting hides.
TEST(Console, EachKindPrintsByItsTypeAlone) {
  // The hosts a line may print are those the configuration names.
  struct Restore {
    ~Restore() { Config::setShared(Config::defaults()); }
  } restore;
  Config config = Config::defaults();
  ServiceConfig sosacAddresses;
  sosacAddresses.baseUrl = "https://example.org/T0KEN";
  sosacAddresses.mirrors = {"http://127.0.0.1:1/sosac"};
  sosacAddresses.allowPlainHttp = true;
  config.setService("sosac", sosacAddresses);
  Config::setShared(config);
  const console::Service sosac("sosac");
  HttpResponse reply;
  reply.status = 404;
  reply.body = "GET /hs/T0KEN session S3SSION";
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  console::Place place;
  place.prependIndex(2);
  place.prependKey("GET /hs/T0KEN/video", 1);
  place.prependField("conversions");
  struct Case {
    const char* name;
    console::Text text;
    std::string printed;
  } cases[] = {
      {"a service by its config.json name", console::Text(sosac), "sosac"},
      {"a runtime name Tavek knows, in any case", console::Text(console::Service::named("SosacPlayer")), "sosacPlayer"},
      {"a runtime name Tavek does not know", console::Text(console::Service::named("T0KEN")), "a service"},
      {"a top-level setting", console::Text(console::Setting("caFile")), "caFile"},
      {"a configured address: its setting and scheme and host",
       console::Text(console::Address(console::Setting(sosac, "mirrors", 0), "http://u:S3CRET@127.0.0.1:8080/sosac/T0KEN/settings?k=v")),
       "services.sosac.mirrors[0] (http://127.0.0.1)"},
      {"another setting on the same host stays apart",
       console::Text(console::Address(console::Setting(sosac, "baseUrl"), "http://127.0.0.1:9090/T0KEN")),
       "services.sosac.baseUrl (http://127.0.0.1)"},
      {"an address with no host", console::Text(console::Address(console::Setting(sosac, "baseUrl"), "T0KEN")),
       "services.sosac.baseUrl (no host)"},
      {"an address on a configured host", console::Text(console::Host("HTTPS://Example.ORG:443/T0KEN")), "https://example.org"},
      {"an address on a host the configuration does not name",
       console::Text(console::Host("https://p4ssw0rd.example.net/x")), "another host"},
      {"a configured host on a port a server chose", console::Text(console::Host("https://example.org:4443/x")),
       "another host"},
      {"a configured host and port", console::Text(console::Authority("http://127.0.0.1:1/x")), "127.0.0.1:1"},
      {"another host and port", console::Text(console::Authority("http://p4ssw0rd.localhost:1/x")), "another host"},
      {"a reply by its facts", console::Text(console::Reply(reply)), "status 404, 29 bytes, text/html"},
      {"a text from a reply by its size", console::Text(console::ReplyText("S3SSION")), "a text of 7 bytes"},
      {"a place with a map's key by its ordinal and size", console::Text(place),
       "conversions[key 1: a key of 19 bytes][2]"},
      {"a redirect by its status and where it points",
       console::Text(console::Redirect(301, "http://u:p@127.0.0.1:1/v2/hs/T0KEN/video")), "a 301 to http://127.0.0.1"},
      {"a redirect to a host the configuration does not name",
       console::Text(console::Redirect(302, "https://p4ssw0rd.localhost:1/x")), "a 302 to another host"},
      {"a request path below its base, never a query",
       console::Text(console::RequestPath("/video/101?k=T0KEN", "/video/{}")), "/video/[a segment of 3 bytes]"},
      {"a count and fixed words", console::Text("left out ", 3, " links"), "left out 3 links"},
      {"a choice of fixed words", console::Text(true ? console::Words("yes") : console::Words("no")), "yes"},
      {"an error of Tavek's own", console::Text(console::Error(Failure(console::Text("The ", sosac, " service is off")))),
       "The sosac service is off"},
      {"another's error, by its size", console::Text(console::Error(std::runtime_error("T0KEN"))),
       "an error of another kind (a text of 5 bytes)"},
      {"the transport's error by its reason",
       console::Text(console::Error(HttpError(HttpError::Reason::timeout, "T0KEN"))), "The server did not answer in time."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.printed) << c.name;
    EXPECT_EQ(captured(c.text), c.printed + "\n") << c.name;
  }
}

// A request's path prints its endpoint's words where the endpoint writes them, and every other
// segment by its size, whatever its characters: a reply's hash of letters alone reads like a word.
TEST(Console, ARequestPathPrintsItsEndpointsWordsAndEveryOtherSegmentByItsSize) {
  const struct {
    const char* name;
    console::RequestPath path;
    const char* printed;
  } cases[] = {
      {"a hash of letters only", console::RequestPath("/video/101/HqMarkerTsAbc", "/video/{}/{}"),
       "/video/[a segment of 3 bytes]/[a segment of 13 bytes]"},
      {"a hash of digits only", console::RequestPath("/video/101/90817263545", "/video/{}/{}"),
       "/video/[a segment of 3 bytes]/[a segment of 11 bytes]"},
      {"a hash of letters and digits", console::RequestPath("/video/101/Hq7MarkerTs2", "/video/{}/{}"),
       "/video/[a segment of 3 bytes]/[a segment of 12 bytes]"},
      {"a value that spells one of the endpoint's words, where the endpoint has a value",
       console::RequestPath("/video/video/search", "/video/{}/{}"), "/video/[a segment of 5 bytes]/[a segment of 6 bytes]"},
      {"an endpoint's words, version and file", console::RequestPath("/v1/stats/top-titles/api_kodi.php/", "/v1/stats/top-titles/api_kodi.php/"),
       "/v1/stats/top-titles/api_kodi.php/"},
      {"a word where the endpoint writes another", console::RequestPath("/search/M4RKER", "/search/movie"),
       "/search/[a segment of 6 bytes]"},
      {"segments past the endpoint's", console::RequestPath("/search/movie/M4RKER", "/search"),
       "/search/[a segment of 5 bytes]/[a segment of 6 bytes]"},
      {"no endpoint: every segment by its size", console::RequestPath("/search/M4RKER"),
       "/[a segment of 6 bytes]/[a segment of 6 bytes]"},
      {"the base itself", console::RequestPath("", "/"), "/"},
      {"never a query or fragment", console::RequestPath("/search?query=M4RKER#M4RKER", "/search"), "/search"},
  };
  for (const auto& c : cases) EXPECT_EQ(console::Text(c.path), c.printed) << c.name;
}

// A map's keys are the reply's: two keys of one size at different places print apart.
TEST(Console, TwoKeysOfOneSizeAtDifferentPlacesPrintApart) {
  const auto failureAt = [](const char* json) {
    try {
      decodeText<std::map<std::string, std::string>>(json);
    } catch (const DecodingError& error) {
      return std::string(error.what());
    }
    return std::string("decoded");
  };
  const std::string first = failureAt(R"({"aa": 1, "bb": "x"})");
  const std::string second = failureAt(R"({"aa": "x", "bb": 1})");
  EXPECT_EQ(first, "type mismatch at [key 0: a key of 2 bytes]: expected a string, found number");
  EXPECT_EQ(second, "type mismatch at [key 1: a key of 2 bytes]: expected a string, found number");
}

// A catalogue entry's English, its placeholders filled by parts.
TEST(Console, ACatalogueEntryTakesPartsForItsPlaceholders) {
  EXPECT_EQ(console::english("%@ is not configured", console::Service("kra")), "kra is not configured");
  EXPECT_EQ(console::english("%1$@ and %2$@", 1, 2), "1 and 2");
}
