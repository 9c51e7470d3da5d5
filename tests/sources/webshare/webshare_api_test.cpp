/*
 * Runs short XML replies through the parser and each reply type's fromXMLDictionary, and JSON
 * through the platform codec, then checks the records that come out. The XML side is lenient: a
 * missing or unreadable value becomes a default or stays unset, and nothing is thrown. The JSON
 * side is strict and throws DecodingError for a missing status or a number where a flag belongs.
 * The remaining tests cover what a FileInfo works out for itself: the year in its name, its vote
 * balance, and its equality and hash. They need neither a server nor shared state.
 */
#include "sources/webshare/webshare_api.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

#include "platform/text.hpp"

namespace tavek::webshare {
namespace {

using namespace WebShareAPI;

// The root element's name plays no part in the results: the tests wrap their replies in "response"
// or in "r" and read the same keys.
XmlDictionary xml(std::string_view body) { return XMLToDict().parse(body); }

// Puts the given children into one file element and reads it as a file_info reply. A function that
// returns a value cannot use ASSERT_TRUE, so a missing record is reported by EXPECT_TRUE and
// value_or hands back an empty FileInfo instead of reading an unset optional.
FileInfo fileFrom(const std::string& inner) {
  auto reply = FileInfoResponse::fromXMLDictionary(xml("<response><file>" + inner + "</file></response>"));
  EXPECT_TRUE(reply.file.has_value());
  return reply.file.value_or(FileInfo{});
}

// An absent total reads as 0 here, while files, code and message stay unset, so a caller can tell
// "no list" from an empty one.
TEST(WebShareReplyTest, SearchStatusOnly) {
  auto reply = SearchResponse::fromXMLDictionary(xml("<response><status>OK</status></response>"));
  EXPECT_EQ(reply.status, "OK");
  EXPECT_FALSE(reply.files);
  EXPECT_EQ(reply.total, 0);
  EXPECT_FALSE(reply.code);
  EXPECT_FALSE(reply.message);
}

// Two file elements and a single one must give the same shape, a list, with the order of the
// document kept. Callers then need no special case for one hit.
TEST(WebShareReplyTest, SearchListsInDocumentOrderAndOneFileIsAOneItemList) {
  auto two = SearchResponse::fromXMLDictionary(
      xml("<response><status>OK</status><total>2</total><file><ident>a</ident><name>A.mkv</name></file>"
          "<file><ident>b</ident><name>B.mkv</name></file></response>"));
  ASSERT_TRUE(two.files);
  ASSERT_EQ(two.files->size(), 2u);
  EXPECT_EQ((*two.files)[0].ident, "a");
  EXPECT_EQ((*two.files)[1].name, "B.mkv");
  EXPECT_EQ(two.total, 2);

  auto one = SearchResponse::fromXMLDictionary(
      xml("<response><status>OK</status><total>1</total><file><ident>a</ident></file></response>"));
  ASSERT_TRUE(one.files);
  ASSERT_EQ(one.files->size(), 1u);
  EXPECT_EQ((*one.files)[0].ident, "a");

  // A "file" that is only text is no record.
  auto text = SearchResponse::fromXMLDictionary(xml("<response><file>x</file></response>"));
  EXPECT_FALSE(text.files);
}

// The whole text must be a decimal integer with at most one sign. "1.5" gives 0 and not 1, because
// leading digits are not taken on their own. INT64_MAX still fits, and one more gives 0 instead of
// wrapping. The size with a unit attribute also reads as 0, although its text is 10.
TEST(WebShareReplyTest, IntegerRules) {
  struct Case {
    const char* size;
    std::int64_t expected;
  } cases[] = {{"<size>abc</size>", 0},   {"<size>-5</size>", -5},   {"<size>+42</size>", 42},
               {"<size>1.5</size>", 0},   {"<size>1e3</size>", 0},   {"", 0},
               {"<size>9223372036854775807</size>", INT64_MAX},     {"<size>9223372036854775808</size>", 0},
               {"<size>+-1</size>", 0},   {"<size>+</size>", 0},     {"<size unit=\"B\">10</size>", 0}};
  for (const auto& c : cases) EXPECT_EQ(fileFrom(std::string("<ident>i</ident>") + c.size).size, c.expected) << c.size;

  // stripe_count tells two cases apart that size does not: absent gives 0, but present and
  // unreadable gives no value.
  EXPECT_EQ(fileFrom("<ident>i</ident>").stripeCount, 0);
  EXPECT_EQ(fileFrom("<stripe_count>xx</stripe_count>").stripeCount, std::nullopt);
  EXPECT_EQ(fileFrom("<positive_votes>7</positive_votes>").positiveVotes, 7);
}

TEST(WebShareReplyTest, FlagsTextsAndLists) {
  // The text "1" sets the flag; "0", the word "true" and an absent element all leave it false.
  for (auto [inner, expected] : {std::pair{"<password>1</password>", true}, {"<password>0</password>", false},
                                 {"<password>true</password>", false}, {"<ident>x</ident>", false}}) {
    EXPECT_EQ(fileFrom(inner).password, expected) << inner;
  }

  // Absent texts do not all read alike: img and stripe become empty strings, while type and tags
  // stay unset.
  auto bare = fileFrom("<ident>x</ident>");
  EXPECT_EQ(bare.img, "");
  EXPECT_EQ(bare.stripe, "");
  EXPECT_FALSE(bare.type);
  EXPECT_FALSE(bare.tags);
  auto withImg = fileFrom("<ident>x</ident><img>i.jpg</img>");
  EXPECT_EQ(withImg.img, "i.jpg");
  EXPECT_EQ(withImg.stripe, "");

  // Tags are split at each comma with nothing trimmed or dropped. "a, b,c," gives four items: "a",
  // " b" with its space, "c", and an empty one after the last comma.
  EXPECT_EQ(fileFrom("<tags>a, b,c,</tags>").tags, (std::vector<std::string>{"a", " b", "c", ""}));
  EXPECT_EQ(fileFrom("<tags>solo</tags>").tags, (std::vector<std::string>{"solo"}));

  // An attribute on the file element reads like a child of that name.
  auto attributed = FileInfoResponse::fromXMLDictionary(xml("<r><file ident=\"att\"><name>N</name></file></r>"));
  ASSERT_TRUE(attributed.file);
  EXPECT_EQ(attributed.file->ident, "att");
  // A file element with text only is no record.
  EXPECT_FALSE(FileInfoResponse::fromXMLDictionary(xml("<r><file>x</file></r>")).file);
}

TEST(WebShareReplyTest, SimpleReplies) {
  auto login = LoginResponse::fromXMLDictionary(
      xml("<response><status>FATAL</status><token/><code>LOGIN_FATAL_1</code><message>first</message>"
          "<message>second</message></response>"));
  EXPECT_EQ(login.status, "FATAL");
  EXPECT_FALSE(login.token);  // an empty element is a dictionary, not text
  EXPECT_EQ(login.code, "LOGIN_FATAL_1");
  // When a text element is repeated, the last one wins, unlike file elements, which collect into a
  // list.
  EXPECT_EQ(login.message, "second");

  // An empty dictionary is a valid input: the status becomes an empty string and the rest stays
  // unset, with no exception.
  auto empty = LoginResponse::fromXMLDictionary({});
  EXPECT_EQ(empty, (LoginResponse{"", std::nullopt, std::nullopt, std::nullopt}));

  // Progress follows the stripe_count rule: absent is 0.0, unreadable is no value. Exponents are
  // accepted here, so -1.5e2 is -150, but "inf" is refused although common number parsers take it.
  // The expected values are exact in binary, so comparing with == is sound.
  EXPECT_EQ(UploadProgressResponse::fromXMLDictionary(xml("<r><progress>0.25</progress></r>")).progress, 0.25);
  EXPECT_EQ(UploadProgressResponse::fromXMLDictionary(xml("<r/>")).progress, 0.0);
  EXPECT_EQ(UploadProgressResponse::fromXMLDictionary(xml("<r><progress>abc</progress></r>")).progress,
            std::nullopt);
  EXPECT_EQ(UploadProgressResponse::fromXMLDictionary(xml("<r><progress>inf</progress></r>")).progress,
            std::nullopt);
  EXPECT_EQ(UploadProgressResponse::fromXMLDictionary(xml("<r><progress>-1.5e2</progress></r>")).progress,
            -150.0);

  auto salt = SaltResponse::fromXMLDictionary(xml("<r><status>OK</status><salt>s4lt</salt></r>"));
  EXPECT_EQ(salt.salt, "s4lt");
  auto link = FileLinkResponse::fromXMLDictionary(xml("<r><status>OK</status><link>https://x/y</link></r>"));
  EXPECT_EQ(link.link, "https://x/y");
}

TEST(WebShareReplyTest, NestedRecords) {
  auto user = UserDataResponse::fromXMLDictionary(
      xml("<r><status>OK</status><user><username>u</username><email>e@x</email><vip>1</vip>"
          "<vip_until>abc</vip_until></user></r>"));
  ASSERT_TRUE(user.user);
  // The two numbers at the end differ on purpose: the unreadable vip_until leaves its field unset,
  // and a number that is absent from the reply reads as 0.
  EXPECT_EQ(*user.user, (UserData{"u", "e@x", true, std::nullopt, 0}));

  auto comments = FileCommentsResponse::fromXMLDictionary(
      xml("<r><status>OK</status><comments><ident>c1</ident><votes_positive>3</votes_positive>"
          "<positive_votes>9</positive_votes></comments></r>"));
  ASSERT_TRUE(comments.comments);
  ASSERT_EQ(comments.comments->size(), 1u);
  // Comments count votes under votes_positive, files under positive_votes. The reply carries both
  // keys, and the 3 shows that the 9 under the file's key is ignored.
  EXPECT_EQ((*comments.comments)[0].votesPositive, 3);

  auto folder = FolderResponse::fromXMLDictionary(
      xml("<r><status>OK</status><folder><ident>f</ident><name>F</name><files><ident>1</ident></files>"
          "<files><ident>2</ident></files></folder></r>"));
  ASSERT_TRUE(folder.folder);
  EXPECT_EQ(folder.folder->name, "F");
  ASSERT_TRUE(folder.folder->files);
  EXPECT_EQ(folder.folder->files->size(), 2u);

  auto files = FilesResponse::fromXMLDictionary(
      xml("<r><status>OK</status><total>1</total><files><ident>1</ident></files></r>"));
  ASSERT_TRUE(files.files);
  EXPECT_EQ(files.files->size(), 1u);
}

// A year must be four digits set off by separators such as a dot, a dash or parentheses; an
// underscore or a letter beside it does not count. The first candidate decides: "1917.2019.mkv"
// gives 1917, and "Film.2999.2017.mkv" gives 0 because 2999 is out of range and 2017 is not tried.
// The upper limit is the current year, taken from the clock.
TEST(WebShareFileInfoTest, YearFromName) {
  int current = platform::year(std::chrono::system_clock::now());
  struct Case {
    std::string name;
    std::int64_t year;
  } cases[] = {{"Film.2019.1080p.mkv", 2019},
               {"Film-2019.mkv", 2019},
               {"Film (2019).mkv", 2019},
               {"1917.2019.mkv", 1917},
               {"Film.2999.2017.mkv", 0},
               {"Film_2019_1080p.mkv", 0},
               {"Film2019.mkv", 0},
               {"Film.12345.mkv", 0},
               {"Film.1899.mkv", 0},
               {"Film.0999.mkv", 0},
               {"No digits", 0},
               {"Film." + std::to_string(current) + ".mkv", current},
               {"Film." + std::to_string(current + 1) + ".mkv", 0},
               // Arabic-Indic digits match the pattern but are no year.
               {"Film.\xD9\xA2\xD9\xA0\xD9\xA1\xD9\xA9.mkv", 0}};
  for (const auto& c : cases) {
    FileInfo file;
    file.name = c.name;
    EXPECT_EQ(file.year(), c.year) << c.name;
  }
}

TEST(WebShareFileInfoTest, VoteBalanceAndIdentity) {
  // Unset votes count as 0, so a new record balances to 0 and five positive votes alone give 5.
  FileInfo file;
  EXPECT_EQ(file.voteBalance(), 0);
  file.positiveVotes = 5;
  EXPECT_EQ(file.voteBalance(), 5);
  file.negativeVotes = 8;
  EXPECT_EQ(file.voteBalance(), -3);
  // INT64_MAX - (-1) does not fit in 64 bits. The balance must stop at the maximum, since signed
  // overflow is undefined in C++.
  file.positiveVotes = INT64_MAX;
  file.negativeVotes = -1;
  EXPECT_EQ(file.voteBalance(), INT64_MAX);

  auto named = [](std::string ident, std::string name, std::int64_t size) {
    FileInfo f;
    f.ident = std::move(ident);
    f.name = std::move(name);
    f.size = size;
    return f;
  };
  // The ident alone decides equality: a and b differ in name and size yet are equal, while a and c
  // share both and are not. Equal records must also hash alike, or the set would hold three items
  // instead of two.
  FileInfo a = named("x", "A", 1), b = named("x", "B", 3), c = named("y", "A", 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(std::hash<FileInfo>{}(a), std::hash<FileInfo>{}(b));
  EXPECT_EQ((std::unordered_set<FileInfo>{a, b, c}.size()), 2u);
}

}  // namespace
}  // namespace tavek::webshare

namespace tavek::webshare {
namespace {

using namespace WebShareAPI;

// Each text is compared whole, so key names and key order are both fixed here. An unset optional
// leaves its key out instead of writing null.
TEST(WebShareJsonTest, RequestsWriteTheirFormKeys) {
  EXPECT_EQ(platform::encodeText(SearchRequest{"matrix", 0, 400, std::nullopt}),
            R"({"what":"matrix","offset":0,"limit":400})");
  EXPECT_EQ(platform::encodeText(FilesRequest{0, 10, std::nullopt}), R"({"offset":0,"limit":10})");
  EXPECT_EQ(platform::encodeText(FileLinkRequest{"abc", std::nullopt}), R"({"ident":"abc"})");
  EXPECT_EQ(platform::encodeText(LoginRequest{"u", "d1g", 1}),
            R"({"username_or_email":"u","password":"d1g","keep_logged_in":1})");
  EXPECT_EQ(platform::encodeText(UploadURLRequest{"a.mkv", 5}), R"({"file_name":"a.mkv","file_size":5})");
  EXPECT_EQ(platform::encodeText(FileCommentRequest{"f", "b"}), R"({"file_ident":"f","body":"b"})");
}

TEST(WebShareJsonTest, RepliesDecodeStrictly) {
  auto user = platform::decodeText<UserData>(R"({"username":"u","email":"e","vip":true})");
  EXPECT_EQ(user, (UserData{"u", "e", true, std::nullopt, std::nullopt}));
  // The number 1 is no flag in JSON, although the text "1" is what sets vip in an XML reply.
  EXPECT_THROW(platform::decodeText<UserData>(R"({"username":"u","email":"e","vip":1})"), platform::DecodingError);

  auto search = platform::decodeText<SearchResponse>(R"({"status":"OK"})");
  EXPECT_EQ(search.status, "OK");
  // Unlike the XML path, where an absent total reads as 0, decoding JSON leaves it unset.
  EXPECT_FALSE(search.files || search.total || search.code || search.message);
  EXPECT_THROW(platform::decodeText<SearchResponse>(R"({"total":1})"), platform::DecodingError);

  const char* salt = R"({"status":"OK","salt":"s","code":"c","message":"m"})";
  auto fileSalt = platform::decodeText<FilePasswordSaltResponse>(salt);
  auto accountSalt = platform::decodeText<SaltResponse>(salt);
  EXPECT_EQ(fileSalt.salt, accountSalt.salt);
  EXPECT_EQ(fileSalt.message, accountSalt.message);
  // Both types decode the same JSON, but they must stay distinct types. Turning one into an alias
  // of the other would stop the build here.
  static_assert(!std::is_same_v<FilePasswordSaltResponse, SaltResponse>);

  auto comment = platform::decodeText<FileComment>(
      R"({"ident":"c","user":"u","time":1,"body":"b","votes_positive":2,"votes_negative":3})");
  EXPECT_EQ(comment.votesPositive, 2);
  EXPECT_EQ(comment.votesNegative, 3);
}

TEST(WebShareJsonTest, FileInfoRoundTrips) {
  FileInfo file;
  file.ident = "a1";
  file.name = "Film.mkv";
  file.size = 10;
  file.password = true;
  file.tags = std::vector<std::string>{"x", "y"};
  file.stripeCount = 4;
  file.negativeVotes = 1;
  std::string text = platform::encodeText(file);
  EXPECT_NE(text.find(R"("stripe_count":4)"), std::string::npos);
  EXPECT_NE(text.find(R"("negative_votes":1)"), std::string::npos);
  // An unset vote count is left out of the text altogether.
  EXPECT_EQ(text.find("positive_votes"), std::string::npos);
  auto back = platform::decodeText<FileInfo>(text);
  // The fields are checked one by one because == on FileInfo looks at the ident alone and would
  // miss a lost field.
  EXPECT_EQ(back.ident, "a1");
  EXPECT_EQ(back.tags, file.tags);
  EXPECT_EQ(back.stripeCount, 4);
  EXPECT_TRUE(back.password);
  EXPECT_FALSE(back.type);
}

}  // namespace
}  // namespace tavek::webshare
