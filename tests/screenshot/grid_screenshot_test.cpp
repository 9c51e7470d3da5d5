// A series category grid in the real window under Xvfb, before and after its refresh key: the
// cards sit 15 points apart in rows, the focused card's growth stays clear of its neighbours, and
// the focused card is seen at a glance on the dark background. The frames are kept under
// <build>/artefacts.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "catalogue/category_grids.hpp"
#include "images/backdrop_cards.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/client/http_client.hpp"
#include "ui/presentation.hpp"
#include "ui/window_app.hpp"
#include "test_window.hpp"

namespace tavek {
namespace {

// Serves nine single-colour pictures and one page of series from two local fake servers, then
// shows them in a real window through the grid, the client and the image loader. The shared
// configuration is pointed at the servers before the client, loader and window are made, and is
// put back at the end. Remote keys drive the grid, and each step draws frames until the pictures
// are in and nothing more wants drawing. The last saved frame stays in memory, and the closing
// checks combine its pixels with the element rectangles of the same state.
std::string png(int width, int height, unsigned char red, unsigned char green, unsigned char blue) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), 255);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = red;
    pixels[i + 1] = green;
    pixels[i + 2] = blue;
  }
  std::string out;
  // The lambda captures nothing, so that it can convert to the plain function pointer stb takes;
  // `out` reaches it through the context argument instead.
  stbi_write_png_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }, &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

// The test fills in `tmdb` alone. The other two pointers stay null, and their accessors hand out
// references to those null members.
class GridApp : public catalogue::CatalogueApp {
 public:
  const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const override { return tmdb; }
  const std::shared_ptr<backend::OmbexApiService>& ombexService() const override { return ombex; }
  const std::shared_ptr<trakt::TraktService>& traktService() override { return trakt; }
  std::string selectedLanguage() override { return "en"; }
  std::shared_ptr<tmdb::TMDbClient> tmdb;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::shared_ptr<trakt::TraktService> trakt;
};

