#include "platform/defaults.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "temp_home.hpp"
#include "support/file_access.hpp"
#include "support/shared_folder.hpp"

namespace tavek::platform {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DefaultsStore, RoundTripsThroughAPrivateFileWithNoTempLeft) {
  testing::TempHome home;
  auto path = home.root() / "store" / "defaults.json";
  {
    DefaultsStore store(path.string());
    EXPECT_FALSE(store.value("Tavek.SelectedLanguage"));
    store.set("Tavek.SelectedLanguage", "sk");
    store.set("RewardsCoordinator.Rewards", 12.5);
    store.set("flag", true);
    store.set("list", nlohmann::json::array({"a", "b"}));
    store.set("gone", 1);
    store.remove("gone");
    ASSERT_TRUE(store.synchronize());
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"defaults.json"});

  DefaultsStore again(path.string());
  EXPECT_EQ(again.string("Tavek.SelectedLanguage"), "sk");
  EXPECT_EQ(again.number("RewardsCoordinator.Rewards"), 12.5);
  EXPECT_EQ(again.boolean("flag"), true);
  EXPECT_EQ(again.value("list"), nlohmann::json::array({"a", "b"}));
  EXPECT_FALSE(again.value("gone"));
  // Typed getters answer only for their own type.
  EXPECT_FALSE(again.number("Tavek.SelectedLanguage"));
  EXPECT_FALSE(again.string("flag"));
  EXPECT_FALSE(again.boolean("RewardsCoordinator.Rewards"));
}

// A value of another type than its reader asks for (a hand-edited or damaged file) reads as
// absent with one line per value, however often it is read, until the key gets a new value.
// A large file read in the background holds up no caller that has nothing to wait for: a write
// (the end of a run that lost its display) returns at once, since no change can come before the
// read; a read of a value waits for it.
TEST(DefaultsStore, AFileReadInTheBackgroundHoldsUpOnlyTheReadsOfItsValues) {
  testing::TempHome home;
  const auto path = home.root() / "defaults.json";
  {
    std::ofstream file(path);
    file << "{";
    for (int i = 0; i < 20000; ++i) file << (i ? ",\n" : "\n") << "  \"key" << i << "\": \"" << std::string(100, 'v') << "\"";
    file << "\n}\n";
  }
  // The read is held until the write is over, so that nothing depends on how fast it is.
  std::promise<void> writeOver;
  DefaultsStore store(path.string(), DefaultsStore::Read::inBackground,
                      [over = writeOver.get_future().share()] { over.wait(); });
  std::atomic<bool> told{false};
  store.whenLoaded([&] { told = true; });
  EXPECT_TRUE(store.flush());
  EXPECT_FALSE(store.isLoaded()) << "the write waited for the read";
  EXPECT_FALSE(told);
  writeOver.set_value();
  EXPECT_EQ(store.string("key19999"), std::string(100, 'v'));
  EXPECT_TRUE(store.isLoaded());
  // The callbacks run on the reading thread once the values are in, so a read may return first.
  for (int wait = 0; wait < 1000 && !told; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(told);
  store.set("key0", "changed");
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(store.valueOnDisk("key0"), "changed");
}

// The program's store reads in the background (see shared()), and so does the one tests point
// elsewhere: the read runs on a thread of its own, and once it is over the end of a run (which
// stops a read under way) still writes what changed.
TEST(DefaultsStore, TheSharedStoreReadsOnAThreadOfItsOwn) {
  testing::TempHome home;
  const auto path = home.root() / "shared.json";
  std::ofstream(path) << R"({"k": 1})";
  std::thread::id reader;
  DefaultsStore::resetSharedForTesting(path.string(), [&] { reader = std::this_thread::get_id(); });
  EXPECT_NE(reader, std::thread::id());
  EXPECT_NE(reader, std::this_thread::get_id());
  DefaultsStore& store = DefaultsStore::shared();
  EXPECT_EQ(store.number("k"), 1);
  store.set("k", 2);
  store.stopReading();
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(store.valueOnDisk("k"), 2);
  DefaultsStore::resetSharedForTesting((home.root() / "other.json").string());
}

// The end of a run stops a read still under way rather than waiting for it: the stopped read
// keeps nothing, tells nobody (what it would tell may be gone), and the store then writes nothing
// over the file it did not read.
TEST(DefaultsStore, AReadStoppedAtTheEndKeepsNothingAndWritesNothing) {
  testing::TempHome home;
  const auto path = home.root() / "defaults.json";
  const std::string text = R"({"k": "kept"})";
  std::ofstream(path) << text;
  std::promise<DefaultsStore*> made;
  // The end comes before the read begins: the first chunk already sees the stop.
  DefaultsStore store(path.string(), DefaultsStore::Read::inBackground,
                      [self = made.get_future().share()] { self.get()->stopReading(); });
  std::atomic<bool> told{false};
  store.whenLoaded([&] { told = true; });
  made.set_value(&store);
  store.stopReading();
  EXPECT_TRUE(store.isLoaded());
  EXPECT_FALSE(told);
  EXPECT_FALSE(store.value("k"));
  store.set("k", "lost");
  EXPECT_FALSE(store.flush());
  EXPECT_EQ(readFile(path), text);
  EXPECT_EQ(entries(home.root()), std::vector<std::string>{"defaults.json"});
}

// What the background read throws (out of memory) reaches whoever needs a value, as a read on
// the caller's thread did, instead of ending the program from the reading thread.
TEST(DefaultsStore, AFailedBackgroundReadReachesTheReadersOfValues) {
  testing::TempHome home;
  const auto path = home.root() / "defaults.json";
  std::ofstream(path) << R"({"k": 1})";
  DefaultsStore store(path.string(), DefaultsStore::Read::inBackground, [] { throw std::bad_alloc(); });
  EXPECT_THROW(store.value("k"), std::bad_alloc);
  EXPECT_THROW(store.set("k", 2), std::bad_alloc);
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(readFile(path), R"({"k": 1})");
}

// A file that is there but cannot be read is not damaged: one line says why, it stays where it
// is (not moved aside, a link not replaced by a file), and nothing is written over it.
TEST(DefaultsStore, AFileItCannotReadIsLeftAloneWithOneLine) {
  testing::TempHome home;
  const auto path = home.root() / "defaults.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const std::vector<Case> cases{
      {"no permission",
       [&] {
         std::ofstream(path) << R"({"k": "old"})";
         ::chmod(path.c_str(), 0);
       },
       "Permission denied"},
      {"a loop of links",
       [&] {
         std::filesystem::create_symlink("loop.json", path);
         std::filesystem::create_symlink("defaults.json", home.root() / "loop.json");
       },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(home.root());
    c.make();
    const auto before = entries(home.root());
    std::unique_ptr<DefaultsStore> store;
    ::testing::internal::CaptureStdout();
    std::thread([&] {
      if (test::dropFileAccessOverride()) store = std::make_unique<DefaultsStore>(path.string());
    }).join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(store) << "cannot read as a user";
    EXPECT_EQ(out, "Defaults store " + path.string() + ": the file cannot be read (" + c.why +
                       "); left as it is, and nothing is written over it in this run\n");
    EXPECT_FALSE(store->value("k"));
    store->set("k", "new");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(store->synchronize());
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    store.reset();
    EXPECT_EQ(entries(home.root()), before);
    if (!std::filesystem::is_symlink(path)) {
      // Its mode is left as it was too. Only root reads a file of mode 0, so the test gives
      // itself the right to read back what it holds.
      EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::none);
      std::filesystem::permissions(path, std::filesystem::perms::owner_read);
      EXPECT_EQ(readFile(path), R"({"k": "old"})");
    }
  }
}

