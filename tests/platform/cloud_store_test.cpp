/*
 * Drives a key-value store kept as one JSON file in a folder that devices may share, and checks
 * both what lands on disk and what is announced. Two recorders subscribe to the shared
 * notification centre, keep what concerns their own store and let the test thread block until
 * enough has arrived, so a recorder has to exist before the action it is meant to see. A second
 * CloudStore on the same folder plays the other device. Stores built with `false` are driven by
 * direct calls, while the tests of outside changes leave that argument out and expect the store to
 * notice by itself.
 */
#include "platform/cloud_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/notifications.hpp"
#include "support/file_access.hpp"
#include "temp_home.hpp"

namespace tavek::platform {
namespace {

namespace fs = std::filesystem;

// Gives the bytes unchanged; a file that cannot be opened reads as an empty string, not as an
// error.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Collects the change announcements of one store, from whatever thread posts them.
class ChangeLog {
 public:
  explicit ChangeLog(const CloudStore& store)
      : store_(&store),
        token_(NotificationCenter::shared().addObserver(kCloudStoreDidChangeExternally, [this](const Notification& n) {
          // The pointer form of any_cast gives null for another payload type instead of throwing.
          // The centre is shared, so changes of other stores arrive here too and are dropped.
          const auto* change = std::any_cast<CloudStoreChange>(&n.object);
          if (!change || change->store != store_) return;
          std::lock_guard lock(mutex_);
          changes_.push_back(*change);
          ready_.notify_all();
        })) {}
  // Waits (generously) for at least `count` announcements and returns them.
  std::vector<CloudStoreChange> wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported: the list comes back as it stands, perhaps shorter than `count`
    // and perhaps longer, so callers check its size before indexing.
    ready_.wait_for(lock, std::chrono::seconds(10), [&] { return changes_.size() >= count; });
    return changes_;
  }
  // Waits (generously) until `done` holds; true when it did.
  bool waitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    // `done` runs with mutex_ held, first at once and then after wake-ups, which come from
    // announcements. It must not call wait() or waitUntil() on the same log, since the mutex is
    // not recursive.
    return ready_.wait_for(lock, std::chrono::seconds(10), done);
  }

 private:
  const CloudStore* store_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<CloudStoreChange> changes_;
  // Declared last so that the mutex, the condition and the list exist before the observer is
  // registered, and so that the token is destroyed before them.
  ObserverToken token_;
};

class CloudStoreTest : public ::testing::Test {
 protected:
  testing::TempHome home_;
  // Only a path: a test that needs the folder creates it, and the first test relies on its
  // absence.
  fs::path folder_ = home_.root() / "synced";
};

TEST_F(CloudStoreTest, UsableOnlyWhileTheFolderExistsAndIsWritableAndNeverCreatesIt) {
  CloudStore store(folder_.string(), false);
  EXPECT_FALSE(store.isAvailable());
  EXPECT_FALSE(store.set("k", 1));
  EXPECT_FALSE(fs::exists(folder_)) << "the store must not create its folder";

  fs::create_directory(folder_);
  EXPECT_TRUE(store.isAvailable());
  EXPECT_TRUE(store.set("k", nlohmann::json::array({1, 2})));
  EXPECT_EQ(store.value("k"), nlohmann::json::array({1, 2}));
  EXPECT_EQ(nlohmann::json::parse(readFile(folder_ / "store.json")), nlohmann::json({{"k", {1, 2}}}));
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "store.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A fresh store has nothing in memory from the first one, so the value must come from the file.
  CloudStore again(folder_.string(), false);
  EXPECT_EQ(again.value("k"), nlohmann::json::array({1, 2}));

  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  bool asUser = false;
  // Root passes over mode bits, so the read-only folder would prove nothing to it. The override is
  // dropped in a thread of its own, and the checks run only if that worked.
  std::thread([&] {
    asUser = test::dropFileAccessOverride();
    if (asUser) {
      EXPECT_FALSE(store.isAvailable());
      EXPECT_FALSE(store.set("k", 3));
    }
  }).join();
  // Restored before the ASSERT below, which leaves the test when it fails and would otherwise
  // leave the folder read-only.
  fs::permissions(folder_, fs::perms::owner_all);
  ASSERT_TRUE(asUser) << "cannot write as a user";
  EXPECT_EQ(store.value("k"), nlohmann::json::array({1, 2}));
}

