// CachedAsyncImage and the cards, drawn by the headless harness with the real loader against a
// loopback picture server.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <thread>

#include "images/backdrop_cards.hpp"
#include "images/cached_async_image.hpp"
#include "images/cached_image_loader.hpp"
#include "images/fixtures.hpp"
#include "images/season_card.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "support/drawn_look.hpp"
#include "ui/harness.hpp"

namespace tavek::images {
namespace {

using platform::Url;
using testing::Gate;
using testing::png;
using testing::reply;
using testing::TempFolder;

// An aggregate filled by position, as in Item{"First", std::nullopt}, so the order of its fields
// is part of how the tests use it. The cards reach it through the free functions below rather than
// through its fields.
struct Item {
  std::string title;
  std::optional<Url> backdropPath;
};
// The card role, found beside the item like the catalogue's own items.
std::int64_t itemId(const Item&) { return 1; }
const std::string& itemTitle(const Item& item) { return item.title; }
const std::optional<Url>& itemBackdropPath(const Item& item) { return item.backdropPath; }
// Checked here so that an item that no longer meets the concept fails the build at its own
// definition, not somewhere inside a card's template.
static_assert(MediaItem<Item>);

// The season card takes its season as a template argument and needs no free functions here. The
// tests fill the fields by position.
struct Season {
  std::string name;
  std::optional<Url> posterPath;
  // Absent and empty are different cases: an empty list is labelled "0 episodes". Only the number
  // of entries matters to the label, so the tests fill it with plain zeros.
  std::optional<std::vector<int>> episodes;
};

// Gives each test its own server, cache folder and loader, and points the shared configuration's
// picture service at that server. A relative picture path such as "/ok.png" therefore reaches the
// server as "/t/p/w780/ok.png", while a whole address goes to the path it names.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare labels with their English texts, such as "10 episodes", so the language
    // can't be left to the machine they run on.
    platform::setUiLanguage("en");
    platform::ServiceConfig host;
    host.baseUrl = server.url("/t/p");
    host.allowPlainHttp = true;
    platform::Config config = platform::Config::defaults();
    config.setService("tmdbImages", host);
    platform::Config::setShared(config);
    CachedImageLoaderOptions options;
    options.cacheDirectory = folder.cache();
    options.http = platform::makeCurlHttpClient(server.clientOptions());
    options.transfers = platform::makeCurlHttpTransfers(server.clientOptions());
    loader = std::make_shared<CachedImageLoader>(std::move(options));
  }
  void TearDown() override {
    // The shared configuration outlives the fixture. Left in place, it would point later tests at
    // a server that is destroyed with this one.
    platform::Config::setShared(platform::Config::defaults());
    platform::setUiLanguage("");
  }
  // The path is the one the server sees, so a card's relative backdrop has to be registered with
  // its "/t/p/w780" prefix.
  void servePicture(const std::string& path, const std::string& bytes) {
    server.on("GET", path, reply(200, bytes, "image/png"));
  }
  // The tile a card's picture block shows: "picture", "loading", "placeholder" or "".
  static std::string tile(ui::Harness& h) {
    // The first element that matches decides, in the order the harness lists them. An image with
    // any other value is passed over, so icons elsewhere in the card don't count as its tile.
    for (const auto& e : h.elements()) {
      if (e.role == ui::Role::image && e.value == "success") return "picture";
      if (e.role == ui::Role::spinner) return "loading";
      if (e.role == ui::Role::image && e.value == "placeholder") return "placeholder";
    }
    return "";
  }

  // Members are destroyed in reverse order, so the fixture lets go of the loader before the server
  // it asks and the folder it caches in.
  TempFolder folder;
  test::FakeServer server;
  std::shared_ptr<CachedImageLoader> loader;
};