// A settings file kept with the user's other dotfiles, linked from the configuration folder:
// a change replaces the link's target, and the link stays. A link to nothing is not replaced
// by a file either: the write is refused with a line.
TEST(DefaultsStore, ALinkedFileStaysALink) {
  testing::TempHome home;
  std::filesystem::create_directories(home.root() / "dotfiles");
  std::filesystem::create_directories(home.root() / "config");
  const auto target = home.root() / "dotfiles" / "defaults.json";
  const auto link = home.root() / "config" / "defaults.json";
  std::ofstream(target) << R"({"k": "old"})";
  std::filesystem::create_symlink("../dotfiles/defaults.json", link);
  {
    DefaultsStore store(link.string());
    EXPECT_EQ(store.string("k"), "old");
    store.set("k", "new");
    EXPECT_TRUE(store.synchronize());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(DefaultsStore(target.string()).string("k"), "new");
  EXPECT_EQ(entries(home.root() / "dotfiles"), std::vector<std::string>{"defaults.json"});
  EXPECT_EQ(entries(home.root() / "config"), std::vector<std::string>{"defaults.json"});

  std::filesystem::remove(target);
  DefaultsStore store(link.string());
  store.set("k", "newer");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(store.synchronize());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("symbolic link"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A link is followed only to a regular file: one to a FIFO, a socket or a folder (as one to
// /dev/null, kept to stop a program from saving) is read as empty and never written through;
// the node stays what it was, and the refusal is one line however many changes come.
TEST(DefaultsStore, ALinkIsFollowedOnlyToARegularFile) {
  testing::TempHome home;
  const auto nodes = home.root() / "nodes";
  const auto link = home.root() / "config" / "defaults.json";
  struct Case {
    const char* name;
    const char* node;
    std::function<void(const std::filesystem::path&)> make;
    const char* kind;
    mode_t type;
  };
  const std::vector<Case> cases{
      {"a FIFO", "fifo", [](const auto& node) { ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0); }, "a FIFO", S_IFIFO},
      {"a socket", "socket",
       [](const auto& node) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(node.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, node.c_str());
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "a socket", S_IFSOCK},
      {"a folder", "folder", [](const auto& node) { std::filesystem::create_directory(node); }, "a folder", S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(nodes);
    std::filesystem::create_directories(link.parent_path());
    const auto node = nodes / c.node;
    c.make(node);
    // Through a chain, as through one link.
    std::filesystem::create_symlink(node, nodes / "link");
    std::filesystem::create_symlink("../nodes/link", link);
    ::testing::internal::CaptureStdout();
    DefaultsStore store(link.string());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Defaults store " + link.string() + ": not a regular file, starting empty\n");
    ::testing::internal::CaptureStdout();
    for (const char* language : {"sk", "cs", "en"}) {
      store.set("Tavek.SelectedLanguage", language);
      EXPECT_FALSE(store.synchronize());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Defaults store " + link.string() + ": write failed: it is a symbolic link to " + c.kind + " (" +
                  node.string() + "), and a link is followed only to a regular file; nothing is written over it\n");
    struct stat info {};
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::vector<std::string> kept{c.node, "link"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(nodes), kept);
    EXPECT_EQ(entries(link.parent_path()), std::vector<std::string>{"defaults.json"});
  }
}

// A write refused for a cause that the next change does not remove (a link to nothing or in a
// loop, a folder Tavek may not write) is said once in a run, not at every change.
TEST(DefaultsStore, ARefusedWriteIsSaidOnce) {
  testing::TempHome home;
  const auto link = home.root() / "config" / "defaults.json";
  const auto closed = home.root() / "closed";
  struct Case {
    const char* name;
    std::function<void()> make;  // after the store has read its file
    std::string line;
  };
  const std::vector<Case> cases{
      {"a link to nothing", [&] { std::filesystem::create_symlink("../gone.json", link); },
       "it is a symbolic link that leads to no file (No such file or directory); nothing is written over it"},
      {"a loop of links",
       [&] {
         std::filesystem::create_symlink("loop.json", link);
         std::filesystem::create_symlink("defaults.json", link.parent_path() / "loop.json");
       },
       "it is a symbolic link that leads to no file (Too many levels of symbolic links); nothing is written over it"},
      {"a folder Tavek may not write",
       [&] {
         std::filesystem::create_directories(closed);
         std::ofstream(closed / "defaults.json") << "{}";
         std::filesystem::create_symlink("../closed/defaults.json", link);
         ::chmod(closed.c_str(), 0500);
       },
       "cannot create a temporary file: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(closed.c_str(), 0700);
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(link.parent_path());
    DefaultsStore store(link.string());
    c.make();
    ::testing::internal::CaptureStdout();
    bool asUser = false;
    std::thread([&] {
      asUser = test::dropFileAccessOverride();
      if (!asUser) return;
      for (const char* language : {"sk", "cs", "en"}) {
        store.set("Tavek.SelectedLanguage", language);
        EXPECT_FALSE(store.synchronize());
      }
    }).join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(asUser) << "cannot write as a user";
    EXPECT_EQ(out, "Defaults store " + link.string() + ": write failed: " + c.line + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  ::chmod(closed.c_str(), 0700);
}

// A write through a link makes its temporary beside the link's target: what a write cut short
// (kill -9) left there is gone at the next start, through a chain of links as well.
TEST(DefaultsStore, LeftoversBesideALinksTargetGoAtStart) {
  testing::TempHome home;
  const auto dotfiles = home.root() / "dotfiles";
  const auto config = home.root() / "config";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(config);
  std::ofstream(dotfiles / "defaults.json") << R"({"k": "kept"})";
  std::filesystem::create_symlink("defaults.json", dotfiles / "chain.json");
  std::filesystem::create_symlink("../dotfiles/chain.json", config / "defaults.json");
  const auto leftover = dotfiles / "defaults.json.tavek-tmp-a1B2c3";
  std::ofstream(leftover) << R"({"k": "half)";
  std::filesystem::permissions(leftover, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  DefaultsStore store((config / "defaults.json").string());
  EXPECT_EQ(store.string("k"), "kept");
  EXPECT_EQ(entries(dotfiles), (std::vector<std::string>{"chain.json", "defaults.json"}));
  store.set("k", "new");
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(entries(dotfiles), (std::vector<std::string>{"chain.json", "defaults.json"}));
  EXPECT_TRUE(std::filesystem::is_symlink(config / "defaults.json"));
}

// A player started while a store is written (from another thread) inherits every descriptor not
// closed on exec, for as long as it plays: none may be open on the store's file, nor hold its lock.
TEST(DefaultsStore, AProgramStartedWhileAFileIsWrittenGetsNoDescriptorOfIt) {
  testing::TempHome home;
  const auto file = home.root() / "defaults.json";
  std::vector<std::string> inherited;
  setTemporaryWrittenHookForTesting([&inherited, &file](const std::string& temporary) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const auto target = std::filesystem::read_symlink(entry.path(), error).string();
      if (error || (target != temporary && target != file.string())) continue;
      const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC)) inherited.push_back(target);
    }
  });
  std::string error;
  EXPECT_TRUE(writeFileAtomically(file.string(), R"({"k": "v"})", error)) << error;
  setTemporaryWrittenHookForTesting({});
  EXPECT_EQ(inherited, std::vector<std::string>{});
  EXPECT_EQ(readFile(file), R"({"k": "v"})");
}

// Sets a file's (or a link's own) time of last change, in seconds since 1970.
void setModified(const std::filesystem::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

constexpr std::time_t kIn2020 = 1577836800;

// The start removes beside a link's target (a dotfiles folder, full of the user's and other
// programs' files) and in its own folder only what a write of its own left: its mark in the name,
// and still the private, single-named, unlocked file that write makes. Everything else stays.
// A second Tavek (another home) writing through a link to the same target while this one starts
// keeps its temporary, and its write lands.
TEST(DefaultsStore, AStartRemovesOnlyTheTemporariesItsOwnWritesLeft) {
  testing::TempHome home;
  namespace fs = std::filesystem;
  const auto dotfiles = home.root() / "dotfiles";
  const auto config = home.root() / "config";
  const auto otherConfig = home.root() / "other" / "config";
  for (const auto& folder : {dotfiles, config, otherConfig}) fs::create_directories(folder);
  const auto target = dotfiles / "tavek.json";
  std::ofstream(target) << R"({"k": "kept"})";
  fs::create_symlink("../dotfiles/tavek.json", config / "defaults.json");
  fs::create_symlink("../../dotfiles/tavek.json", otherConfig / "defaults.json");
  const auto notes = dotfiles / "notes.txt";
  std::ofstream(notes) << "the user's notes";
  // The second Tavek started before this one: it has looked beside the target already.
  DefaultsStore second((otherConfig / "defaults.json").string());

  enum class Kind { file, privateFile, otherOwner, written, hardLink, link, dangling, folder, fifo, leftover };
  struct Case {
    fs::path folder;
    const char* name;
    Kind kind;
    bool kept;
  };
  const std::vector<Case> cases{
      // The user's files, by the names the last cleanup took for its own.
      {dotfiles, "tavek.json.tmp-backup", Kind::file, true},
      {dotfiles, "tavek.json.tmp-241215", Kind::file, true},
      {dotfiles, "tavek.json.tmp-ABCDEF", Kind::file, true},
      {dotfiles, "tavek.json.tmp-abcd12", Kind::file, true},
      {dotfiles, "tavek.json.tmp-n0tes1", Kind::hardLink, true},
      // Another program's temporaries of the same target, private as mkstemp makes them.
      {dotfiles, "tavek.json.a8Kq2Z", Kind::privateFile, true},
      {dotfiles, "tavek.json.tmp-a8Kq2Z", Kind::privateFile, true},
      // Tavek's mark, on what its write never makes.
      {dotfiles, "tavek.json.tavek-tmp-n0tes2", Kind::hardLink, true},
      {dotfiles, "tavek.json.tavek-tmp-Mode44", Kind::file, true},
      {dotfiles, "tavek.json.tavek-tmp-Other1", Kind::otherOwner, true},
      {dotfiles, "tavek.json.tavek-tmp-Fresh1", Kind::written, true},
      {dotfiles, "tavek.json.tavek-tmp-short", Kind::privateFile, true},
      {dotfiles, "notes.txt.tavek-tmp-a1B2c3", Kind::privateFile, true},
      // Links, folders and FIFOs under either name.
      {dotfiles, "tavek.json.tmp-link01", Kind::link, true},
      {dotfiles, "tavek.json.tavek-tmp-link02", Kind::link, true},
      {dotfiles, "tavek.json.tavek-tmp-gone01", Kind::dangling, true},
      {dotfiles, "tavek.json.tmp-dir001", Kind::folder, true},
      {dotfiles, "tavek.json.tavek-tmp-dir002", Kind::folder, true},
      {dotfiles, "tavek.json.tmp-fifo01", Kind::fifo, true},
      {dotfiles, "tavek.json.tavek-tmp-fifo02", Kind::fifo, true},
      // What a write of an earlier run left beside the target.
      {dotfiles, "tavek.json.tavek-tmp-a1B2c3", Kind::leftover, false},
      // Tavek's own folder: the user's file by the old name stays, a leftover of ours goes.
      {config, "defaults.json.tmp-backup", Kind::file, true},
      {config, "defaults.json.tmp-Zz9yY8", Kind::privateFile, true},
      {config, "defaults.json.tavek-tmp-Zz9yY8", Kind::leftover, false},
  };
  const bool root = ::geteuid() == 0;
  const auto modeOf = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  ::chmod(notes.c_str(), 0600);
  setModified(notes, kIn2020);
  for (const auto& c : cases) {
    const auto path = c.folder / c.name;
    switch (c.kind) {
      case Kind::file:
        std::ofstream(path) << "the user's";
        ::chmod(path.c_str(), 0644);
        break;
      case Kind::privateFile:
      case Kind::otherOwner:
      case Kind::written:
      case Kind::leftover:
        std::ofstream(path) << R"({"k": "half)";
        ::chmod(path.c_str(), 0600);
        if (c.kind == Kind::otherOwner && (!root || ::chown(path.c_str(), 65534, 65534) != 0)) continue;
        break;
      case Kind::hardLink: fs::create_hard_link(notes, path); break;
      case Kind::link: fs::create_symlink("notes.txt", path); break;
      case Kind::dangling: fs::create_symlink("gone.txt", path); break;
      case Kind::folder: fs::create_directory(path); ::chmod(path.c_str(), 0600); break;
      case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
    // Written after this start (below), as another Tavek's write in progress is.
    setModified(path, c.kind == Kind::written ? std::time(nullptr) + 3600 : kIn2020);
  }
  setModified(notes, kIn2020);

  // The second Tavek's write, held once its temporary holds the data (as a slow card holds it),
  // and dated before this start: only its lock tells it is under way.
  std::promise<std::string> made;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  setTemporaryWrittenHookForTesting([&made, released, prefix = (target.string() + ".")](const std::string& temp) {
    if (temp.rfind(prefix, 0) != 0) return;
    made.set_value(temp);
    released.wait();
  });
  second.set("k", "second");
  std::future<bool> written = std::async(std::launch::async, [&second] { return second.synchronize(); });
  auto temporary = made.get_future();
  ASSERT_EQ(temporary.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const fs::path writing = temporary.get();
  setModified(writing, kIn2020);

  restartTemporaryCleanupForTesting();  // this Tavek starts now
  DefaultsStore first((config / "defaults.json").string());
  EXPECT_EQ(first.string("k"), "kept");
  for (const auto& c : cases) {
    if (c.kind == Kind::otherOwner && !root) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(c.folder / c.name)), c.kept) << c.name;
  }
  EXPECT_TRUE(fs::exists(writing)) << "the second Tavek's write under way";
  EXPECT_EQ(readFile(notes), "the user's notes");
  EXPECT_EQ(fs::hard_link_count(notes), 3u);
  EXPECT_EQ(modeOf(dotfiles / "tavek.json.tmp-abcd12"), 0644u);

  release.set_value();
  EXPECT_TRUE(written.get());
  setTemporaryWrittenHookForTesting({});
  EXPECT_FALSE(fs::exists(writing));
  EXPECT_EQ(DefaultsStore(target.string()).string("k"), "second");
  EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
  EXPECT_TRUE(fs::is_symlink(otherConfig / "defaults.json"));
}

// A start that comes in the moment between a write's making of its temporary and its lock takes
// the file for a leftover: made before that start, private, unlocked. The write goes on under
// another name, whether the start has removed the file by then or still holds its lock to do so.
TEST(AtomicFile, AWriteWhoseTemporaryAStartTookGoesOnUnderAnotherName) {
  testing::TempHome home;
  const auto folder = home.root() / "store";
  std::filesystem::create_directories(folder);
  const auto file = folder / "defaults.json";
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed by the start" : "locked by the start");
    std::ofstream(file) << R"({"k": "old"})";
    std::vector<std::string> made;
    int held = -1;
    setTemporaryMadeHookForTesting([&](const std::string& temporary) {
      made.push_back(temporary);
      if (made.size() > 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file's time
      restartTemporaryCleanupForTesting();  // another Tavek starts now
      if (removed) {
        EXPECT_EQ(removeStaleTemporaries(file.string()), 1u);
      } else {  // what that start does before the name goes
        held = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
      }
    });
    std::string error;
    const bool written = writeFileAtomically(file.string(), R"({"k": "new"})", error);
    setTemporaryMadeHookForTesting({});
    if (held >= 0) {
      ::unlink(made.front().c_str());
      ::close(held);
    }
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(readFile(file), R"({"k": "new"})");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"defaults.json"});
  }
}

using test::folderSharedWithChild;

// A write through a link that kill -9 cuts short leaves its temporary beside the target; the next
// start takes it for what it is and removes it, and nothing else.
TEST(DefaultsStoreDeathTest, TheLeftoverOfAWriteCutShortByKillGoesAtTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kFolderVariable = "TAVEK_TEST_CUT_WRITE_FOLDER";
  const std::filesystem::path folder = folderSharedWithChild(kFolderVariable, "tavek-cut");
  ASSERT_FALSE(folder.empty());
  const auto dotfiles = folder / "dotfiles";
  const auto link = folder / "config" / "defaults.json";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(link.parent_path());
  std::ofstream(dotfiles / "tavek.json") << R"({"k": "kept"})";
  std::error_code exists;
  std::filesystem::create_symlink("../dotfiles/tavek.json", link, exists);
  EXPECT_EXIT(
      {
        setTemporaryWrittenHookForTesting([](const std::string&) { ::raise(SIGKILL); });
        DefaultsStore store(link.string());
        store.set("k", "cut short");
        store.synchronize();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto left = entries(dotfiles);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], "tavek.json");
  EXPECT_EQ(left[1].rfind("tavek.json.tavek-tmp-", 0), 0u) << left[1];
  EXPECT_NE(readFile(dotfiles / left[1]).find("cut short"), std::string::npos);

  restartTemporaryCleanupForTesting();  // the next start
  {
    DefaultsStore after(link.string());
    EXPECT_EQ(after.string("k"), "kept");
    EXPECT_EQ(entries(dotfiles), std::vector<std::string>{"tavek.json"});
  }
  std::filesystem::remove_all(folder);
  ::unsetenv(kFolderVariable);
}

// Bytes this process has read from files so far.
std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// Whether this process holds `path` open.
bool isOpen(const std::filesystem::path& path) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return false;
  bool open = false;
  while (const dirent* entry = ::readdir(fds)) {
    std::error_code error;
    const auto file = std::filesystem::read_symlink(std::filesystem::path("/proc/self/fd") / entry->d_name, error);
    if (file == path) open = true;
  }
  ::closedir(fds);
  return open;
}

// A file that grows while it is read (another program appending to it) is read no further than
// the limit, whatever size it had when it was opened: it is then too large, and kept aside as
// one that was too large from the start. The file grows (sparse, at no cost on disk) to twice the
// limit once the store has it open; a read that was over before the growth tries again.
TEST(DefaultsStore, AFileThatGrowsWhileItIsReadIsReadNoFurtherThanTheLimit) {
  testing::TempHome home;
  const auto path = home.root() / "defaults.json";
  constexpr auto kGrown = 2 * DefaultsStore::kMaxFileBytes;
  // The limit and a little more: this process reads /proc while it counts.
  constexpr auto kWithinTheLimit = DefaultsStore::kMaxFileBytes + (1u << 20);
  auto growWhenOpened = [&](const std::function<void()>& read) {
    std::ofstream(path).close();
    std::filesystem::resize_file(path, DefaultsStore::kMaxFileBytes - (1u << 20));
    std::atomic<bool> over{false};
    std::thread grower([&] {
      while (!over && !isOpen(path)) std::this_thread::yield();
      if (!over) std::filesystem::resize_file(path, kGrown);
    });
    read();
    over = true;
    grower.join();
  };
  std::string out;
  for (int attempt = 0; attempt < 20 && out.find("too large") == std::string::npos; ++attempt) {
    for (const auto& name : entries(home.root())) std::filesystem::remove(home.root() / name);
    ::testing::internal::CaptureStdout();
    const std::uint64_t before = bytesRead();
    growWhenOpened([&] { EXPECT_FALSE(DefaultsStore(path.string()).value("k")); });
    EXPECT_LT(bytesRead() - before, kWithinTheLimit);
    out = ::testing::internal::GetCapturedStdout();
  }
  const auto names = entries(home.root());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(out, "Defaults store " + path.string() + ": the file is too large; kept as " +
                     (home.root() / names[0]).string() + ", starting empty\n");
  EXPECT_EQ(std::filesystem::file_size(home.root() / names[0]), kGrown);

  // A look at the file on disk stops at the limit too, and leaves the file where it is.
  DefaultsStore store(path.string());
  const std::uint64_t before = bytesRead();
  growWhenOpened([&] { EXPECT_FALSE(store.valueOnDisk("k")); });
  EXPECT_LT(bytesRead() - before, kWithinTheLimit);
}

TEST(DefaultsStore, WrongTypedValuesAreSkippedWithOneLineEach) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  std::ofstream(path) << R"({"language": 5, "rewards": "many", "flag": "yes", "fine": "sk"})";
  DefaultsStore store(path.string());
  ::testing::internal::CaptureStdout();
  for (int read = 0; read < 3; ++read) {
    EXPECT_FALSE(store.string("language"));
    EXPECT_FALSE(store.number("rewards"));
    EXPECT_FALSE(store.boolean("flag"));
    EXPECT_EQ(store.string("fine"), "sk");
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Defaults store " + path.string() + ": the value of language is not a text; skipped\n" +
                     "Defaults store " + path.string() + ": the value of rewards is not a number; skipped\n" +
                     "Defaults store " + path.string() + ": the value of flag is not true or false; skipped\n");
  // A new value of the wrong type is a new report; one of the right type reads.
  store.set("language", nlohmann::json::array());
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(store.string("language"));
  EXPECT_FALSE(store.string("language"));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  store.set("language", "cs");
  EXPECT_EQ(store.string("language"), "cs");
}

