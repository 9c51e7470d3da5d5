// Picture decoding caps and the async image phases.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/concurrency.hpp"
#include "ui/harness.hpp"
#include "ui/image.hpp"
#include "ui/resources.hpp"
#include "ui/runtime_internal.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

std::string png(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), 200);
  std::string out;
  stbi_write_png_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }, &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

TEST(Decode, ReadsPixelsAndRefusesWhatIsTooLargeOrNoPicture) {
  const DecodedImage image = decodeImage(png(4, 3));
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.rgba.size(), 48u);

  DecodeLimits small;
  small.maxWidth = 3;
  EXPECT_THROW(decodeImage(png(4, 3), small), ImageError);
  small = {};
  small.maxBytes = 10;
  EXPECT_THROW(decodeImage(png(4, 3), small), ImageError);
  EXPECT_THROW(decodeImage("<html>not found</html>"), ImageError);
  EXPECT_THROW(decodeImage(""), ImageError);
  // A header claiming an enormous size is refused before any pixel is decoded.
  std::string huge = png(4, 3);
  huge[16] = 0x7f;  // width's high byte in IHDR
  EXPECT_THROW(decodeImage(huge), ImageError);
}

TEST(AsyncImage, LoadsShowsPlaceholderPhasesAndFailures) {
  auto source = std::make_shared<MapImageSource>();
  source->pictures["https://img/a.png"] = png(8, 8);
  source->pictures["https://img/bad.png"] = "garbage";
  source->pictures["https://img/cached.png"] = png(2, 2);
  source->cachedUrls.push_back("https://img/cached.png");
  source->cachedUrls.push_back("https://img/unreadable-cache.png");  // the cache throws for it
  Harness h({source});
  std::map<std::string, ImagePhase> phases;
  h.show([&] {
    for (const char* url : {"https://img/a.png", "https://img/bad.png", "https://img/missing.png",
                            "https://img/cached.png", "https://img/unreadable-cache.png", ""}) {
      phases[url] = asyncImage(url, {100, 100});
    }
  });
  EXPECT_EQ(phases[""], ImagePhase::empty);
  ASSERT_TRUE(h.waitUntil([&] {
    return phases["https://img/cached.png"] == ImagePhase::success;
  }));
  ASSERT_TRUE(h.waitUntil([&] {
    return phases["https://img/a.png"] != ImagePhase::loading && phases["https://img/bad.png"] != ImagePhase::loading &&
           phases["https://img/missing.png"] != ImagePhase::loading &&
           phases["https://img/unreadable-cache.png"] != ImagePhase::loading;
  }));
  EXPECT_EQ(phases["https://img/unreadable-cache.png"], ImagePhase::failure);
  EXPECT_EQ(phases["https://img/a.png"], ImagePhase::success);
  EXPECT_EQ(phases["https://img/bad.png"], ImagePhase::failure);
  EXPECT_EQ(phases["https://img/missing.png"], ImagePhase::failure);
  auto recorded = h.find(Role::image, "https://img/a.png");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->value, "success");
}

TEST(Decode, ScalesDownToCoverTheDrawnSizeOnly) {
  DecodedImage image;
  image.width = 780;
  image.height = 439;
  image.rgba.assign(780u * 439u * 4u, 90);
  const DecodedImage card = scaledToCover(image, 288, 162);
  // Covers the frame (a filled card crops the overflow) and is no larger than needed.
  EXPECT_GE(card.width, 288);
  EXPECT_GE(card.height, 162);
  EXPECT_LE(card.width, 290);
  EXPECT_EQ(card.rgba.size(), static_cast<std::size_t>(card.width) * static_cast<std::size_t>(card.height) * 4);
  // A tall frame needs the full height: the width follows the aspect.
  const DecodedImage tall = scaledToCover(image, 100, 400);
  EXPECT_GE(tall.height, 400);
  EXPECT_GE(tall.width, 100);
  // Nothing is ever scaled up, and a frame of no size leaves the picture alone.
  EXPECT_EQ(scaledToCover(image, 1280, 720).width, 780);
  EXPECT_EQ(scaledToCover(image, 0, 0).width, 780);
}

// Remembers the sizes of the textures made and how many are alive.
class RecordingTextures : public TextureBackend {
 public:
  std::vector<std::pair<int, int>> created;
  int alive = 0;
  std::uintptr_t create(const DecodedImage& image) override {
    created.emplace_back(image.width, image.height);
    ++alive;
    return created.size();
  }
  void destroy(std::uintptr_t) override { --alive; }
};