TEST_F(Views, ACachedPictureShowsWithoutARequest) {
  const std::string url = server.url("/t/p/w780/cached.png");
  // Stored under the full address, the same text the view parses below. The server has no reply
  // registered for it, and the request count at the end shows that the picture came from the disk.
  loader->disk().store(url, png(16, 9));
  ui::Harness h({loader});
  std::vector<AsyncImagePhase::Kind> phases;
  h.show([&] {
    CachedAsyncImage(Url::parse(url), {288, 162}, [&](const AsyncImagePhase& phase, ui::Rect) {
      phases.push_back(phase.kind);
    });
  });
  // Read and decoded on a worker (never in the frame), then shown.
  ASSERT_TRUE(h.waitUntil([&] { return !phases.empty() && phases.back() == AsyncImagePhase::Kind::success; }));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Views, NoAddressShowsThePlaceholderAndAsksForNothing) {
  ui::Harness h({loader});
  std::optional<AsyncImagePhase::Kind> phase;
  bool placeholder = false;
  // Starts at a value other than the expected one, as do the two variables above, so the checks
  // pass only if the views really reported their phase.
  ui::ImagePhase dropIn = ui::ImagePhase::loading;
  h.show([&] {
    CachedAsyncImage(std::optional<Url>{}, {100, 100}, [&](const AsyncImagePhase& p, ui::Rect) { phase = p.kind; });
    CachedAsyncImage(std::optional<Url>{}, {100, 100}, [](const Image&, ui::Rect) {}, [&](ui::Rect) { placeholder = true; });
    // This form draws by itself and returns its phase, where the two above hand the drawing to
    // callbacks.
    dropIn = CachedAsyncImage(std::string_view{}, {100, 100});
    SeasonCardView{Season{"Season 1", std::nullopt, std::nullopt}, 1, nullptr}.body();
  });
  h.settle();
  EXPECT_EQ(phase, AsyncImagePhase::Kind::empty);
  EXPECT_TRUE(placeholder);
  EXPECT_EQ(dropIn, ui::ImagePhase::empty);
  EXPECT_TRUE(h.find(ui::Role::image, "tv.circle"));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Views, AChangedAddressKeepsTheOldPictureUntilTheNewOneArrives) {
  servePicture("/old.png", png(8, 8, 10));
  // Holds the server's answer for the new picture, so that the view can be examined while the
  // second load is certainly still under way.
  Gate gate;
  server.on("GET", "/new.png", [&](const test::RecordedRequest&) {
    gate.wait();
    return reply(200, png(8, 8, 250), "image/png");
  });
  ui::Harness h({loader});
  // The drawing callback captures this by reference and parses it on each frame, so assigning to
  // it later is all it takes to change the view's address.
  std::string address = server.url("/old.png");
  AsyncImagePhase shown;
  h.show([&] {
    // The id stays "backdrop" while the address changes, which makes both addresses belong to one
    // view.
    CachedAsyncImage(Url::parse(address), {100, 100}, [&](const AsyncImagePhase& p, ui::Rect) { shown = p; },
                     {"backdrop"});
  });
  ASSERT_TRUE(h.waitUntil([&] { return shown.image.has_value(); }));
  EXPECT_EQ(shown.image->url(), server.url("/old.png"));

  address = server.url("/new.png");
  // One request for the old picture and one for the new. Only once the second has reached the
  // server does a still visible old picture prove anything.
  ASSERT_TRUE(h.waitUntil([&] { return server.requestCount() == 2; }));
  h.settle();
  // Fatal on failure, because the next line dereferences the image.
  ASSERT_EQ(shown.kind, AsyncImagePhase::Kind::success);
  EXPECT_EQ(shown.image->url(), server.url("/old.png"));

  gate.open();
  ASSERT_TRUE(h.waitUntil([&] { return shown.image && shown.image->url() == server.url("/new.png"); }));
}

TEST_F(Views, AFailedLoadIsTheFailurePhase) {
  server.on("GET", "/gone.png", test::FakeReply::withStatus(404));
  ui::Harness h({loader});
  AsyncImagePhase::Kind kind = AsyncImagePhase::Kind::empty;
  h.show([&] {
    CachedAsyncImage(Url::parse(server.url("/gone.png")), {100, 100},
                     [&](const AsyncImagePhase& p, ui::Rect) { kind = p.kind; });
  });
  EXPECT_TRUE(h.waitUntil([&] { return kind == AsyncImagePhase::Kind::failure; }));
}