TEST(DefaultsStore, PendingChangesAreWrittenWhenTheStoreGoesAway) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  { DefaultsStore(path.string()).set("k", "v"); }
  EXPECT_EQ(DefaultsStore(path.string()).string("k"), "v");
}

TEST(DefaultsStore, CorruptFileIsKeptAsideNotOverwritten) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  for (const char* damaged : {"{\"a\": ", "[1, 2]"}) {
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(home.root());
    std::ofstream(path) << damaged;
    ::testing::internal::CaptureStdout();
    DefaultsStore store(path.string());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(store.value("a"));
    store.set("a", 1);
    ASSERT_TRUE(store.synchronize());
    auto names = entries(home.root());
    ASSERT_EQ(names.size(), 2u) << out;
    EXPECT_EQ(names[0], "defaults.json");
    EXPECT_EQ(names[1].rfind("defaults.json.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(readFile(home.root() / names[1]), damaged);
  }
}

// Reading, copying and writing JSON values recurses once per level: a damaged file nested a
// million levels deep would overflow the stack at every start, so it counts as damaged.
TEST(DefaultsStore, AbsurdlyNestedFileIsKeptAside) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  const std::string damaged = "{\"a\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  std::ofstream(path) << damaged;
  ::testing::internal::CaptureStdout();
  DefaultsStore store(path.string());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("nested too deeply"), std::string::npos) << out;
  EXPECT_FALSE(store.value("a"));
  store.set("b", 1);
  ASSERT_TRUE(store.synchronize());
  auto names = entries(home.root());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(readFile(home.root() / names[1]).size(), damaged.size());
}