TEST_F(CloudStoreTest, AWritePastOneMegabyteIsRefusedAndAnnouncedAsAQuotaViolation) {
  fs::create_directory(folder_);
  CloudStore store(folder_.string(), false);
  ChangeLog changes(store);
  ASSERT_TRUE(store.set("small", "x"));
  const std::string before = readFile(folder_ / "store.json");

  // The value alone fills the limit, so the key and the punctuation push the file past it.
  EXPECT_FALSE(store.set("big", std::string(CloudStore::kMaxTotalBytes, 'a')));
  auto seen = changes.wait(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].reason, static_cast<int>(CloudChangeReason::quotaViolation));
  EXPECT_EQ(seen[0].changedKeys, std::vector<std::string>{"big"});
  EXPECT_FALSE(store.value("big"));
  EXPECT_EQ(readFile(folder_ / "store.json"), before);
  // Just under the limit is fine: the limit is on the whole file, in bytes.
  const std::size_t overhead = std::string(R"({"big":"","small":"x"})").size();
  // The overhead is 22 bytes, so the value is kMaxTotalBytes - 22 long and the file lands exactly
  // on the limit, which is still accepted.
  EXPECT_TRUE(store.set("big", std::string(CloudStore::kMaxTotalBytes - overhead, 'a')));
  EXPECT_EQ(fs::file_size(folder_ / "store.json"), CloudStore::kMaxTotalBytes);
}

TEST_F(CloudStoreTest, AnotherProcessWritingTheFileIsNoticedWithTheChangedKeysButOwnWritesAreNot) {
  fs::create_directory(folder_);
  CloudStore watched(folder_.string());
  ChangeLog changes(watched);
  // Written before the other device's key, so that an announcement of it would show up in the
  // first change checked below.
  ASSERT_TRUE(watched.set("own", 1));
  // Another device's copy of the folder, through its own store.
  CloudStore other(folder_.string(), false);
  ASSERT_TRUE(other.set("theirs", "v"));
  auto seen = changes.wait(1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].reason, static_cast<int>(CloudChangeReason::serverChange));
  EXPECT_EQ(seen[0].changedKeys, std::vector<std::string>{"theirs"}) << "the store's own write is no external change";
  EXPECT_EQ(watched.value("theirs"), "v");
  EXPECT_EQ(watched.value("own"), 1);
}

// Counts the identity announcements (folder came or went) of one store.
class IdentityLog {
 public:
  explicit IdentityLog(const CloudStore& store)
      : store_(&store), token_(NotificationCenter::shared().addObserver(kCloudIdentityDidChange, [this](const Notification& n) {
          // The payload here is the store's address itself, not a CloudStoreChange, and the cast
          // matches only the exact type `const CloudStore*`.
          const auto* from = std::any_cast<const CloudStore*>(&n.object);
          if (!from || *from != store_) return;
          std::lock_guard lock(mutex_);
          ++count_;
          ready_.notify_all();
        })) {}
  // The count runs from construction and is not reset: in the watcher test 1 is the arrival, 2 the
  // removal and 3 the return. A count already reached returns at once.
  bool wait(int count) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  const CloudStore* store_;
  std::mutex mutex_;
  std::condition_variable ready_;
  int count_ = 0;
  ObserverToken token_;
};

// The watcher sleeps on file events only: a folder that does not exist yet (nor its parent) is
// noticed when it is made, a file written there is read, and the folder going and coming back
// is noticed again.
TEST_F(CloudStoreTest, TheWatcherNoticesTheFolderComingAndGoingAndFilesWrittenInIt) {
  const fs::path folder = home_.root() / "mount" / "synced";
  CloudStore watched(folder.string());
  ChangeLog changes(watched);
  IdentityLog identity(watched);
  EXPECT_FALSE(watched.isAvailable());

  fs::create_directories(folder);
  ASSERT_TRUE(identity.wait(1)) << "the folder's arrival was not noticed";
  CloudStore other(folder.string(), false);
  ASSERT_TRUE(other.set("theirs", 1));
  auto seen = changes.wait(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].changedKeys, std::vector<std::string>{"theirs"});
  EXPECT_EQ(watched.value("theirs"), 1);

  // Takes the parent away as well, so the return has to be noticed from further up again.
  fs::remove_all(home_.root() / "mount");
  ASSERT_TRUE(identity.wait(2)) << "the folder's removal was not noticed";
  fs::create_directories(folder);
  ASSERT_TRUE(identity.wait(3));
  // (The file's removal may have been announced as a change of its own.)
  CloudStore again(folder.string(), false);
  ASSERT_TRUE(again.set("theirs", 2));
  // Waits for the value and not for a number of changes, because the removal may or may not have
  // added one.
  EXPECT_TRUE(changes.waitUntil([&] { return watched.value("theirs") == 2; }));
}

TEST_F(CloudStoreTest, AWriteKeepsWhatAnotherDeviceWroteMeanwhileAndDamagedFilesAreKeptAside) {
  fs::create_directory(folder_);
  CloudStore mine(folder_.string(), false);
  // Both stores are opened before either writes, so `mine` has not loaded "theirs" at opening; its
  // write must take in the file's present content to keep that key.
  CloudStore other(folder_.string(), false);
  ASSERT_TRUE(other.set("theirs", 1));
  ASSERT_TRUE(mine.set("mine", 2));
  EXPECT_EQ(nlohmann::json::parse(readFile(folder_ / "store.json")), nlohmann::json({{"mine", 2}, {"theirs", 1}}));

  // Cut off inside `true`, so it is no valid JSON. The temporary stream closes at the end of the
  // statement, which puts the bytes in the file before synchronize() reads it.
  std::ofstream(folder_ / "store.json") << "{\"mine\": [tru";
  EXPECT_TRUE(mine.synchronize());
  EXPECT_FALSE(mine.value("mine"));
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(folder_))
    keptAside |= entry.path().filename().string().rfind("store.json.corrupt-", 0) == 0;
  EXPECT_TRUE(keptAside);
}

