/*
 * Runs a download delegate in its own temporary folder, with a clock moved by hand and a local
 * server, and checks the stored progress, the posted notifications and the files in Downloads. The
 * callback tests call registerDownload first and then didWriteData or didFinishDownloading
 * themselves, and flush the delegate before they read progress or look for dropped entries. The
 * last two tests start a transfer with startDownload instead, and wait through the Recorder for
 * the notification that ends it.
 */
#include "playback/background_download_delegate.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/service_log.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"

namespace tavek::playback {
namespace {

namespace fs = std::filesystem;
using Delegate = BackgroundDownloadDelegate;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is written out and closed by the time the function
// returns.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every download notification posted while it lives, from whatever thread.
class Recorder {
 public:
  Recorder() {
    for (const char* name : {Delegate::kProgressNotification, Delegate::kCompletedNotification}) {
      tokens_.emplace_back(platform::NotificationCenter::shared().addObserver(name, [this](const platform::Notification& n) {
        std::lock_guard lock(mutex_);
        // The pointer form of any_cast gives null for another payload type instead of throwing
        // into the poster, so such a notification is not recorded.
        if (const auto* info = std::any_cast<DownloadUserInfo>(&n.object)) seen_.push_back({n.name, *info});
        changed_.notify_all();
      }));
    }
  }
  // Returns a copy made under the lock, so a test can index it while another thread is still
  // posting.
  std::vector<std::pair<std::string, DownloadUserInfo>> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The count covers everything since the Recorder was made, not since this call: a test's second
  // download waits for 2. Returns false when 20 seconds pass first.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return seen_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, DownloadUserInfo>> seen_;
  // Declared last and so destroyed first, while the mutex and the list used by the observers'
  // callbacks still exist.
  std::vector<platform::ObserverToken> tokens_;
};

// Throws when the key is absent or the value has any other type, which fails the test. Reading
// "progress" as float therefore also checks that it was not posted as a double.
template <class T>
T field(const DownloadUserInfo& info, const std::string& key) {
  return std::any_cast<T>(info.at(key));
}

class DownloadDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavek-downloads-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temporary = pattern;
    Delegate::Options options;
    options.clock = clock;
    options.temporaryDirectory = temporary;
    options.http = platform::makeCurlHttpClient(server.clientOptions());
    delegate = std::make_unique<Delegate>(options);
  }
  void TearDown() override {
    // The delegate goes before its folder does. The error_code overload keeps a failed removal
    // from throwing out of the teardown.
    delegate.reset();
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  }
  static std::string session(const std::string& ident) { return Delegate::sessionIdentifier(ident); }
  // Stands in for the temporary file a finished transfer hands over. The counter gives each call a
  // new path, because a successful finish moves the file away.
  fs::path downloaded(const std::string& text) {
    const fs::path path = temporary / ("incoming-" + std::to_string(++files_));
    writeFile(path, text);
    return path;
  }

  test::FakeServer server;
  fs::path temporary;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::unique_ptr<Delegate> delegate;
  // As a member it is already observing when SetUp makes the delegate.
  Recorder recorder;
  int files_ = 0;
};

TEST_F(DownloadDelegateTest, ProgressIsStoredEveryTimeAndToldAtMostOnceASecond) {
  delegate->registerDownload("f1", "Film.mkv");
  clock->advance(500ms);
  // The numbers are the bytes of this write, the bytes so far and the bytes expected: 25 of 100 is
  // stored as 0.25. Only half a second has passed since the registration, so nothing is told.
  delegate->didWriteData(session("f1"), 10, 25, 100);
  delegate->flush();
  EXPECT_FLOAT_EQ(delegate->progress("f1"), 0.25f);
  EXPECT_TRUE(recorder.seen().empty());

  clock->advance(500ms);
  // Now exactly one second after the registration, which is enough for 50 of 100 to be told as
  // 0.5.
  delegate->didWriteData(session("f1"), 25, 50, 100);
  delegate->didWriteData(session("f1"), 10, 60, 100);  // the same second: stored, not told
  delegate->flush();
  ASSERT_EQ(recorder.seen().size(), 1u);
  EXPECT_EQ(recorder.seen()[0].first, "FileDownloadProgress");
  EXPECT_EQ(field<std::string>(recorder.seen()[0].second, "fileIdent"), "f1");
  EXPECT_FLOAT_EQ(field<float>(recorder.seen()[0].second, "progress"), 0.5f);
  EXPECT_FLOAT_EQ(delegate->progress("f1"), 0.6f);

  clock->advance(2s);
  delegate->didWriteData(session("f1"), 90, 150, 100);  // more than announced: at most done
  delegate->didWriteData(session("f1"), 10, 160, -1);   // the size is not known: nothing to tell
  delegate->didWriteData(session("f1"), 10, 170, 0);
  // Without a session the write belongs to no download. Counted for f1, 170 of 200 would have
  // turned its 1.0 into 0.85.
  delegate->didWriteData(std::nullopt, 10, 170, 200);
  // Progress is stored for an ident nobody registered, 20 of 100 as 0.2, but not told: the count
  // below stays at 2.
  delegate->didWriteData(session("never-registered"), 10, 20, 100);
  delegate->flush();
  ASSERT_EQ(recorder.seen().size(), 2u);
  EXPECT_FLOAT_EQ(field<float>(recorder.seen()[1].second, "progress"), 1.0f);
  EXPECT_FLOAT_EQ(delegate->progress("f1"), 1.0f);
  EXPECT_FLOAT_EQ(delegate->progress("never-registered"), 0.2f);
}