// What the next start could not read (a file past the size limit, values nested past the
// parser's limit) is never written: one line, and the file on disk keeps what it had.
TEST(DefaultsStore, RefusesAWriteItCouldNotReadBack) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  DefaultsStore store(path.string());
  store.set("setting", "kept");
  ASSERT_TRUE(store.synchronize());
  const std::string before = readFile(path);

  nlohmann::json nested = 1;
  for (int i = 0; i < 600; ++i) nested = nlohmann::json::array({nested});
  const std::vector<std::pair<const char*, nlohmann::json>> cases = {
      {"too large", std::string(DefaultsStore::kMaxFileBytes, 'x')},
      {"too deep", nested},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(store.wouldFit("big", value));
    store.set("big", value);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(store.synchronize());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("not written"), std::string::npos) << out;
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(entries(home.root()), std::vector<std::string>{"defaults.json"});
    store.remove("big");
    EXPECT_TRUE(store.synchronize());
  }
  EXPECT_TRUE(store.wouldFit("big", std::string(1000, 'x')));
  EXPECT_EQ(DefaultsStore(path.string()).string("setting"), "kept");
}

TEST(DefaultsStore, AFileOverTheLimitAtStartIsKeptAsideWithOneLine) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  {
    std::ofstream out(path);
    out << "{\"a\": \"" << std::string(DefaultsStore::kMaxFileBytes, 'x') << "\"}";
  }
  ::testing::internal::CaptureStdout();
  DefaultsStore store(path.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("too large"), std::string::npos) << out;
  EXPECT_FALSE(store.value("a"));
  auto names = entries(home.root());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("defaults.json.corrupt-", 0), 0u) << names[0];
}