TEST_F(Views, ABackdropCardShowsTheTileOfItsPhase) {
  servePicture("/t/p/w780/ok.png", png(780, 439));
  servePicture("/backend/poster.png", png(300, 450));
  server.on("GET", "/t/p/w780/gone.png", test::FakeReply::withStatus(404));
  // The delay is far longer than the case needs, so the card is still loading when its tile is
  // read.
  server.on("GET", "/t/p/w780/slow.png", reply(200, png(4, 4), "image/png").after(std::chrono::seconds(30)));
  struct Case {
    // Shown in failure messages and also made part of the item's title.
    const char* name;
    std::optional<Url> backdrop;
    const char* tile;
  } cases[] = {
      {"no backdrop", std::nullopt, "placeholder"},
      {"loaded", Url::parse("/ok.png"), "picture"},
      {"failed", Url::parse("/gone.png"), "placeholder"},
      {"loading", Url::parse("/slow.png"), "loading"},
      // A whole address (the backend's posters) is asked for as it stands.
      {"whole address", Url::parse(server.url("/backend/poster.png")), "picture"},
  };
  for (const auto& c : cases) {
    ui::Harness h({loader});
    const Item item{std::string("A rather long title that cannot fit on one line of a card ") + c.name, c.backdrop};
    h.show([&] {
      ui::focusable("card", backdropCardSize(), [&](const ui::ItemContext& context) {
        MediaBackdropCard(item, true, context);
      }, {true, false, ui::Role::card, item.title});
    });
    // The result is dropped on purpose: if the wait runs out, the check below fails and says which
    // tile was there instead.
    h.waitUntil([&] { return tile(h) == c.tile; });
    EXPECT_EQ(tile(h), c.tile) << c.name;
    auto title = h.find(ui::Role::text, item.title);
    ASSERT_TRUE(title) << c.name;
    EXPECT_FALSE(title->value.empty()) << "the title is cut to one line";
    EXPECT_LE(title->rect.w, kBackdropPictureSize.x);
    EXPECT_TRUE(h.find(ui::Role::text, "Unavailable on Light Mode")) << c.name;
  }
  // Drawn on many frames but asked for once. The next line also shows that the whole address was
  // used without the service's prefix.
  EXPECT_EQ(server.requests("GET", "/t/p/w780/ok.png").size(), 1u);
  EXPECT_EQ(server.requests("GET", "/backend/poster.png").size(), 1u);
}

// The focused backdrop card is found from across the room in both styles: a few points outside
// its picture its glow stands 3:1 or more from what is at the same place beside the resting
// neighbour.
TEST_F(Views, TheFocusedBackdropCardStandsOutFromItsNeighbourInBothStyles) {
  // The style is global, so it is put back at the end for the tests that follow.
  const ui::InterfaceStyle before = ui::interfaceStyle();
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(style == ui::InterfaceStyle::dark ? "dark" : "light");
    ui::setInterfaceStyle(style);
    ui::Harness h({loader});
    // Neither has a backdrop, so both cards show the same placeholder and the measured difference
    // comes from the focus alone.
    const Item first{"First", std::nullopt}, second{"Second", std::nullopt};
    h.show([&] {
      ui::fillBackground(ui::Color::background());
      ui::setCursor({100, 100});
      for (const Item* item : {&first, &second}) {
        ui::focusable(item->title, backdropCardSize(), [&](const ui::ItemContext& context) {
          MediaBackdropCard(*item, true, context);
        }, {true, false, ui::Role::card, item->title});
      }
    });
    ASSERT_TRUE(h.focusOn("First"));
    // Lets the focus change finish, since the scale used below is the one of a fully focused card.
    h.settle();
    const auto focused = h.find(ui::Role::card, "First");
    const auto resting = h.find(ui::Role::card, "Second");
    ASSERT_TRUE(focused && resting && focused->focused);
    // Left of each picture's left edge (the focused one grown by its scale about the card's middle).
    const float scale = backdropCardLook(1, style).scale;
    const auto outside = [&](const ui::Rect& card, float grown) {
      // The rectangle found is the card's unscaled one, so the drawn edge is worked out from the
      // centre: a card 300 wide grown 1.1 times has its left edge 165 from the centre instead of
      // 150.
      const float left = card.centre().x - card.w / 2 * grown;
      // Sampled 3 points left of that edge, at half the picture's height, so the point lies beside
      // the picture and not beside the labels.
      return test::behind(h.runtime(), {left - 3, card.y + kBackdropPictureSize.y / 2}).overBlack;
    };
    const float ratio = test::contrast(outside(focused->rect, scale), outside(resting->rect, 1));
    EXPECT_GE(ratio, 3.0f);
    std::printf("[measure] %s style: the focused card 3 points out stands %.2f:1 from its neighbour\n",
                style == ui::InterfaceStyle::dark ? "dark" : "light", static_cast<double>(ratio));
  }
  ui::setInterfaceStyle(before);
}

