// The process-wide TMDb transport keeps replies in memory as their headers allow, for every
// client made with a key alone, and never keeps what is signed in or keyed to an account.
#include "fixture.hpp"

namespace tavek::tmdb::testing {
namespace {

using test::FakeReply;

class ReplyCache : public TMDbFixture {
 protected:
  void SetUp() override {
    TMDbFixture::SetUp();
    // The shared transport is the process-wide HTTP client: it trusts the fixture's server.
    auto config = platform::Config::shared();
    config.caFile = tls->caFile();
    platform::Config::setShared(config);
    TMDbFactory::sharedReplyCache()->clear();
  }
  void TearDown() override {
    TMDbFactory::sharedReplyCache()->clear();
    TMDbFixture::TearDown();
  }
  static FakeReply cacheable(std::string body) {
    return FakeReply::json(std::move(body)).withHeader("Cache-Control", "public, max-age=600");
  }
};

TEST_F(ReplyCache, EveryClientWithAKeyAloneSharesTheKeptReplies) {
  server.on("GET", "/3/movie/550", cacheable(R"({"id":550,"title":"Fight Club"})"));
  auto first = std::make_shared<TMDbClient>("k");
  auto second = std::make_shared<TMDbClient>("k");
  EXPECT_EQ(first->movies()->details(550, std::string("en")).title, "Fight Club");
  EXPECT_EQ(second->movies()->details(550, std::string("en")).title, "Fight Club");
  EXPECT_EQ(server.requests("GET", "/3/movie/550").size(), 1u);
  // Another language is another address; a client over its own transport has no cache.
  second->movies()->details(550, std::string("cs"));
  client->movies()->details(550, std::string("en"));
  EXPECT_EQ(server.requests("GET", "/3/movie/550").size(), 3u);
}

TEST_F(ReplyCache, NothingSignedInOrOfAnAccountIsKept) {
  server.on("GET", "/3/account", cacheable(R"({"avatar":{"gravatar":{"hash":"h"},"tmdb":{"avatar_path":null}},"id":7,
      "iso_639_1":"cs","iso_3166_1":"CZ","name":"Viewer","include_adult":false,"username":"viewer"})"));
  server.on("GET", "/3/account/7/favorite/movies", cacheable(R"({"page":1,"results":[],"total_pages":0,"total_results":0})"));
  auto shared = std::make_shared<TMDbClient>("k");
  Session session{true, "SESSION-SECRET"};
  for (int i = 0; i < 2; ++i) {
    shared->account()->details(session);
    shared->account()->favouriteMovies(std::nullopt, 1, 7, session);
  }
  EXPECT_EQ(server.requests("GET", "/3/account").size(), 2u);
  EXPECT_EQ(server.requests("GET", "/3/account/7/favorite/movies").size(), 2u);
  EXPECT_EQ(TMDbFactory::sharedReplyCache()->entryCount(), 0u);

  struct Case {
    const char* url;
    bool signedIn;
  } cases[] = {
      {"https://api.example/3/movie/550?api_key=k", false},
      {"https://api.example/3/movie/550?api_key=k&session_id=s", true},
      {"https://api.example/3/movie/550/account_states?api_key=k", true},
      {"https://api.example/3/movie/550?guest_session_id=g&api_key=k", true},
      {"https://api.example/3/authentication/token/new?api_key=k", true},
      {"https://api.example/3/account?api_key=k", true},
      {"https://api.example/3/search/movie?query=session_id", false},  // a value, not the item
      // Escaped as the server unescapes them.
      {"https://api.example/3/movie/550?api_key=k&session%5Fid=s", true},
      {"https://api.example/3/movie/550?%73ession_id=s", true},
      {"https://api.example/3/movie/550?guest%5fsession%5fid=g", true},
      {"https://api.example/3/%61ccount?api_key=k", true},
      {"https://api.example/3/search/movie?query=session%5Fid", false},
      // Read as servers read them: other separators, a list, a name cut at a NUL.
      {"https://api.example/3/movie/550?api_key=k;session_id=s", true},
      {"https://api.example/3/movie/550;session_id=s?api_key=k", true},
      {"https://api.example/3/movie/550?api_key=k&session_id[]=s", true},
      {"https://api.example/3/movie/550?api_key=k&session_id%00=s", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TMDbFactory::isSignedInRequest({.url = c.url}), c.signedIn) << c.url;
  EXPECT_TRUE(TMDbFactory::isSignedInRequest(
      {.url = "https://api.example/3/movie/550?api_key=k", .headers = {{"X-Session-Id", "s"}}}));
}

}  // namespace
}  // namespace tavek::tmdb::testing