// A large value is made and written on the store's writer thread; a read before then makes it on
// the spot, and a later change of the key wins over a value still being made.
TEST(DefaultsStore, DeferredValuesAreMadeAndWrittenOffTheCallersThread) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  DefaultsStore store(path.string());
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> madeElsewhere{false};
  const auto first = store.revision("rows");
  const auto revision = store.setDeferred("rows", [&] {
    madeElsewhere = std::this_thread::get_id() != caller;
    return nlohmann::json("made");
  });
  EXPECT_NE(revision, first);
  EXPECT_EQ(store.revision("rows"), revision);
  EXPECT_FALSE(store.valueOnDisk("rows"));
  store.synchronizeLater();
  ASSERT_TRUE(store.flush());
  EXPECT_TRUE(madeElsewhere);
  EXPECT_EQ(store.valueOnDisk("rows"), nlohmann::json("made"));

  store.setDeferred("rows", [] { return nlohmann::json("read early"); });
  EXPECT_EQ(store.string("rows"), "read early");
  store.setDeferred("rows", [] { return nlohmann::json("superseded"); });
  store.set("rows", "set later");
  store.setDeferred("other", []() -> nlohmann::json { throw std::runtime_error("cannot"); });
  ::testing::internal::CaptureStdout();
  store.synchronizeLater();
  ASSERT_TRUE(store.flush());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot make the value of other"), std::string::npos);
  DefaultsStore again(path.string());
  EXPECT_EQ(again.string("rows"), "set later");
  EXPECT_FALSE(again.value("other"));
}