TEST_F(CloudStoreTest, AFileOfEmptyValuesPastTheTreeBudgetIsKeptAsideNotParsed) {
  // Written by another device: 7.5 MB of "{}" would take hundreds of megabytes once parsed.
  fs::create_directory(folder_);
  {
    std::ofstream file(folder_ / "store.json", std::ios::binary);
    file << R"({"a":[)";
    for (int i = 0; i < 2500000; ++i) file << "{},";
    // The last element has no comma, so the text is valid JSON with 2,500,001 empty objects:
    // broken syntax cannot be the reason it is set aside.
    file << "{}]}";
  }
  CloudStore store(folder_.string(), false);
  EXPECT_FALSE(store.value("a"));
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(folder_))
    keptAside |= entry.path().filename().string().rfind("store.json.corrupt-", 0) == 0;
  EXPECT_TRUE(keptAside);
}

TEST_F(CloudStoreTest, StaleTemporariesBesideTheStoresAreRemovedWhenTheyAreOpened) {
  // What a kill -9 during an atomic write leaves, and look-alikes (the old name among them) that
  // are not ours to remove.
  fs::create_directory(folder_);
  fs::create_directories(home_.root() / "config");
  // An hour back puts the files before this process started, unlike the fresh one below.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto make = [&](const fs::path& path) {
    std::ofstream(path) << "{}";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);  // as the write makes it
    // Has to come last, since writing the content sets the time to now.
    fs::last_write_time(path, old);
  };
  const std::vector<fs::path> stale{folder_ / "store.json.tavek-tmp-a1B2c3",
                                    home_.root() / "config" / "defaults.json.tavek-tmp-Zz9yY8"};
  // These get the same age and mode as the stale ones, so only the name can save them: a suffix of
  // five characters instead of six, another file's name, something after the suffix, something
  // before the name, and the older infix.
  const std::vector<fs::path> kept{folder_ / "store.json.tavek-tmp-short", folder_ / "other.json.tavek-tmp-a1B2c3",
                                   folder_ / "store.json.tavek-tmp-a1B2c3.bak", folder_ / "xstore.json.tavek-tmp-a1B2c3",
                                   folder_ / "store.json.tmp-a1B2c3", home_.root() / "config" / "defaults.json.tmp-Zz9yY8"};
  for (const auto& path : stale) make(path);
  for (const auto& path : kept) make(path);
  // The name fits and the age is old, but it is a directory, so it must stay.
  fs::create_directory(folder_ / "store.json.tavek-tmp-DIRDIR");
  fs::last_write_time(folder_ / "store.json.tavek-tmp-DIRDIR", old);
  // Written after this process started: possibly another instance's write in progress.
  std::ofstream(folder_ / "store.json.tavek-tmp-fresh1") << "{}";
  // Name and mode now match a stale temporary, which leaves the age as the only difference.
  fs::permissions(folder_ / "store.json.tavek-tmp-fresh1", fs::perms::owner_read | fs::perms::owner_write);

  // Opening the two stores is what triggers the removal, so the files above must be in place
  // first.
  CloudStore store(folder_.string(), false);
  DefaultsStore defaults((home_.root() / "config" / "defaults.json").string());
  for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(folder_ / "store.json.tavek-tmp-DIRDIR"));
  EXPECT_TRUE(fs::exists(folder_ / "store.json.tavek-tmp-fresh1"));
}

TEST(CloudFolderSetting, ConfiguredFolderMustBeAbsoluteAndDefaultsToTheDataFolder) {
  testing::TempHome home;
  EXPECT_EQ(Config::fromJsonText(R"({"cloudFolder": "/mnt/sync/tavek"})").cloudFolder, "/mnt/sync/tavek");
  EXPECT_THROW(Config::fromJsonText(R"({"cloudFolder": "sync"})"), std::runtime_error);
  EXPECT_THROW(Config::fromJsonText(R"({"cloudFolder": 3})"), std::runtime_error);
  // The shared Config outlives a test, so it is set here rather than assumed, and put back to the
  // defaults at the end for the tests that follow.
  Config::setShared(Config::defaults());
  EXPECT_EQ(cloudFolderPath(), (home.root() / "data" / "tavek" / "cloud").string());
  // Asking for the path must not create the folder.
  EXPECT_FALSE(fs::exists(home.root() / "data" / "tavek" / "cloud"));
  Config::setShared(Config::fromJsonText(R"({"cloudFolder": "/mnt/sync/tavek"})"));
  EXPECT_EQ(cloudFolderPath(), "/mnt/sync/tavek");
  Config::setShared(Config::defaults());
}

}  // namespace
}  // namespace tavek::platform