TEST(AsyncImage, UploadsAtTheDrawnSizeAndReloadsSharperWhenDrawnLarger) {
  auto source = std::make_shared<MapImageSource>();
  source->pictures["https://img/big.png"] = png(400, 400);
  auto textures = std::make_shared<RecordingTextures>();
  Harness h({source, kDisplayWidth, kDisplayHeight, textures});
  float side = 100;
  ImagePhase phase = ImagePhase::empty;
  h.show([&] { phase = asyncImage("https://img/big.png", {side, side}); });
  ASSERT_TRUE(h.waitUntil([&] { return phase == ImagePhase::success; }));
  ASSERT_EQ(textures->created.size(), 1u);
  EXPECT_EQ(textures->created[0], std::make_pair(100, 100));

  // Drawn twice as large: the small texture stays on screen until the sharper one replaces it.
  side = 200;
  h.frame();
  EXPECT_EQ(phase, ImagePhase::success);
  ASSERT_TRUE(h.waitUntil([&] { return textures->created.size() == 2; }));
  EXPECT_EQ(textures->created[1], std::make_pair(200, 200));
  EXPECT_EQ(textures->alive, 1);
  EXPECT_EQ(phase, ImagePhase::success);
}

TEST(Resources, ProviderLogosAreBundledAndUnknownNamesGiveNothing) {
  for (const char* name : {"sosac", "webshare", "fastshare", "hellspy"}) {
    auto resource = ImageResource::named(name);
    ASSERT_TRUE(resource) << name;
    EXPECT_NO_THROW(decodeImage([&] {
      std::ifstream in(resource->path(), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }()));
  }
  EXPECT_FALSE(ImageResource::named("netflix"));
  EXPECT_FALSE(ImageResource::named("../po/en"));
  EXPECT_EQ(ImageResource::webshare().name(), "webshare");

  // A present logo converts to its pixels; nothing converts to nothing.
  const auto logo = platformImage(ImageResource::named("hellspy"));
  ASSERT_TRUE(logo);
  EXPECT_GT(logo->width, 0);
  EXPECT_EQ(logo->rgba.size(), static_cast<std::size_t>(logo->width) * logo->height * 4);
  EXPECT_FALSE(platformImage(ImageResource::named("netflix")));
  EXPECT_FALSE(platformImage(std::nullopt));

  // The catalogue names no colours; a missing colour converts to nothing, a present one to itself.
  EXPECT_FALSE(ColorResource::named("AccentColor"));
  EXPECT_FALSE(frameworkColor(ColorResource::named("sosac")));
  EXPECT_FALSE(platformColor(std::nullopt));
  const ColorResource blue("blue", Color::blue());
  EXPECT_EQ(frameworkColor(blue), Color::blue());
  EXPECT_EQ(platformColor(blue), Color::blue().packed());
}

// The cards of a tab the viewer left are no longer drawn: their textures go after a while, also
// when nothing else draws (the loop is woken for them), and a card drawn again loads again.
TEST(AsyncImage, PicturesNotDrawnForAWhileGoEvenWhenIdle) {
  auto source = std::make_shared<MapImageSource>();
  for (int i = 0; i < 4; ++i) source->pictures["https://img/card" + std::to_string(i) + ".png"] = png(100, 100);
  auto textures = std::make_shared<RecordingTextures>();
  Harness h({source, kDisplayWidth, kDisplayHeight, textures});
  bool otherTab = false;
  std::map<int, ImagePhase> phases;
  h.show([&] {
    if (otherTab) return;
    for (int i = 0; i < 4; ++i) phases[i] = asyncImage("https://img/card" + std::to_string(i) + ".png", {100, 100});
  });
  ASSERT_TRUE(h.waitUntil([&] {
    return std::all_of(phases.begin(), phases.end(), [](const auto& p) { return p.second == ImagePhase::success; });
  }));
  ASSERT_EQ(textures->alive, 4);
  otherTab = true;
  h.frame();
  const double left = h.runtime().now();
  auto due = h.runtime().nextDeadline();
  ASSERT_TRUE(due.has_value());
  EXPECT_GT(*due, left + 9);
  EXPECT_LT(*due, left + 11);
  h.advance(5);
  EXPECT_EQ(textures->alive, 4);  // well within the budget, and not long enough
  h.advance(*due - h.runtime().now());
  EXPECT_EQ(textures->alive, 0);
  EXPECT_EQ(h.runtime().impl().imageBytes, 0u);
  EXPECT_FALSE(h.runtime().nextDeadline().has_value());

  otherTab = false;
  phases.clear();
  ASSERT_TRUE(h.waitUntil([&] {
    return !phases.empty() && std::all_of(phases.begin(), phases.end(), [](const auto& p) { return p.second == ImagePhase::success; });
  }));
  EXPECT_EQ(textures->alive, 4);
}

}  // namespace
}  // namespace tavek::ui