// A value still being made when a newer one replaces it: the newer value reaches the file, and
// flush() says true only once the file holds it.
TEST(DefaultsStore, AValueReplacedWhileItIsMadeStillReachesTheFile) {
  using namespace std::chrono_literals;
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  DefaultsStore store(path.string());
  store.set("rows", "old");
  ASSERT_TRUE(store.synchronize());
  std::atomic<bool> making{false};
  store.setDeferred("rows", [&making] {
    making = true;
    std::this_thread::sleep_for(300ms);
    return nlohmann::json("first");
  });
  store.synchronizeLater();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!making && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(making);
  store.setDeferred("rows", [] { return nlohmann::json("second"); });
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(store.valueOnDisk("rows"), nlohmann::json("second"));
  EXPECT_EQ(store.string("rows"), "second");
  EXPECT_EQ(DefaultsStore(path.string()).string("rows"), "second");
}

// The file is the values as one indented JSON object, whichever values changed since the last
// write: byte for byte what an earlier build wrote and reads.
TEST(DefaultsStore, TheFileIsTheIndentedObjectWhateverChanged) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  DefaultsStore store(path.string());
  store.set("x", 1);
  ASSERT_TRUE(store.synchronize());
  store.remove("x");
  ASSERT_TRUE(store.synchronize());
  EXPECT_EQ(readFile(path), "{}\n");
  nlohmann::json expected = nlohmann::json::object();
  const auto change = [&](const std::string& key, const nlohmann::json& value) {
    store.set(key, value);
    expected[key] = value;
  };
  change("text", "a \"quoted\" line\nwith \xff invalid UTF-8");
  change("nested", {{"list", {1, 2.5, nullptr, {{"deep", {true, false}}}}}, {"empty", nlohmann::json::array()}});
  change("large", nlohmann::json::array({std::string(10000, 'l'), {{"more", std::string(5000, 'm')}}}));
  ASSERT_TRUE(store.synchronize());
  const auto format = [](const nlohmann::json& values) {
    return values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
  EXPECT_EQ(readFile(path), format(expected));
  change("a first", 0);  // around the large value, whose text the store keeps between writes
  change("text", "changed");
  ASSERT_TRUE(store.synchronize());
  EXPECT_EQ(readFile(path), format(expected));
  EXPECT_EQ(DefaultsStore(path.string()).value("nested"), expected["nested"]);
}