TEST_F(DownloadDelegateTest, FinishedFileReplacesAnOlderOneInTheDownloadsFolder) {
  const fs::path folder = temporary / "Downloads";
  delegate->registerDownload("f1", "Film.mkv");
  delegate->didFinishDownloading(session("f1"), true, downloaded("first"));
  EXPECT_EQ(readFile(folder / "Film.mkv"), "first");
  // The mask drops the set-id and sticky bits, leaving the nine access bits, which must give the
  // owner everything and others nothing.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // A successful finish drops the ident's entries, as the end of this test checks, so the same
  // ident has to be registered again.
  delegate->registerDownload("f1", "Film.mkv");
  const fs::path second = downloaded("second");
  delegate->didFinishDownloading(session("f1"), true, second);
  EXPECT_EQ(readFile(folder / "Film.mkv"), "second");
  EXPECT_FALSE(fs::exists(second));
  ASSERT_EQ(recorder.seen().size(), 2u);
  EXPECT_EQ(recorder.seen()[1].first, "FileDownloadCompleted");
  EXPECT_EQ(field<std::string>(recorder.seen()[1].second, "fileIdent"), "f1");
  EXPECT_TRUE(field<bool>(recorder.seen()[1].second, "success"));
  delegate->flush();
  EXPECT_FALSE(delegate->fileName("f1"));
  EXPECT_FALSE(delegate->lastProgressUpdate("f1"));
}

TEST_F(DownloadDelegateTest, UnregisteredOrAddresslessFinishesAreIgnored) {
  delegate->registerDownload("f1", "Film.mkv");
  const fs::path file = downloaded("x");
  delegate->didFinishDownloading(session("other"), true, file);
  delegate->didFinishDownloading(session("f1"), false, file);
  EXPECT_TRUE(fs::exists(file));
  // Neither call gets as far as creating the folder.
  EXPECT_FALSE(fs::exists(temporary / "Downloads"));
  EXPECT_TRUE(recorder.seen().empty());
}

TEST_F(DownloadDelegateTest, FailedStoreIsReportedAndKeepsTheEntries) {
  delegate->registerDownload("f1", "Film.mkv");
  ::testing::internal::CaptureStdout();
  delegate->didFinishDownloading(session("f1"), true, temporary / "missing");
  std::string console = ::testing::internal::GetCapturedStdout();
  // The line says which file and why: the system's message alone names neither.
  EXPECT_EQ(console, "Error saving file: " + (temporary / "missing").string() + " to " +
                         (temporary / "Downloads" / "Film.mkv").string() + ": No such file or directory\n");
  ASSERT_EQ(recorder.seen().size(), 1u);
  const DownloadUserInfo info = recorder.seen()[0].second;
  EXPECT_FALSE(field<bool>(info, "success"));
  EXPECT_FALSE(field<std::string>(info, "error").empty());
  // After a failure the name stays registered, which lets the second finish below run without
  // another registration.
  EXPECT_EQ(delegate->fileName("f1"), "Film.mkv");

  // A Downloads folder that is a link to somewhere else is not used.
  fs::remove_all(temporary / "Downloads");
  fs::create_directory(temporary / "elsewhere");
  // Whatever stands at this path has to be removed first, since creating a link over an existing
  // entry throws.
  fs::create_directory_symlink(temporary / "elsewhere", temporary / "Downloads");
  ::testing::internal::CaptureStdout();
  delegate->didFinishDownloading(session("f1"), true, downloaded("x"));
  console = ::testing::internal::GetCapturedStdout();
  // The line names the folder alone, without a source and a target, because it is the folder that
  // is refused.
  EXPECT_EQ(console, "Error saving file: " + (temporary / "Downloads").string() + ": Permission denied\n");
  ASSERT_EQ(recorder.seen().size(), 2u);
  EXPECT_FALSE(field<bool>(recorder.seen()[1].second, "success"));
  EXPECT_TRUE(fs::is_empty(temporary / "elsewhere"));
}

