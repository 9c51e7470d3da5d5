#include "platform/player_launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/scheduling.hpp"
#include "temp_home.hpp"

namespace tavek::platform {
namespace {

namespace fs = std::filesystem;

// A fake PATH of programs that write their arguments, one a line, beside themselves, and a
// fake set of MIME defaults.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = home.root() / "bin";
    fs::create_directories(bin);
    for (const char* name : {"vlc", "mpv", "xdg-open"}) {
      fs::path program = bin / name;
      std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                "mv \"$0.tmp\" \"$0.args\"\n";
      ::chmod(program.c_str(), 0755);
    }
    std::ofstream(bin / "not-executable") << "#!/bin/sh\n";
    writeDefaults("[Added Associations]\nx-scheme-handler/iina=iina.desktop;\n"
                  "[Default Applications]\n# a comment\nx-scheme-handler/infuse = infuse.desktop;\n"
                  "x-scheme-handler/empty=;\n");
  }
  void writeDefaults(const std::string& text) {
    fs::create_directories(home.root() / "config");
    std::ofstream(home.root() / "config" / "mimeapps.list") << text;
  }
  std::shared_ptr<PlayerLauncher> launcher(std::string path = "") {
    SystemPlayerLauncherOptions options;
    options.path = path.empty() ? "relative/bin:" + bin.string() : path;
    options.mimeappsFiles = {(home.root() / "missing.list").string(), (home.root() / "config" / "mimeapps.list").string()};
    return makeSystemPlayerLauncher(options);
  }
  // The argument vector the fake program recorded (waits for the detached program).
  std::vector<std::string> recorded(const std::string& program) {
    fs::path file = bin / (program + ".args");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TempHome home;
  fs::path bin;
};

TEST_F(LauncherTest, SchemesCountAsInstalledOnlyWithADefaultHandler) {
  auto l = launcher();
  EXPECT_TRUE(l->hasSchemeHandler("infuse"));
  EXPECT_TRUE(l->hasSchemeHandler("INFUSE"));
  EXPECT_FALSE(l->hasSchemeHandler("iina"));   // only an added association
  EXPECT_FALSE(l->hasSchemeHandler("empty"));  // no handler named
  EXPECT_FALSE(l->hasSchemeHandler("vlc-x-callback"));
  EXPECT_FALSE(l->hasSchemeHandler("infuse\nx"));
  EXPECT_FALSE(l->hasSchemeHandler(""));
}

TEST_F(LauncherTest, ProgramsAreFoundOnlyAsExecutablesInAbsolutePathFolders) {
  auto l = launcher();
  EXPECT_EQ(l->findProgram("vlc"), (bin / "vlc").string());
  EXPECT_EQ(l->findProgram("not-executable"), std::nullopt);
  EXPECT_EQ(l->findProgram("../bin/vlc"), std::nullopt);
  EXPECT_EQ(l->findProgram("nothing"), std::nullopt);
  EXPECT_EQ(launcher("/nonexistent")->findProgram("vlc"), std::nullopt);
}

TEST_F(LauncherTest, PlayersGetTheLinkAsOneArgumentAfterDoubleDash) {
  auto l = launcher();
  // Shell syntax in a link is only text: no shell ever sees it.
  auto link = *Url::parse("https://cdn.example/a.mkv?x=1&y=$(touch%20pwned);--help");
  ASSERT_TRUE(l->startPlayer(*l->findProgram("vlc"), {"--fullscreen"}, link));
  EXPECT_EQ(recorded("vlc"), (std::vector<std::string>{"--fullscreen", "--", link.text()}));
  EXPECT_FALSE(fs::exists(bin / "pwned"));

  for (const char* text : {"file:///etc/passwd", "ftp://h/a", "--help"}) {
    auto other = Url::parse(text);
    if (other) {
      EXPECT_FALSE(l->startPlayer(*l->findProgram("mpv"), {"--fs"}, *other)) << text;
    }
  }
  EXPECT_FALSE(fs::exists(bin / "mpv.args"));
}

TEST_F(LauncherTest, SchemeLinksGoToXdgOpen) {
  auto l = launcher();
  auto link = *Url::parse("infuse://x-callback-url/play?url=https%3A//h/a.mkv");
  ASSERT_TRUE(l->openWithHandler(link));
  EXPECT_EQ(recorded("xdg-open"), (std::vector<std::string>{link.text()}));
  EXPECT_FALSE(l->openWithHandler(*Url::parse("vlc-x-callback://x-callback-url/stream")));  // no handler
}

// This program's threads take short turns; a player it starts takes the usual ones, like any
// other program on the box.
TEST_F(LauncherTest, APlayerStartsWithTheUsualTurn) {
  preferShortTurns();
  const bool shortTurns = turnOf(::gettid()) == std::chrono::nanoseconds(kShortTurn);
  // A player that says who it is and keeps running (as itself) until it is stopped.
  std::ofstream(bin / "lingering") << "#!/bin/sh\nprintf '%s\\n' $$ > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n"
                                      "exec sleep 60\n";
  ::chmod((bin / "lingering").c_str(), 0755);
  auto l = launcher();
  ASSERT_TRUE(l->startPlayer(*l->findProgram("lingering"), {}, *Url::parse("https://cdn.example/a.mkv")));
  const auto lines = recorded("lingering");
  ASSERT_EQ(lines.size(), 1u);
  const pid_t player = std::stoi(lines.front());
  ASSERT_GT(player, 1);
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGKILL); }
  } stop{player};

  if (!shortTurns) GTEST_SKIP() << "this kernel keeps no turn length for normal threads";
  const auto turn = turnOf(player);
  ASSERT_TRUE(turn.has_value());
  EXPECT_GT(*turn, std::chrono::nanoseconds(kShortTurn));
  EXPECT_EQ(turnOf(::gettid()), std::chrono::nanoseconds(kShortTurn));  // ours is kept
}

// Tavek ignores SIGPIPE, so that a reader of its output that leaves ends nothing; a player it
// starts takes the signal as any other program does.
TEST_F(LauncherTest, APlayerDoesNotIgnoreSigpipe) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  // A player that says which signals it ignores, as the kernel keeps them.
  std::ofstream(bin / "ignoring") << "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$0.tmp\"\n"
                                     "mv \"$0.tmp\" \"$0.args\"\n";
  ::chmod((bin / "ignoring").c_str(), 0755);
  auto l = launcher();
  const bool started = l->startPlayer(*l->findProgram("ignoring"), {}, *Url::parse("https://cdn.example/a.mkv"));
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);
  const auto lines = recorded("ignoring");
  ASSERT_EQ(lines.size(), 1u);
  const unsigned long long ignored = std::stoull(lines.front(), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << lines.front();
}

TEST(SpawnDetached, AProgramThatCannotRunIsReported) {
  EXPECT_FALSE(spawnDetached({"/nonexistent/program", "x"}));
  EXPECT_FALSE(spawnDetached({"relative", "x"}));
  EXPECT_FALSE(spawnDetached({}));
  EXPECT_TRUE(spawnDetached({"/bin/true"}));
}

}  // namespace
}  // namespace tavek::platform