namespace tavek::ui {
namespace {

// Pictures from a table, with a record of which thread asked and how often each was fetched;
// addresses in `held` wait until released.
class WatchedSource : public MapImageSource {
 public:
  std::string fetch(const std::string& url) override {
    note(url);
    {
      std::unique_lock lock(mutex_);
      if (held.count(url)) wake_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }
    if (failing) throw ImageError("network blip");
    return MapImageSource::fetch(url);
  }
  std::optional<std::string> cached(const std::string& url) override {
    note("");
    for (const auto& u : cachedUrls) {
      if (u == url) return pictures.at(url);
    }
    return std::nullopt;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }
  int fetches(const std::string& url) {
    std::lock_guard lock(mutex_);
    return fetches_[url];
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }
  bool askedOnMainThread() {
    std::lock_guard lock(mutex_);
    return onMainThread_;
  }
  ~WatchedSource() override { release(); }

  std::set<std::string> held;
  std::atomic<bool> failing{false};

 private:
  void note(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() == mainThread_) onMainThread_ = true;
    if (!url.empty()) ++fetches_[url];
    if (!url.empty()) order_.push_back(url);
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  bool onMainThread_ = false;
  std::map<std::string, int> fetches_;
  std::vector<std::string> order_;  // every fetch, as it began
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

TEST(AsyncImage, ACachedPictureIsReadAndDecodedOffTheMainThread) {
  auto source = std::make_shared<WatchedSource>();
  source->pictures["https://img/cached.png"] = png(300, 300);
  source->cachedUrls.push_back("https://img/cached.png");
  Harness h({source});
  ImagePhase phase = ImagePhase::empty;
  h.show([&] { phase = asyncImage("https://img/cached.png", {100, 100}); });
  ASSERT_TRUE(h.waitUntil([&] { return phase == ImagePhase::success; }));
  EXPECT_FALSE(source->askedOnMainThread());
  EXPECT_EQ(source->fetches("https://img/cached.png"), 0);  // the cache answered
}

// The window holds a due frame for pictures that are drawable within a millisecond or two: those
// whose bytes are in, until the main thread has them, and never one still on the network.
TEST(AsyncImage, APictureIsArrivingFromItsBytesUntilTheMainThreadHasIt) {
  class CountingSource : public WatchedSource {
   public:
    void startLoad(const std::string& url, const Accept& accept, std::stop_token stop, const Then& then,
                   const Done& done) override {
      WatchedSource::startLoad(url, accept, std::move(stop), then, [this, done](std::exception_ptr error, bool fromCache) {
        done(error, fromCache);
        ++finished;
      });
    }
    std::atomic<int> finished{0};
  };
  const auto finishedWithoutFrames = [](CountingSource& source, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (source.finished < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return source.finished == count;
  };
  auto source = std::make_shared<CountingSource>();
  source->pictures["https://img/poster.png"] = png(40, 60);
  source->pictures["https://img/broken.png"] = "no picture at all";
  source->held.insert("https://img/poster.png");
  source->held.insert("https://img/broken.png");
  Harness h({source});
  ImagePhase poster = ImagePhase::empty;
  ImagePhase broken = ImagePhase::empty;
  h.show([&] {
    poster = asyncImage("https://img/poster.png", {40, 60});
    broken = asyncImage("https://img/broken.png", {40, 60});
  });
  ASSERT_TRUE(h.waitUntil([&] { return source->fetches("https://img/broken.png") == 1; }));
  EXPECT_FALSE(h.runtime().picturesArriving()) << "still on the network";

  source->release();
  ASSERT_TRUE(finishedWithoutFrames(*source, 2));
  EXPECT_TRUE(h.runtime().picturesArriving()) << "decoded, waiting for the main thread";
  h.runtime().runPosted();
  EXPECT_FALSE(h.runtime().picturesArriving());
  h.frame();
  EXPECT_EQ(poster, ImagePhase::success);
  EXPECT_EQ(broken, ImagePhase::failure);
}

// A screenful of posters does not share the network with the cards beyond the edge of its row:
// those are asked for once every picture on screen is in, or at once when they come into sight.
TEST(AsyncImage, PicturesOutOfSightWaitForThoseOnScreen) {
  auto source = std::make_shared<WatchedSource>();
  const std::string left = "https://img/left.png", on = "https://img/on.png", right = "https://img/right.png",
                    scrolled = "https://img/scrolled.png";
  for (const auto& url : {left, on, right, scrolled}) source->pictures[url] = png(8, 8);
  source->held.insert(on);
  Harness h({source});
  float scrolledX = 4000;
  std::map<std::string, ImagePhase> phases;
  h.show([&] {
    // The card before the one on screen is drawn first, as in a row scrolled on.
    phases[left] = asyncImageAt(left, {-400, 100, 200, 300}, ContentMode::fit, 0);
    phases[on] = asyncImageAt(on, {100, 100, 200, 300}, ContentMode::fit, 0);
    phases[right] = asyncImageAt(right, {3000, 100, 200, 300}, ContentMode::fit, 0);
    phases[scrolled] = asyncImageAt(scrolled, {scrolledX, 100, 200, 300}, ContentMode::fit, 0);
  });
  ASSERT_TRUE(h.waitUntil([&] { return source->fetches(on) == 1; }));
  for (int i = 0; i < 10; ++i) h.frame();
  EXPECT_EQ(source->fetches(left) + source->fetches(right) + source->fetches(scrolled), 0);

  scrolledX = 600;
  ASSERT_TRUE(h.waitUntil([&] { return phases[scrolled] == ImagePhase::success; }));
  EXPECT_EQ(source->fetches(left) + source->fetches(right), 0) << "the picture on screen is still loading";

  source->release();
  ASSERT_TRUE(h.waitUntil([&] { return phases[left] == ImagePhase::success && phases[right] == ImagePhase::success; }));
  EXPECT_EQ(phases[on], ImagePhase::success);
  const auto order = source->order();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2), (std::vector<std::string>{on, scrolled}));
}

TEST(AsyncImage, AFailedPictureIsAskedAgainWhenDrawnAfterItsBackOff) {
  auto source = std::make_shared<WatchedSource>();
  const std::string url = "https://img/blip.png";
  source->pictures[url] = png(8, 8);
  source->failing = true;
  Harness h({source});
  ImagePhase phase = ImagePhase::empty;
  h.show([&] { phase = asyncImage(url, {100, 100}); });
  ASSERT_TRUE(h.waitUntil([&] { return phase == ImagePhase::failure; }));
  EXPECT_EQ(source->fetches(url), 1);
  // Drawn again and again within the back-off: not asked again.
  source->failing = false;
  for (int i = 0; i < 300; ++i) h.frame();  // five seconds
  EXPECT_EQ(phase, ImagePhase::failure);
  EXPECT_EQ(source->fetches(url), 1);
  h.advance(5.1);
  ASSERT_TRUE(h.waitUntil([&] { return phase == ImagePhase::success; }));
  EXPECT_EQ(source->fetches(url), 2);
}

TEST(AsyncImage, JobsOfPicturesNoLongerDrawnAreDroppedBeforeTheyRun) {
  auto source = std::make_shared<WatchedSource>();
  std::vector<std::string> busy, scrolledAway;
  const int workers = ImageWorkers::defaultCount();
  for (int i = 0; i < workers; ++i) {
    busy.push_back("https://img/busy" + std::to_string(i) + ".png");
    source->held.insert(busy.back());
  }
  for (int i = 0; i < 8; ++i) scrolledAway.push_back("https://img/away" + std::to_string(i) + ".png");
  for (const auto& url : busy) source->pictures[url] = png(4, 4);
  for (const auto& url : scrolledAway) source->pictures[url] = png(4, 4);
  Harness h({source});
  bool showAway = false;
  std::map<std::string, ImagePhase> phases;
  h.show([&] {
    for (const auto& url : busy) phases[url] = asyncImage(url, {50, 50});
    if (showAway) {
      for (const auto& url : scrolledAway) phases[url] = asyncImage(url, {50, 50});
    }
  });
  // Every worker is busy with a slow picture; the cards then pass by for one frame.
  ASSERT_TRUE(h.waitUntil([&] {
    int started = 0;
    for (const auto& url : busy) started += source->fetches(url);
    return started == workers;
  }));
  showAway = true;
  h.frame();
  showAway = false;
  for (int i = 0; i < 5; ++i) h.frame();
  source->release();
  ASSERT_TRUE(h.waitUntil([&] {
    for (const auto& url : busy) {
      if (phases[url] != ImagePhase::success) return false;
    }
    return true;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time for the workers to take what is queued
  h.settle();
  for (const auto& url : scrolledAway) EXPECT_EQ(source->fetches(url), 0) << url;
  // Drawn again, they load.
  showAway = true;
  ASSERT_TRUE(h.waitUntil([&] { return phases[scrolledAway[0]] == ImagePhase::success; }));
}

// A picture that is no longer drawn stops its download, not only a job still queued: a host
// that sends a little and then nothing holds nobody once its card has gone.
// A screenful that appears at once loads from the top, as it is drawn (the pictures on screen
// before those drawn below it); the pictures of a later frame (the cards scrolled to) go before
// those still waiting from an earlier one, and a finished download's decoding before either.
TEST(ImageWorkersOrder, NewestFrameFirstEachFrameInTheOrderDrawnDecodingBeforeAll) {
  std::mutex mutex;
  std::condition_variable wake;
  bool busy = false;
  bool released = false;
  std::vector<std::string> ran;
  ImageWorkers workers(1);
  workers.submit([&] {
    std::unique_lock lock(mutex);
    busy = true;
    wake.notify_all();
    wake.wait(lock, [&] { return released; });
  }, 0);
  {
    // The one worker is held before the others are asked for.
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, std::chrono::seconds(10), [&] { return busy; })) {
      released = true;  // lets the worker go when it comes, so that the workers can stop
      FAIL() << "the worker never took its first job";
    }
  }
  auto job = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  };
  for (const char* name : {"a0", "a1", "a2"}) workers.submit(job(name), 1);
  for (const char* name : {"b0", "b1", "b2"}) workers.submit(job(name), 2);
  workers.submitter()(job("decode"));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  wake.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (ran.size() == 7) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{"decode", "b0", "b1", "b2", "a0", "a1", "a2"}));
}