TEST_F(DownloadDelegateTest, HostileNamesStayInsideTheFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> safe;
  } cases[] = {
      {"Film.mkv", "Film.mkv"},
      {"../../outside.mkv", "outside.mkv"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.mkv", "c.mkv"},
      {"bad\nname\x1b[31m.mkv", "badname[31m.mkv"},
      {"  spaced.mkv  ", "spaced.mkv"},
      {"..", std::nullopt},
      {"dir/", std::nullopt},
      {"", std::nullopt},
      {std::string(300, 'a'), std::string(Delegate::kMaxFileNameBytes, 'a')},
      {std::string(199, 'a') + "č", std::string(199, 'a')},  // never half a character
  };
  // Both kinds of slash end a folder part, and control characters are dropped while the printable
  // rest of an escape sequence stays. In the last case "č" takes two bytes, 199 + 2 = 201, so the
  // whole letter goes and 199 bytes remain.
  for (const auto& c : cases) EXPECT_EQ(safeDownloadFileName(c.name), c.safe) << c.name;

  for (const char* name : {"../../outside.mkv", ".."}) {
    delegate->registerDownload(name, name);
    delegate->didFinishDownloading(session(name), true, downloaded(name));
  }
  // Joined unchanged, Downloads/../../outside.mkv would land in the parent of the temporary
  // folder, so that is where to look.
  EXPECT_FALSE(fs::exists(temporary.parent_path() / "outside.mkv"));
  EXPECT_EQ(readFile(temporary / "Downloads" / "outside.mkv"), "../../outside.mkv");
  // A name with nothing usable in it does not lose the file: it is stored under the name
  // "download".
  EXPECT_EQ(readFile(temporary / "Downloads" / "download"), "..");
}

TEST_F(DownloadDelegateTest, OnlyALeadingSessionPrefixIsRemoved) {
  const std::string prefix = Delegate::kSessionPrefix;
  EXPECT_EQ(Delegate::fileIdent(prefix + "abc"), "abc");
  EXPECT_EQ(Delegate::fileIdent("abc"), "abc");
  // One prefix is taken off and no more, so an ident that itself begins with the prefix keeps its
  // own.
  EXPECT_EQ(Delegate::fileIdent(prefix + prefix + "abc"), prefix + "abc");
  EXPECT_EQ(Delegate::fileIdent("x" + prefix + "abc"), "x" + prefix + "abc");
}

TEST_F(DownloadDelegateTest, DownloadsOverHttpIntoTheFolder) {
  const std::string body(200000, 'v');
  test::FakeReply file = test::FakeReply::text(body);
  file.contentType = "video/x-matroska";
  server.on("GET", "/dl/abc/Film.mkv", file);
  server.on("GET", "/dl/missing", test::FakeReply::withStatus(404));

  ASSERT_TRUE(delegate->startDownload("abc", "Film.mkv", *platform::Url::parse(server.url("/dl/abc/Film.mkv"))));
  // The test relies on the first notification being the completion. It never advances the clock,
  // and progress is told only after a second of clock time.
  ASSERT_TRUE(recorder.waitFor(1));
  auto last = recorder.seen().back();
  EXPECT_EQ(last.first, "FileDownloadCompleted");
  EXPECT_TRUE(field<bool>(last.second, "success"));
  EXPECT_EQ(readFile(temporary / "Downloads" / "Film.mkv"), body);

  ASSERT_TRUE(delegate->startDownload("gone", "Gone.mkv", *platform::Url::parse(server.url("/dl/missing"))));
  ASSERT_TRUE(recorder.waitFor(2));
  last = recorder.seen().back();
  EXPECT_FALSE(field<bool>(last.second, "success"));
  EXPECT_EQ(field<std::string>(last.second, "error"), "HTTP status 404");
  // The body of an error reply must not be stored under the film's name.
  EXPECT_FALSE(fs::exists(temporary / "Downloads" / "Gone.mkv"));

  // Nothing of the transfers is left behind in the temporary directory.
  std::size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(temporary)) leftovers += entry.path().filename() != "Downloads";
  EXPECT_EQ(leftovers, 0u);
}

// A download whose reply is cut short is named on the console as a download: no service asked for
// it, and its host stays "another host" where no setting names it.
TEST_F(DownloadDelegateTest, ADownloadThatFailsOnTheWayIsNamedAsADownload) {
  server.on("GET", "/dl/cut/Film.mkv", test::FakeReply::dropConnection());
  // The reports are kept for the whole process, so they are cleared before and after: this test
  // neither depends on earlier ones nor affects later ones.
  platform::resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(delegate->startDownload("cut", "Film.mkv", *platform::Url::parse(server.url("/dl/cut/Film.mkv"))));
  ASSERT_TRUE(recorder.waitFor(1));
  // Collected after the completion was told, so the console line has to be written before that
  // notification is posted.
  const std::string out = ::testing::internal::GetCapturedStdout();
  platform::resetServiceReportsForTesting();
  EXPECT_FALSE(field<bool>(recorder.seen().back().second, "success"));
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix
  // and leaves open what follows it.
  EXPECT_EQ(out.rfind("a download (another host): the server could not be reached\n", 0), 0u) << out;
}

}  // namespace
}  // namespace tavek::playback