// What the store accepts at start it can write back: a compact file whose values take more than
// the limit once written indented is kept aside at start, not refused at every later write.
TEST(DefaultsStore, AFileThatCouldNotBeWrittenBackIsKeptAsideAtStart) {
  testing::TempHome home;
  auto path = home.root() / "defaults.json";
  // Nested arrays: two bytes a level in the compact text, a line of growing indentation once
  // written back.
  nlohmann::json deep = 1;
  for (int i = 0; i < 500; ++i) deep = nlohmann::json::array({deep});
  const std::size_t entryBytes = nlohmann::json({{"k000", deep}}).dump(2).size();
  const std::size_t overTheLimit = DefaultsStore::kMaxFileBytes / entryBytes + 1;
  for (const std::size_t keys : {std::size_t{2}, overTheLimit}) {
    SCOPED_TRACE(keys);
    std::filesystem::remove_all(home.root());
    std::filesystem::create_directories(home.root());
    nlohmann::json values = nlohmann::json::object();
    for (std::size_t i = 0; i < keys; ++i) values["k" + std::to_string(1000 + i)] = deep;
    const std::string compact = values.dump();
    ASSERT_LT(compact.size(), DefaultsStore::kMaxFileBytes / 100);
    std::ofstream(path) << compact;
    ::testing::internal::CaptureStdout();
    DefaultsStore store(path.string());
    store.set("setting", "new");
    const bool written = store.synchronize();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written) << out;
    auto names = entries(home.root());
    if (keys < overTheLimit) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(store.value("k1000"), deep);
      EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_NE(out.find("too large"), std::string::npos) << out;
      EXPECT_FALSE(store.value("k1000"));
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(readFile(home.root() / names[1]), compact);
    }
    EXPECT_EQ(DefaultsStore(path.string()).string("setting"), "new");
  }
}