TEST_F(Views, TheAllContentCardAndTheSeasonCardLabels) {
  ui::Harness h({loader});
  // The season card holds its series and the coordinator for whoever places it, and reads neither.
  const auto app = std::make_shared<int>(7);
  const SeasonCardView card{Season{"Specials", std::nullopt, std::nullopt}, 42, app};
  EXPECT_EQ(card.tvShowId, 42);
  EXPECT_EQ(card.app, app);
  h.show([&] {
    ui::focusable("all", backdropCardSize(), [](const ui::ItemContext& c) { MovieBackdropCardAllContent(c); });
    SeasonCardView{Season{"Specials", std::nullopt, std::vector<int>(10)}, 42, app}.body();
    SeasonCardView{Season{"Season 2", std::nullopt, std::vector<int>{}}, 42, app}.body();
  });
  EXPECT_TRUE(h.find(ui::Role::text, "All content"));
  EXPECT_TRUE(h.find(ui::Role::image, "photo.fill"));
  EXPECT_TRUE(h.find(ui::Role::text, "Unavailable on Light Mode"));
  EXPECT_TRUE(h.find(ui::Role::text, "10 episodes"));
  EXPECT_TRUE(h.find(ui::Role::text, "0 episodes"));
  EXPECT_EQ(server.requestCount(), 0u);
}


// The brightest vertex of the last frame (0 when nothing was drawn).
int brightestAlpha(ui::Harness& h) {
  int brightest = 0;
  const ImDrawData* data = h.runtime().drawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
      // Takes the alpha byte out of the packed colour: 0x80FFFFFF gives 128. Colour itself is
      // ignored.
      brightest = std::max(brightest, static_cast<int>((vertex.col >> IM_COL32_A_SHIFT) & 0xFF));
    }
  }
  return brightest;
}

// The scale makes the picture's size in points; the transaction's animation fades in each phase
// a load brings, except a picture read from the cache, which shows at once.
TEST_F(Views, ScaleSetsThePointSizeAndTheTransactionAnimatesWhatTheNetworkBrings) {
  servePicture("/wide.png", png(120, 80));
  servePicture("/plain.png", png(8, 8));
  servePicture("/cached.png", png(8, 8));
  // The server could deliver this picture as well, so only the stored copy makes this case differ
  // from the network ones.
  loader->disk().store(server.url("/cached.png"), png(8, 8));
  server.on("GET", "/gone.png", test::FakeReply::withStatus(404));
  const Transaction animated{ImageAnimation{0.3f}};
  struct Case {
    const char* name;
    const char* path;
    Transaction transaction;
    bool fades;
  } cases[] = {
      {"from the network", "/wide.png", animated, true},
      {"a failure", "/gone.png", animated, true},
      {"from the cache", "/cached.png", animated, false},
      {"without an animation", "/plain.png", {}, false},
  };
  for (const auto& c : cases) {
    ui::Harness h({loader});
    AsyncImagePhase::Kind kind = AsyncImagePhase::Kind::empty;
    ui::Vec2 pointSize;
    h.show([&] {
      CachedAsyncImage(Url::parse(server.url(c.path)), {100, 100}, [&](const AsyncImagePhase& phase, ui::Rect rect) {
        kind = phase.kind;
        if (phase.image) pointSize = phase.image->size();
        // An opaque white rectangle for success and failure alike, so that the highest alpha in
        // the frame is the fade's own progress: 255 means fully shown. Nothing is drawn while the
        // phase is empty.
        if (kind != AsyncImagePhase::Kind::empty) ui::drawRect(rect, ui::Color::white());
      }, {.id = "poster", .scale = 2, .transaction = c.transaction});
    });
    // Frame by frame, so that the last frame drawn is the one the phase changed in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kind == AsyncImagePhase::Kind::empty && std::chrono::steady_clock::now() < deadline) {
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(kind, AsyncImagePhase::Kind::empty) << c.name;
    if (c.fades) {
      // The frame in which the phase changed may still be fully transparent, so only the upper
      // bound is checked here. One frame later the fade must be visibly under way but not
      // finished.
      EXPECT_LT(brightestAlpha(h), 255) << c.name;
      h.frame();
      EXPECT_GT(brightestAlpha(h), 0) << c.name;
      EXPECT_LT(brightestAlpha(h), 255) << c.name;
    } else {
      EXPECT_EQ(brightestAlpha(h), 255) << c.name << ": shown at once";
    }
    h.settle();
    EXPECT_EQ(brightestAlpha(h), 255) << c.name;
    // A finished fade must stop asking for frames, or an idle screen would be redrawn forever.
    EXPECT_FALSE(h.runtime().needsFrame()) << c.name;
  }
  // A 120 x 80 picture at scale 2.
  ui::Harness h({loader});
  ui::Vec2 pointSize;
  h.show([&] {
    CachedAsyncImage(Url::parse(server.url("/wide.png")), {100, 100}, [&](const AsyncImagePhase& phase, ui::Rect) {
      if (phase.image) pointSize = phase.image->size();
    }, {.id = "poster", .scale = 2});
  });
  ASSERT_TRUE(h.waitUntil([&] { return pointSize.x > 0; }));
  // Pixels divided by the scale: 120 / 2 = 60 and 80 / 2 = 40. The 100 x 100 frame given to the
  // view has no influence on it.
  EXPECT_EQ(pointSize.x, 60);
  EXPECT_EQ(pointSize.y, 40);
}