TEST(AsyncImage, ADownloadOfAPictureNoLongerDrawnStops) {
  class StallingSource : public ImageSource {
   public:
    std::string fetch(const std::string&) override {
      ++started;
      for (;;) {
        try {
          platform::checkCancelled();
        } catch (const platform::Cancelled&) {
          ++stopped;
          throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
  };
  auto source = std::make_shared<StallingSource>();
  Harness h({source});
  bool shown = true;
  h.show([&] {
    for (int i = 0; shown && i < 4; ++i) asyncImage("https://img/stalled" + std::to_string(i) + ".jpg", {50, 50});
  });
  ASSERT_TRUE(h.waitUntil([&] { return source->started == 4; }));
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(source->stopped, 0) << "drawn pictures keep loading";
  shown = false;
  for (int i = 0; i < 5; ++i) h.frame();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source->stopped < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(source->stopped, 4);
}

TEST(AsyncImage, LargePicturesNoLongerDrawnGoFirstAndTheBudgetHolds) {
  auto source = std::make_shared<MapImageSource>();
  source->pictures["https://img/backdrop.png"] = png(1000, 800);
  for (int i = 0; i < 6; ++i) source->pictures["https://img/card" + std::to_string(i) + ".png"] = png(100, 100);
  auto textures = std::make_shared<RecordingTextures>();
  Harness h({source, kDisplayWidth, kDisplayHeight, textures});
  bool detailOpen = true;
  int cards = 6;
  std::map<std::string, ImagePhase> phases;
  h.show([&] {
    if (detailOpen) phases["backdrop"] = asyncImage("https://img/backdrop.png", {1000, 800});
    for (int i = 0; i < cards; ++i) phases[std::to_string(i)] = asyncImage("https://img/card" + std::to_string(i) + ".png", {100, 100});
  });
  ASSERT_TRUE(h.waitUntil([&] {
    for (const auto& [name, phase] : phases) {
      if (phase != ImagePhase::success) return false;
    }
    return true;
  }));
  EXPECT_EQ(textures->alive, 7);
  // The screen with the backdrop closes: its picture goes after a few frames, although the
  // budget has room for it.
  ASSERT_LT(h.runtime().impl().imageBytes, h.runtime().impl().imageBudget);
  detailOpen = false;
  for (int i = 0; i < 40; ++i) h.frame();
  EXPECT_EQ(textures->alive, 6);
  // Fewer cards drawn: the rest goes down to the budget.
  h.runtime().impl().imageBudget = 150 * 1000;  // three cards
  cards = 2;
  h.frame();
  h.frame();
  EXPECT_LE(h.runtime().impl().imageBytes, 150u * 1000u);
  EXPECT_EQ(textures->alive, 3);
}

}  // namespace
}  // namespace tavek::ui