TEST(DefaultsStore, FailedWriteReportsFalseAndKeepsTheChange) {
  testing::TempHome home;
  auto directory = home.root() / "ro";
  std::filesystem::create_directories(directory);
  DefaultsStore store((directory / "defaults.json").string());
  store.set("k", 1);
  ::chmod(directory.c_str(), 0500);
  ::testing::internal::CaptureStdout();
  bool asUser = false;
  std::thread([&] {  // root writes anywhere
    asUser = test::dropFileAccessOverride();
    if (asUser) {
      EXPECT_FALSE(store.synchronize());
    }
  }).join();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("write failed"), std::string::npos);
  ASSERT_TRUE(asUser) << "cannot write as a user";
  ::chmod(directory.c_str(), 0700);
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(DefaultsStore((directory / "defaults.json").string()).number("k"), 1);
}

TEST(DefaultsStore, ConcurrentWritersAndTheSharedStore) {
  testing::TempHome home;
  auto path = home.root() / "shared.json";
  DefaultsStore::resetSharedForTesting(path.string());
  DefaultsStore& store = DefaultsStore::shared();
  EXPECT_EQ(store.path(), path.string());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        store.set("k" + std::to_string(t), i);
        store.synchronize();
      }
    });
  for (auto& thread : threads) thread.join();
  DefaultsStore reread(path.string());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.number("k" + std::to_string(t)), 49);
  DefaultsStore::resetSharedForTesting((home.root() / "other.json").string());
  EXPECT_FALSE(DefaultsStore::shared().value("k0"));
}

}  // namespace
}  // namespace tavek::platform
