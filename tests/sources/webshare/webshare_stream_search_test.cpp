/*
 * Checks how a search reply becomes display text and stream records. The model tests build a
 * record by hand with fileNamed and pass it with a FileTypeCache to WebShareFileModel. The fixture
 * tests run WebShareService against a local fake server, so that parsing, filtering and conversion
 * to OmbexMovieStream are covered together. The service finds the user name through the shared
 * keychain, so signIn has to come before a search that should reach the server, and the reply has
 * to be set before that search.
 */
#include <gtest/gtest.h>

#include "accounts/keychain.hpp"
#include "fake_webshare_server.hpp"
#include "platform/localization.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "sources/webshare/webshare_service.hpp"

namespace tavek::webshare {
namespace {

using testing::FakeWebshareServer;
using WebShareAPI::FileInfo;

// Sets no download or vote counts, so descriptions built from these records show only size and
// type until a test fills the counts in.
FileInfo fileNamed(const std::string& ident, const std::string& name, std::optional<std::string> type = "mkv") {
  FileInfo file;
  file.ident = ident;
  file.name = name;
  file.type = std::move(type);
  file.size = 1'500'000'000;
  return file;
}

// A given type is cut wherever it occurs as a suffix part, case-sensitively: both ".avi" go from
// "Some_Film-CZ.avi.part.avi", but "MKV" survives type "mkv". A hyphen becomes a blank, and pairs
// of blanks shrink once, not down to one: "A - B" has three blanks after the hyphen is replaced
// and ends with two, as do the four in "A    B".
TEST(WebShareFileModelTest, NormalizedName) {
  struct Case {
    std::string name;
    std::optional<std::string> type;
    std::string expected;
  } cases[] = {{"Film.2019.mkv", "mkv", "Film 2019"},
               {"Film.2019.mkv", std::nullopt, "Film 2019"},
               {"Film.2019.mkv", "avi", "Film 2019 mkv"},
               {"Film.MKV", "mkv", "Film MKV"},
               {"A - B", "mkv", "A  B"},
               {"A    B", "mkv", "A  B"},
               {"Some_Film-CZ.avi.part.avi", "avi", "Some Film CZ part"},
               // An empty type counts as none, so the dots still turn into blanks.
               {"Film.2019.mkv", "", "Film 2019"}};
  streams::FileTypeCache cache;
  for (const auto& c : cases)
    EXPECT_EQ(WebShareFileModel(fileNamed("n", c.name, c.type), cache).normalizedName(), c.expected) << c.name;
}

TEST(WebShareFileModelTest, Description) {
  using platform::localized;
  streams::FileTypeCache cache;
  // Size comes first in every description, so the cases below only append to this text.
  std::string size = localized("file_size") + formatFileSize(1'500'000'000);

  EXPECT_EQ(WebShareFileModel(fileNamed("d1", "Plain name", std::nullopt), cache).description(), size);
  EXPECT_EQ(WebShareFileModel(fileNamed("d2", "Plain name", ""), cache).description(), size);
  EXPECT_EQ(WebShareFileModel(fileNamed("d3", "Plain name", "mp4"), cache).description(), size + ",  MP4");

  auto voted = fileNamed("d4", "Plain name", std::nullopt);
  // Counts follow the size in a fixed order, and the negative count is shown with a minus sign, so
  // 3 reads "-3".
  voted.downloads = 12;
  voted.positiveVotes = 4;
  voted.negativeVotes = 3;
  EXPECT_EQ(WebShareFileModel(voted, cache).description(),
            size + ", " + localized("downloads") + "12, " + localized("positive_votes") + "4, " +
                localized("negative_votes") + "-3");
  // Zero and absent counts are both left out, which brings the text back to the bare size.
  voted.positiveVotes = 0;
  voted.negativeVotes = std::nullopt;
  voted.downloads = 0;
  EXPECT_EQ(WebShareFileModel(voted, cache).description(), size);

  // "CZ-dabing" marks a file as dubbed, while "Dabing" without the language part in the next case
  // does not.
  EXPECT_EQ(WebShareFileModel(fileNamed("d5", "Film.CZ-dabing.avi", std::nullopt), cache).description(),
            size + ", " + localized("dubbed"));
  EXPECT_EQ(WebShareFileModel(fileNamed("d6", "Film.Dabing.avi", std::nullopt), cache).description(), size);

  // The number in "1080p" is not taken for a year, and 2999 in the next case is outside the
  // accepted range, so it adds nothing.
  EXPECT_EQ(WebShareFileModel(fileNamed("d7", "Film.2019.1080p", std::nullopt), cache).description(),
            size + ", " + localized("year") + ": 2019");
  EXPECT_EQ(WebShareFileModel(fileNamed("d8", "Film.2999", std::nullopt), cache).description(), size);

  // Season and episode come only from the cache, once the file type has been read.
  WebShareFileModel episode(fileNamed("d9", "Show.S01E05.720p.mkv"), cache);
  std::string before = episode.description();
  EXPECT_EQ(before, size + ",  MKV");
  // This call is also a step of the test: reading the file type fills the cache, and without it
  // the description below would still equal the earlier text.
  ASSERT_TRUE(episode.fileType().isEpisode());
  EXPECT_EQ(episode.description(), before + ", " + localized("season") + ": 1 " + localized("episode") + ": 5");
}

// A name without a year yields 0 rather than an empty optional, so callers have to treat 0 as
// unknown.
TEST(WebShareFileModelTest, ValuesFromTheRecord) {
  streams::FileTypeCache cache;
  WebShareFileModel model(fileNamed("v1", "Film.2019.1080p.mkv"), cache);
  EXPECT_EQ(model.name(), "Film.2019.1080p.mkv");
  EXPECT_EQ(model.size(), 1'500'000'000);
  EXPECT_EQ(model.year(), 2019);
  EXPECT_EQ(model.quality(), streams::StreamQuality::HD1080p);
  EXPECT_EQ(model.fileType().kind, streams::OmbexFileType::Kind::movie);
  EXPECT_EQ(WebShareFileModel(fileNamed("v2", "notes.txt", "txt"), cache).fileType().kind,
            streams::OmbexFileType::Kind::other);
  EXPECT_EQ(WebShareFileModel(fileNamed("v3", "No.Year"), cache).year(), 0);
}

// Units step by 1000, not 1024, and trailing zeros are dropped: 1'500'000 gives "1.5 MB" and
// 2'000'000'000 gives "2 GB". Zero has a wording of its own.
TEST(WebShareFileModelTest, FileSizeText) {
  EXPECT_EQ(formatFileSize(0), "Zero KB");
  EXPECT_EQ(formatFileSize(512), "512 bytes");
  EXPECT_EQ(formatFileSize(12'000), "12 KB");
  EXPECT_EQ(formatFileSize(1'500'000), "1.5 MB");
  EXPECT_EQ(formatFileSize(4'370'000'000), "4.37 GB");
  EXPECT_EQ(formatFileSize(2'000'000'000), "2 GB");
  // The decimal sign follows the interface language, which is shared state, so the old value is
  // saved here and put back at the end for the tests that run later.
  std::string language = platform::uiLanguage();
  platform::setUiLanguage("sk");
  EXPECT_EQ(formatFileSize(1'500'000), "1,5 MB");
  platform::setUiLanguage(language);
}

class WebShareStreamSearchTest : public ::testing::Test {
 protected:
  // Clears the shared keychain so that a user name stored by one test cannot sign in the next.
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }
  void SetUp() override {
    // Secrets live in memory only, so a run leaves the system's own keychain alone.
    keychain = std::make_shared<accounts::KeychainWrapper>("test.webshare.search",
                                                           std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    WebShareService::Options options;
    options.baseUrl = server.baseUrl();
    service = std::make_shared<WebShareService>(std::move(options));
  }
  // Runs after SetUp has built the service, so the tests rely on the name being looked up at
  // search time. No password is stored, because a search needs only the name.
  void signIn() {
    keychain->set("viewer", WebShareService::usernameKey, std::nullopt, accounts::KeychainStorageType::iCloud);
  }
  // Names go into the XML unescaped, so they must not contain "&" or "<". The reply stays in place
  // for later searches until another one replaces it.
  void replyFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string body = "<response><status>OK</status><total>" + std::to_string(files.size()) + "</total>";
    for (const auto& [ident, name] : files)
      body += "<file><ident>" + ident + "</ident><name>" + name + "</name><type>mkv</type><size>10</size></file>";
    server.reply("/search/", 200, body + "</response>");
  }
  // Keeps order and duplicates, so comparisons also check both.
  std::vector<std::string> ids(const std::vector<streams::OmbexMovieStream>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
  }
  // Needs at least one earlier request, since back() on an empty list is undefined.
  std::string lastQuery() { return server.requests().back().form["what"]; }

  // Declared first and so destroyed last: the service is released before the server it talks to.
  FakeWebshareServer server;
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  std::shared_ptr<WebShareService> service;
};

// A matching file is on offer, so the empty results come from the missing user name, and the empty
// request list shows that the server was not asked.
TEST_F(WebShareStreamSearchTest, NothingWithoutAStoredUserName) {
  replyFiles({{"m1", "Matrix.mkv"}});
  EXPECT_TRUE(service->searchMovie("matrix", std::string("1999")).empty());
  EXPECT_TRUE(service->searchEpisode("the office", 2, 3, std::nullopt).empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebShareStreamSearchTest, MovieSearchFiltersByYearAndWords) {
  signIn();
  replyFiles({{"m1", "The.Matrix.1999.1080p.mkv"}, {"m2", "Matrix.2003.mkv"}, {"m3", "Matrix.mkv"},
              {"m4", "Matrix.2099.mkv"}, {"m5", "Other.1999.mkv"}, {"m3", "Matrix.mkv"}});
  auto records = service->searchMovie("matrix", std::string("1999"));
  EXPECT_EQ(lastQuery(), "matrix 1999");
  // m2 names another year and m5 lacks the word. m3 names no year and stays, as does m4, because
  // 2099 is not accepted as a year. The repeated m3 is kept twice.
  EXPECT_EQ(ids(records), (std::vector<std::string>{"m1", "m3", "m4", "m3"}));
  ASSERT_FALSE(records.empty());
  const auto& first = records[0];
  EXPECT_EQ(first.source, streams::StreamSource::webshare);
  EXPECT_EQ(first.name, "The.Matrix.1999.1080p.mkv");
  EXPECT_EQ(first.size, 10);
  EXPECT_EQ(first.quality, streams::StreamQuality::HD1080p);
  EXPECT_EQ(first.type.kind, streams::StreamType::Kind::movie);
  EXPECT_EQ(first.normalizedName, "The Matrix 1999 1080p");
  // A search result carries no link, language or hash yet.
  EXPECT_FALSE(first.url);
  EXPECT_FALSE(first.language);
  EXPECT_FALSE(first.fileHash);
}

TEST_F(WebShareStreamSearchTest, MovieSearchWordRules) {
  signIn();
  replyFiles({{"f1", "It.Follows.2014.mkv"}, {"f2", "Without.Limits.mkv"}, {"f3", "Heat.1995.mkv"}});
  // Words match anywhere in a name, so "it" also finds "Without.Limits".
  EXPECT_EQ(ids(service->searchMovie("it", std::nullopt)), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(lastQuery(), "it");
  // Neither "the" nor "a" has to occur in a name: "Without.Limits.mkv" contains neither and still
  // passes.
  EXPECT_EQ(ids(service->searchMovie("the a", std::nullopt)), (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(ids(service->searchMovie("", std::nullopt)).size(), 3u);
  // A given but empty year drops every file that names a year.
  EXPECT_EQ(ids(service->searchMovie("", std::string())), (std::vector<std::string>{"f2"}));
  // An empty year still adds its separating blank to the query, whereas an absent one adds
  // nothing, as with "it" above.
  EXPECT_EQ(lastQuery(), " ");
}

TEST_F(WebShareStreamSearchTest, EpisodeSearch) {
  signIn();
  replyFiles({{"e1", "The.Office.S02E03.720p.mkv"},
              {"e2", "The.Office.S02E04.mkv"},
              {"e3", "The.Office.2005.mkv"},
              {"e4", "Parks.S02E03.mkv"}});
  // e2 has the wrong episode, e3 no episode mark and e4 another show. The year is not sent in the
  // query.
  auto records = service->searchEpisode("The Office", 2, 3, std::string("2005"));
  EXPECT_EQ(lastQuery(), "the office s02e03");
  ASSERT_EQ(ids(records), std::vector<std::string>{"e1"});
  EXPECT_EQ(records[0].type, streams::StreamType::makeEpisode(2, 3));

  replyFiles({});
  // Season and episode are padded to at least two digits, and longer numbers are not cut, so
  // episode 123 stays whole.
  service->searchEpisode("Show", 10, 123, std::nullopt);
  EXPECT_EQ(lastQuery(), "show s10e123");

  // A title with no letters or digits sends no request, unlike the movie search, which sends even
  // an empty title.
  auto count = server.requests().size();
  EXPECT_TRUE(service->searchEpisode(" :: ", 1, 1, std::nullopt).empty());
  EXPECT_EQ(server.requests().size(), count);
}

// A server error must reach the caller as an exception, so that it is not mistaken for a search
// without hits.
TEST_F(WebShareStreamSearchTest, SearchFailuresPassOn) {
  signIn();
  server.reply("/search/", 503, "busy");
  EXPECT_THROW(service->searchMovie("matrix", std::nullopt), WebShareError);
  EXPECT_THROW(service->searchEpisode("matrix", 1, 1, std::nullopt), WebShareError);
}

}  // namespace
}  // namespace tavek::webshare
