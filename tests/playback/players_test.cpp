/*
 * Checks how a media link is handed over to Infuse, VLC, IINA or mpv, and how VLC's return links
 * are taken in. The link builders are compared with literal text, and their output is also taken
 * apart again by queryItems to see that the original link survives one encoding and one decoding.
 * The hand-off test runs the players over one FakeLauncher whose handlers and programs it changes
 * between phases, so its steps depend on their order. The last test feeds return links to a
 * VLCManager and reads what its delegate recorded.
 */
#include "playback/players.hpp"

#include <gtest/gtest.h>

#include <map>

#include "fake_launcher.hpp"
#include "platform/http.hpp"

namespace tavek::playback {
namespace {

using testing::FakeLauncher;

// The query of a link as decoded name -> value pairs (in order).
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& link) {
  std::vector<std::pair<std::string, std::string>> items;
  auto question = link.find('?');
  if (question == std::string::npos) return items;
  std::string query = link.substr(question + 1);
  std::size_t start = 0;
  // Runs once more after the last '&', so "a=1&b=2" gives two items; the item with no '&' behind
  // it ends the loop.
  while (true) {
    auto amp = query.find('&', start);
    std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto equals = item.find('=');
    // Decoding comes after the split, so an escaped "%26" or "%3D" inside a value cannot act as a
    // separator. The cut is at the first '=', so "a=b=c" gives "a" and "b=c".
    items.emplace_back(platform::percentDecode(item.substr(0, equals)), platform::percentDecode(item.substr(equals + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return items;
}

// The parse result is dereferenced unchecked: pass only text that Url::parse accepts.
platform::Url url(const std::string& text) { return *platform::Url::parse(text); }

// Links that must reach the player exactly: their own query, escapes, non-ASCII names.
const char* const kLinks[] = {
    "https://cdn.example/a.mkv",
    "https://cdn.example/dl/Film%20Name.mkv?token=a%2Bb&expires=1&x=?y",
    "https://cdn.example/Pelíšky (1999) [CZ].mkv",
    "http://10.0.0.2:8080/v?id=1#part",
};

TEST(InfuseHandOff, CallbackLinkNamesTheTitleAndTheMoment) {
  using Type = InfuseCoordinator::InfuseCoordinatorType;
  // 1,700,000,000,250 ms is 1700000000.25 s: the fraction is written without a trailing zero.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
  EXPECT_EQ(InfuseCoordinator::callbackURL("123", Type::episode, at)->text(),
            "ombex://open/in?services=none&type=episode&movieID=123&timeToOpen=1700000000.25");
  // A whole second still gets ".0", and an empty id keeps its "movieID=" item instead of dropping
  // it.
  const auto whole = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(InfuseCoordinator::callbackURL("", Type::movie, whole)->text(),
            "ombex://open/in?services=none&type=movie&movieID=&timeToOpen=1700000000.0");

  // Raw values are matched by exact case, so "Movie" gives no type.
  EXPECT_EQ(InfuseCoordinator::typeFromRawValue("movie"), Type::movie);
  EXPECT_EQ(InfuseCoordinator::typeFromRawValue("episode"), Type::episode);
  EXPECT_EQ(InfuseCoordinator::typeFromRawValue("Movie"), std::nullopt);
}

TEST(InfuseHandOff, PlayAndSaveLinksCarryTheItemsEncodedOnce) {
  const auto callback = url("ombex://open/in?services=none&type=movie&movieID=1&timeToOpen=2.0");
  for (const char* text : kLinks) {
    SCOPED_TRACE(text);
    const auto link = url(text);
    // Play is built without subtitles and save with them, which covers both item counts: url,
    // x-success and x-error make three, and sub makes four.
    for (bool play : {true, false}) {
      auto built = play ? InfuseCoordinator::playURL(link, std::nullopt, callback)
                        : InfuseCoordinator::saveURL(link, url("https://cdn.example/s.srt"), callback);
      ASSERT_TRUE(built);
      EXPECT_EQ(built->text().rfind(play ? "infuse://x-callback-url/play?" : "infuse://x-callback-url/save?", 0), 0u);
      // A map merges repeated names, so the size below counts distinct names.
      std::map<std::string, std::string> items;
      for (auto& [name, value] : queryItems(built->text())) items[name] = value;
      EXPECT_EQ(items.size(), play ? 3u : 4u);
      EXPECT_EQ(items["x-success"], callback.text());
      EXPECT_EQ(items["x-error"], callback.text());
      EXPECT_EQ(items["url"], link.text());  // Infuse decodes once and has the link as given
      if (!play) {
        EXPECT_EQ(items["sub"], "https://cdn.example/s.srt");
      }
    }
  }
  // The escape of a blank arrives as an escape; the callback's own "&" and "=" do not split items.
  auto built = InfuseCoordinator::playURL(url("https://h/a%20b.mkv"), std::nullopt, callback)->text();
  // The '%' of "%20" is itself escaped to "%25", giving "%2520"; one decoding then restores "%20".
  // The ':' is escaped while '/' stays as it is.
  EXPECT_NE(built.find("url=https%3A//h/a%2520b.mkv"), std::string::npos);
  EXPECT_NE(built.find("x-success=ombex%3A//open/in?services%3Dnone%26type%3Dmovie"), std::string::npos);
}

TEST(VlcHandOff, StreamAndDownloadLinks) {
  // Unlike the Infuse links, '/' is escaped here too. The last argument, true, adds the two return
  // links, which are written unescaped.
  EXPECT_EQ(VLCManager::streamURL(url("https://cdn.example/a.mkv"), std::nullopt, true)->text(),
            "vlc-x-callback://x-callback-url/stream?url=https%3A%2F%2Fcdn.example%2Fa.mkv"
            "&x-success=ombex://vlc-success&x-error=ombex://vlc-error");
  // With false the return links are left out, and the subtitle link follows as "sub".
  EXPECT_EQ(VLCManager::streamURL(url("https://h/a"), url("https://h/s.srt"), false)->text(),
            "vlc-x-callback://x-callback-url/stream?url=https%3A%2F%2Fh%2Fa&sub=https%3A%2F%2Fh%2Fs.srt");
  EXPECT_EQ(VLCManager::downloadURL("a b", "x.mkv")->text(),
            "vlc-x-callback://x-callback-url/download?url=a%20b&filename=x.mkv");
  for (const char* text : kLinks) {
    SCOPED_TRACE(text);
    auto items = queryItems(VLCManager::streamURL(url(text), std::nullopt, true)->text());
    ASSERT_EQ(items.size(), 3u);  // the link's own "&", "=" and "?" add nothing
    EXPECT_EQ(items[0].first, "url");
    // The expected value is the parsed link's own text, not the literal, so any respelling done by
    // Url::parse does not count as a difference.
    EXPECT_EQ(items[0].second, url(text).text());
  }
}

TEST(IinaHandOff, PlaybackLinkEncodesEverythingButUnreservedCharacters) {
  // Empty input still yields a link, with an empty value.
  EXPECT_EQ(IinaCoordinator::playbackURL("")->text(), "iina://open?url=");
  EXPECT_EQ(IinaCoordinator::playbackURL("a b")->text(), "iina://open?url=a%20b");
  for (const char* text : kLinks) {
    SCOPED_TRACE(text);
    auto items = queryItems(IinaCoordinator::playbackURL(url(text).text())->text());
    // One item means that the '&' characters of the media link were escaped and did not start
    // items of their own.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].second, url(text).text());
  }
}

TEST(PlayerHandOffs, SchemeHandlerFirstThenTheProgramOnPathAndOnlyHttpLinks) {
  auto launcher = std::make_shared<FakeLauncher>();
  auto players = Players::over(launcher);
  const auto link = url("https://cdn.example/a.mkv");

  // The launcher knows no handler and no program yet, so nothing counts as installed and the calls
  // report false.
  EXPECT_FALSE(players.infuse->isInstalled());
  EXPECT_FALSE(players.vlc->isInstalled());
  EXPECT_FALSE(players.iina->isInstalled());
  EXPECT_FALSE(players.vlc->stream(link));
  EXPECT_FALSE(players.iina->open(link));

  // The players built above see this change, so they ask the launcher at each call. The IINA
  // player counts as installed through mpv.
  launcher->programs = {"vlc", "mpv"};
  EXPECT_TRUE(players.vlc->isInstalled());
  EXPECT_TRUE(players.iina->isInstalled());
  // Starts false, so the check after the call proves that the completion ran with true before
  // stream returned.
  bool completed = false;
  EXPECT_TRUE(players.vlc->stream(link, std::nullopt, true, [&](bool ok) { completed = ok; }));
  EXPECT_TRUE(completed);
  EXPECT_TRUE(players.iina->open(link));
  EXPECT_EQ(launcher->started, (std::vector<std::vector<std::string>>{
                                   {"/bin/vlc", "--fullscreen", "--", link.text()},
                                   {"/bin/mpv", "--fs", "--", link.text()}}));
  EXPECT_TRUE(launcher->opened.empty());

  // The programs stay on PATH, so both roads are open now; the empty started list at the end of
  // this phase shows that the handler wins.
  launcher->handlers = {"vlc-x-callback", "iina", "infuse"};
  launcher->started.clear();
  EXPECT_TRUE(players.vlc->stream(link));
  EXPECT_TRUE(players.iina->open(link));
  EXPECT_TRUE(players.infuse->play(link, std::nullopt, url("ombex://open/in")));
  ASSERT_EQ(launcher->opened.size(), 3u);
  // Equality with these arguments also pins the defaults of stream(link): no subtitles, and return
  // links included.
  EXPECT_EQ(launcher->opened[0], VLCManager::streamURL(link, std::nullopt, true)->text());
  EXPECT_EQ(launcher->opened[1], IinaCoordinator::playbackURL(link.text())->text());
  EXPECT_EQ(launcher->opened[2].rfind("infuse://x-callback-url/play?", 0), 0u);
  EXPECT_TRUE(launcher->started.empty());

  // Anything but http and https goes to no player, by either road.
  launcher->opened.clear();
  // The handlers are still registered, so a refusal here comes from the link's scheme and not from
  // a missing player.
  for (const char* text : {"file:///etc/passwd", "smb://nas/a.mkv", "javascript:alert(1)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(players.vlc->stream(url(text)));
    EXPECT_FALSE(players.iina->open(url(text)));
    EXPECT_FALSE(players.infuse->play(url(text), std::nullopt, url("ombex://open/in")));
  }
  // Without handlers only the program road is left. FakeLauncher::startPlayer also refuses such
  // links and records nothing for them.
  launcher->handlers.clear();
  EXPECT_FALSE(players.vlc->stream(url("file:///etc/passwd")));
  EXPECT_TRUE(launcher->opened.empty());
  EXPECT_TRUE(launcher->started.empty());
}

// Turns each delegate call into one string, so a single comparison checks kind, order and error
// text. A failure without an error is recorded as "failure:none".
class RecordingDelegate : public VLCManagerDelegate {
 public:
  std::vector<std::string> events;
  void vlcManagerDidSucceed() override { events.push_back("success"); }
  void vlcManagerDidFail(const std::optional<std::string>& error) override {
    events.push_back("failure:" + error.value_or("none"));
  }
};

TEST(VlcHandOff, ReturnCallsReachTheDelegate) {
  VLCManager vlc(std::make_shared<FakeLauncher>());
  auto delegate = std::make_shared<RecordingDelegate>();
  vlc.delegate = delegate;
  // Each link is paired with the expected return value. The last two differ from a known link in
  // host or in scheme alone, so both parts have to match.
  const std::pair<const char*, bool> cases[] = {
      {"ombex://vlc-success", true},          {"ombex://vlc-error?error=Time%20out", true},
      {"ombex://vlc-error", true},            {"ombex://other", false},
      {"vlc-x-callback://vlc-success", false}};
  for (const auto& [text, handled] : cases) EXPECT_EQ(vlc.handleCallback(url(text)), handled) << text;
  // Three events for five links: the unrecognised ones reach no delegate. "Time%20out" arrives
  // decoded.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"success", "failure:Time out", "failure:none"}));
  delegate.reset();
  EXPECT_TRUE(vlc.handleCallback(url("ombex://vlc-success")));  // no delegate left: still recognised
}

}  // namespace
}  // namespace tavek::playback