TEST(Screenshot, SeriesGridBeforeAndAfterItsRefreshKey) {
  const auto home = std::filesystem::temp_directory_path() / ("tavek-shot-grid-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
  platform::DefaultsStore::resetSharedForTesting((home / "defaults.json").string());
  platform::setUiLanguage("en");

  test::FakeServer tmdbServer;
  test::FakeServer pictures;
  // The same nine series answer every request for this path, whatever its query. One total page
  // means there is no second page to ask for, which the request count after the refresh relies on.
  tmdbServer.on("GET", "/3/tv/popular", [](const test::RecordedRequest&) {
    std::string results;
    for (int id = 1; id <= 9; ++id) {
      results += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"name":"Series )" +
                 std::to_string(id) + R"(","original_name":"o","original_language":"en","overview":"","genre_ids":[],)" +
                 R"("origin_country":[],"backdrop_path":"/b)" + std::to_string(id) + R"(.png"})";
    }
    return test::FakeReply::json(R"({"page":1,"total_pages":1,"results":[)" + results + "]}");
  });
  for (int id = 1; id <= 9; ++id) {
    test::FakeReply picture = test::FakeReply::withStatus(200);
    // Red rises and blue falls with the id, so each card has its own colour: id 1 gives 60 and
    // 205, id 9 gives 220 and 85. All stay within 0 to 255, so the casts lose nothing.
    picture.body = png(780, 439, static_cast<unsigned char>(40 + id * 20), 90, static_cast<unsigned char>(220 - id * 15));
    picture.contentType = "image/png";
    // The path is the image base, the size and the backdrop path from the JSON joined: `/t/p`,
    // `w780` and `/b3.png` for series 3.
    pictures.on("GET", "/t/p/w780/b" + std::to_string(id) + ".png", picture);
  }
  auto config = platform::Config::defaults();
  auto point = [&](const char* name, const std::string& base) {
    platform::ServiceConfig service;
    service.baseUrl = base;
    service.allowPlainHttp = true;
    service.apiKey = "k";
    config.setService(name, service);
  };
  point("tmdb", tmdbServer.url("/3"));
  point("tmdbImages", pictures.url("/t/p"));
  platform::Config::setShared(config);

  auto app = std::make_shared<GridApp>();
  app->tmdb = std::make_shared<tmdb::TMDbClient>(
      std::string("k"), std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient()));
  images::CachedImageLoaderOptions loaderOptions;
  // The cache lies in this process's own folder, apart from that of a run under another process
  // number.
  loaderOptions.cacheDirectory = (home / "images").string();
  loaderOptions.http = platform::makeCurlHttpClient(pictures.clientOptions());
  auto loader = std::make_shared<images::CachedImageLoader>(std::move(loaderOptions));

  ui::WindowOptions options;
  options.windowed = true;
  options.images = loader;
  std::string noDisplay;
  auto window = test::openTestWindow(options, noDisplay);
  // Without a window the test is skipped, with the reason that was left in `noDisplay`.
  if (!window) GTEST_SKIP() << noDisplay;
  catalogue::CatalogueEnvironment environment;
  environment.app = app;
  auto grid = std::make_shared<catalogue::SeriesGridView>(catalogue::SeriesCategory::popular, "series_popular", environment);
  window->setRoot(std::make_shared<ui::NavigationStack>(grid));

  auto picturesShown = [&] {
    int shown = 0;
    for (const auto& e : window->runtime().elements()) shown += e.role == ui::Role::image && e.value == "success";
    return shown;
  };
  // Until nine pictures are in and the focus look has settled (bounded).
  auto drawUntilSettled = [&] {
    // The picture count alone is not enough: just after the refresh key the old nine may still be
    // on show, so the model must also have finished loading and the runtime must want no further
    // frame. Running out of time returns false, and the caller's assertion reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      window->renderFrame();
      if (picturesShown() >= 9 && !window->runtime().needsFrame() && !grid->viewModel().isLoading()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const std::filesystem::path artefacts = std::filesystem::path(TAVEK_ARTEFACT_DIR);
  std::filesystem::create_directories(artefacts);
  // Declared outside `save` because the brightness measurement further down reads the pixels and
  // size that the last call left here.
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  auto save = [&](const std::string& name) {
    window->renderFrame();
    pixels = window->readPixels(width, height);
    // A failed assertion leaves only this lambda, not the test.
    ASSERT_GT(width, 0);
    stbi_write_png((artefacts / name).c_str(), width, height, 4, pixels.data(), width * 4);
  };

  ASSERT_TRUE(drawUntilSettled()) << "pictures shown: " << picturesShown();
  save("grid-1-loaded.png");
  window->runtime().keyDown(ui::RemoteKey::refresh);
  ASSERT_TRUE(drawUntilSettled());
  EXPECT_EQ(tmdbServer.requests("GET", "/3/tv/popular").size(), 2u) << "the refresh key loads page 1 again";
  // Move the focus into the middle of the grid: neighbours on every side.
  window->runtime().keyDown(ui::RemoteKey::down);
  window->runtime().keyDown(ui::RemoteKey::right);
  ASSERT_TRUE(drawUntilSettled());
  // This must remain the last save before the measurements: they need the frame in which the focus
  // has moved and settled.
  save("grid-2-after-refresh.png");

  // The focused card grows by 5 % about its centre; it must stay clear of every other card.
  std::vector<ui::Rect> cards;
  std::optional<ui::Rect> focused;
  for (const auto& e : window->runtime().elements()) {
    if (e.role != ui::Role::card) continue;
    if (e.focused) focused = e.rect;
    else cards.push_back(e.rect);
  }
  ASSERT_TRUE(focused);
  // Half of the 5 % goes to each side: a card 400 wide at x 100 grows to 420 wide at x 90.
  const float dx = focused->w * 0.025f, dy = focused->h * 0.025f;
  const ui::Rect grown{focused->x - dx, focused->y - dy, focused->w + 2 * dx, focused->h + 2 * dy};
  for (const auto& card : cards) EXPECT_FALSE(grown.intersects(card)) << card.x << "," << card.y;

  // Seen from three metres, the focused card stands out from its neighbours by more than its
  // size: just outside its picture (left, top and right; the captions are below) the screen is
  // clearly lighter than the dark background round a card without the focus (a black shadow
  // there is not seen at all).
  const float toPixels = static_cast<float>(width) / ui::kDisplayWidth;
  // Returns the mean brightness, from 0 to 255, of three strips just outside a card's picture.
  auto ringLuminance = [&](const ui::Rect& card, float scale) {
    // The picture, scaled about the card's centre as the card draws it.
    const ui::Vec2 centre{card.x + card.w / 2, card.y + (card.h - 8) / 2};
    // Scaling moves the top left corner away from the centre: with the centre at 300 and the card
    // at 100, a scale of 1.05 puts the left edge at 90. The size comes from the picture constant,
    // since the card's rectangle is not the picture's.
    const ui::Rect picture{centre.x - (centre.x - card.x) * scale, centre.y - (centre.y - card.y) * scale,
                           images::kBackdropPictureSize.x * scale, images::kBackdropPictureSize.y * scale};
    constexpr float near = 2, far = 8;  // points outside the picture's edge
    // Each strip is 6 points thick, from 2 to 8 points off the edge, so the picture's own edge
    // pixels stay out of the mean. The corners belong to no strip.
    const ui::Rect bands[] = {{picture.x - far, picture.y, far - near, picture.h},
                              {picture.right() + near, picture.y, far - near, picture.h},
                              {picture.x, picture.y - far, picture.w, far - near}};
    double sum = 0;
    long count = 0;
    for (const ui::Rect& band : bands) {
      for (int y = static_cast<int>(band.y * toPixels); y < static_cast<int>(band.bottom() * toPixels); ++y) {
        for (int x = static_cast<int>(band.x * toPixels); x < static_cast<int>(band.right() * toPixels); ++x) {
          // Parts of a strip beyond the frame are left out of both sum and count, so they neither
          // darken the mean nor read outside the buffer.
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          // Pixels lie row by row, four bytes each: in a frame 1280 wide, x 10 and y 2 give pixel
          // 2570, which starts at byte 10280.
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
          const std::uint8_t* p = &pixels[at * 4];
          sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
          ++count;
        }
      }
    }
    // A card wholly outside the frame has no pixels to average; its 0 cannot raise the maximum
    // taken below.
    return count ? sum / static_cast<double>(count) : 0.0;
  };
  const double focusedRing = ringLuminance(*focused, 1.05f);
  double restingRing = 0;
  // The brightest resting card is the one to beat, so a single light neighbour is enough to fail
  // the check: at 20 there, the focused ring needs at least 70.
  for (const auto& card : cards) restingRing = std::max(restingRing, ringLuminance(card, 1.0f));
  EXPECT_GE(focusedRing - restingRing, 50.0) << "focused " << focusedRing << ", brightest other " << restingRing;
  // The window goes first, while the configuration it ran with is still in place; then the shared
  // configuration and language are reset for later tests in this process.
  window.reset();
  platform::Config::setShared(platform::Config::defaults());
  platform::setUiLanguage("");
}

}  // namespace
}  // namespace tavek