// Card pictures whose host sends 1,000 bytes and then nothing hold no worker: the pictures of
// the detail in front are asked for at once and shown while the cards still stall.
TEST_F(Views, StalledDownloadsBehindKeepNoPictureInFrontWaiting) {
  test::FakeReply stall = reply(200, std::string(1000, 'x'), "image/jpeg");
  stall.endless = true;
  // Longer than the idle timeout set below, so no card's download moves on while the test is
  // waiting.
  stall.chunkPause = std::chrono::seconds(120);
  for (int i = 0; i < 6; ++i) server.on("GET", "/card" + std::to_string(i) + ".jpg", stall);
  servePicture("/backdrop.png", png(64, 36));
  servePicture("/cast.png", png(20, 30));
  // A silent host is given up on only after a minute: long after this test would have failed.
  CachedImageLoaderOptions options;
  options.cacheDirectory = folder.cache();
  auto slowToGiveUp = server.clientOptions();
  slowToGiveUp.idleTimeout = std::chrono::seconds(60);
  options.http = platform::makeCurlHttpClient(slowToGiveUp);
  options.transfers = platform::makeCurlHttpTransfers(slowToGiveUp);
  auto patient = std::make_shared<CachedImageLoader>(std::move(options));

  ui::Harness h({patient});
  bool cards = true;
  bool detail = false;
  std::map<std::string, ui::ImagePhase> phases;
  h.show([&] {
    for (int i = 0; cards && i < 6; ++i) {
      CachedAsyncImage(server.url("/card" + std::to_string(i) + ".jpg"), {288, 162});
    }
    if (detail) {
      // Over the cards, on the display, as a detail screen shows them.
      ui::setCursor({0, 0});
      for (const char* path : {"/backdrop.png", "/cast.png"}) phases[path] = CachedAsyncImage(server.url(path), {200, 200});
    }
  });
  // All six cards must be stalled before the detail appears, otherwise its pictures could simply
  // have been asked for first.
  ASSERT_TRUE(server.waitForRequests(6));
  // The cards still show (and stall) behind the detail.
  detail = true;
  ASSERT_TRUE(h.waitUntil([&] {
    return phases["/backdrop.png"] == ui::ImagePhase::success && phases["/cast.png"] == ui::ImagePhase::success;
  }, 20));
  // Six cards and two detail pictures, each asked for once: the stalled downloads were not started
  // again.
  EXPECT_EQ(server.requestCount(), 8u);
}

}  // namespace
}  // namespace tavek::images
