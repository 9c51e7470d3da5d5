// The picture loader and its disk cache, over the real transport against a loopback server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "images/cached_image_loader.hpp"
#include "images/disk_cache.hpp"
#include "images/fixtures.hpp"
#include "platform/digest.hpp"
#include "platform/concurrency.hpp"
#include "platform/service_log.hpp"
#include "support/fake_server.hpp"

namespace tavek::images {
namespace {

using testing::Gate;
using testing::jpeg;
using testing::png;
using testing::reply;
using testing::TempFolder;

// Sets a cache file's time, as a run long ago would have left it.
void age(const DiskImageCache& cache, const std::string& url, std::time_t when) {
  const std::string path = cache.directory() + "/" + std::string(platform::sha256Hex(url));
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DiskCache, EvictsTheLeastRecentlyUsedBeyondItsCap) {
  TempFolder folder;
  DiskImageCache cache({folder.cache(), 250});
  const std::string hundred(100, 'x');
  cache.store("https://img/a", hundred);
  cache.store("https://img/b", hundred);
  ASSERT_TRUE(cache.lookup("https://img/a"));  // a is used again: b is now the oldest
  cache.store("https://img/c", hundred);
  EXPECT_TRUE(cache.contains("https://img/a"));
  EXPECT_FALSE(cache.contains("https://img/b"));
  EXPECT_FALSE(cache.lookup("https://img/b"));
  EXPECT_TRUE(cache.contains("https://img/c"));
  EXPECT_EQ(cache.totalBytes(), 200u);
  // An entry larger than the whole cap is not kept (it would empty the cache for nothing).
  cache.store("https://img/huge", std::string(300, 'y'));
  EXPECT_FALSE(cache.contains("https://img/huge"));
  EXPECT_EQ(cache.entryCount(), 2u);
}

TEST(DiskCache, ANewRunOrdersEntriesByTheirLastUseAndDropsUnfinishedFiles) {
  TempFolder folder;
  {
    DiskImageCache cache({folder.cache(), 1000});
    cache.store("https://img/old", std::string(100, 'o'));
    cache.store("https://img/new", std::string(100, 'n'));
    age(cache, "https://img/old", 1000000);
    age(cache, "https://img/new", 2000000);
  }
  // What a store of an earlier run (another process) left unfinished.
  const std::string leftover = folder.cache() + "/.tmp-" + platform::sha256Hex("https://img/cut") + "-" +
                               std::to_string(::getpid() + 1) + "-1";
  {
    std::FILE* file = std::fopen(leftover.c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
  }
  DiskImageCache smaller({folder.cache(), 150});
  EXPECT_EQ(smaller.entryCount(), 1u);
  EXPECT_EQ(smaller.lookup("https://img/new"), std::string(100, 'n'));
  EXPECT_FALSE(smaller.lookup("https://img/old"));
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

// The cache's folder is Tavek's own, yet its start removes there only what a store of its own
// left unfinished: the exact name store() gives, a regular file with one name, not this run's.
TEST(DiskCache, AStartRemovesOnlyTheUnfinishedFilesOfItsOwnStores) {
  namespace fs = std::filesystem;
  TempFolder folder;
  const fs::path cache = folder.cache();
  fs::create_directories(cache);
  const std::string key = platform::sha256Hex("https://img/cut");
  const std::string other = std::to_string(::getpid() + 1);
  const fs::path outside = fs::path(cache).parent_path() / "notes.txt";
  std::ofstream(outside) << "the user's notes";
  enum class Kind { file, hardLink, link, folder, fifo };
  struct Case {
    std::string name;
    Kind kind;
    bool kept;
  };
  const std::vector<Case> cases{
      {".tmp-" + key + "-" + other + "-1", Kind::file, false},
      {".tmp-" + key + "-" + other + "-27", Kind::file, false},
      {".tmp-" + key + "-" + std::to_string(::getpid()) + "-9", Kind::file, true},  // this run's, under way
      {".tmp-interrupted", Kind::file, true},
      {".tmp-" + key, Kind::file, true},
      {".tmp-" + key + "-" + other, Kind::file, true},
      {".tmp-" + key + "-" + other + "-1.bak", Kind::file, true},
      {".tmp-" + key + "-0" + other + "-1", Kind::file, true},
      {".tmp-" + key.substr(1) + "-" + other + "-1", Kind::file, true},
      {".tmp-ABCDEF" + key.substr(6) + "-" + other + "-1", Kind::file, true},
      {".tmp-" + key + "-" + other + "-2", Kind::hardLink, true},
      {".tmp-" + key + "-" + other + "-3", Kind::link, true},
      {".tmp-" + key + "-" + other + "-4", Kind::folder, true},
      {".tmp-" + key + "-" + other + "-5", Kind::fifo, true},
  };
  for (const auto& c : cases) {
    const fs::path path = cache / c.name;
    switch (c.kind) {
      case Kind::file: std::ofstream(path) << "half"; break;
      case Kind::hardLink: fs::create_hard_link(outside, path); break;
      case Kind::link: fs::create_symlink(outside, path); break;
      case Kind::folder: fs::create_directory(path); break;
      case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
  }
  DiskImageCache started({cache.string(), 1000});
  EXPECT_EQ(started.entryCount(), 0u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(cache / c.name)), c.kept) << c.name;
  std::ifstream notes(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the user's notes");
}

TEST(DiskCache, StoresAndEvictionsOnManyThreadsLeaveTheIndexAndTheFilesAgreeing) {
  TempFolder folder;
  DiskImageCache cache({folder.cache(), 250});
  std::vector<std::string> urls;
  for (int i = 0; i < 5; ++i) urls.push_back("https://img/" + std::to_string(i));
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 300; ++i) cache.store(urls[static_cast<std::size_t>((i + t) % 5)], std::string(100, static_cast<char>('a' + t)));
      });
    }
  }
  std::uint64_t onDisk = 0;
  for (const auto& url : urls) {
    const std::string path = cache.directory() + "/" + platform::sha256Hex(url);
    const bool file = std::filesystem::exists(path);
    EXPECT_EQ(cache.contains(url), file) << url;
    if (file) onDisk += std::filesystem::file_size(path);
  }
  EXPECT_EQ(cache.totalBytes(), onDisk);
  EXPECT_LE(onDisk, 250u);
  for (const auto& item : std::filesystem::directory_iterator(cache.directory())) {
    EXPECT_NE(item.path().filename().string().rfind(".tmp-", 0), 0u) << item.path();
  }
}

class Loader : public ::testing::Test {
 protected:
  std::shared_ptr<CachedImageLoader> makeLoader() {
    CachedImageLoaderOptions options;
    options.cacheDirectory = folder.cache();
    options.http = platform::makeCurlHttpClient(server.clientOptions());
    return std::make_shared<CachedImageLoader>(std::move(options));
  }
  TempFolder folder;
  test::FakeServer server;
};

TEST_F(Loader, KeepsAPictureForTheNextRunWithoutAskingAgain) {
  const std::string picture = png(8, 8);
  server.on("GET", "/p.png", reply(200, picture, "image/png"));
  EXPECT_EQ(makeLoader()->fetch(server.url("/p.png")), picture);
  ASSERT_EQ(server.requestCount(), 1u);

  auto nextRun = makeLoader();
  EXPECT_EQ(nextRun->cached(server.url("/p.png")), picture);
  EXPECT_EQ(nextRun->fetch(server.url("/p.png")), picture);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Loader, ADamagedCachedPictureIsRemovedAndFetchedAgain) {
  const std::string picture = png(8, 8);
  server.on("GET", "/p.png", reply(200, picture, "image/png"));
  const std::string url = server.url("/p.png");
  {
    auto earlier = makeLoader();
    earlier->disk().store(url, png(8, 8).substr(0, 40));  // torn on disk
  }
  auto loader = makeLoader();
  // The caller decodes what it is given, once; the broken copy is refused, the network's kept.
  std::vector<std::string> given;
  loader->load(url, [&](std::string_view bytes) {
    given.emplace_back(bytes);
    ui::decodeImage(bytes);
  });
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[1], picture);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(loader->disk().lookup(url), picture);
  // The next run has the good copy; fetch() (which checks what it returns) also recovers.
  EXPECT_EQ(makeLoader()->fetch(url), picture);
  EXPECT_EQ(server.requestCount(), 1u);
  loader->disk().store(url, "garbage");
  EXPECT_EQ(makeLoader()->fetch(url), picture);
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(Loader, ARedirectChainIsKeptOnceUnderTheAddressAskedFor) {
  const std::string picture = png(6, 4);
  server.on("GET", "/a.png", test::FakeReply::redirect("/b.png"));
  server.on("GET", "/b.png", test::FakeReply::redirect("/c.png", 301));
  server.on("GET", "/c.png", reply(200, picture, "image/png"));
  auto loader = makeLoader();
  loader->disk().store(server.url("/c.png"), png(2, 2));  // the final address was cached before
  EXPECT_EQ(loader->fetch(server.url("/a.png")), picture);
  ASSERT_EQ(server.requestCount(), 3u);

  EXPECT_EQ(loader->disk().entryCount(), 1u);
  EXPECT_EQ(loader->disk().lookup(server.url("/a.png")), picture);
  EXPECT_FALSE(loader->disk().contains(server.url("/c.png")));
  EXPECT_EQ(makeLoader()->cached(server.url("/a.png")), picture);
}

TEST_F(Loader, OnlyASuccessfulPictureIsKept) {
  struct Case {
    const char* path;
    test::FakeReply reply;
  } cases[] = {
      {"/missing.png", reply(404, png(4, 4), "image/png")},  // a picture, but an error status
      {"/page.png", reply(200, "<html>moved</html>", "text/html")},
      {"/broken.png", reply(200, png(4, 4).substr(0, 20), "image/png")},
      {"/error.png", reply(500, "oops", "text/plain")},
  };
  auto loader = makeLoader();
  for (auto& c : cases) server.on("GET", c.path, c.reply);
  for (auto& c : cases) {
    EXPECT_THROW(loader->fetch(server.url(c.path)), ui::ImageError) << c.path;
    EXPECT_FALSE(loader->cached(server.url(c.path))) << c.path;
  }
  EXPECT_EQ(loader->disk().entryCount(), 0u);
  // Each failure is asked for again next time.
  EXPECT_THROW(loader->fetch(server.url("/missing.png")), ui::ImageError);
  EXPECT_EQ(server.requests("GET", "/missing.png").size(), 2u);
}

TEST_F(Loader, ACancelledLoadIsNoFailureAndKeepsNothing) {
  Gate gate;
  server.on("GET", "/slow.png", [&](const test::RecordedRequest&) {
    gate.wait();
    return reply(200, png(4, 4), "image/png");
  });
  auto loader = makeLoader();
  const std::string url = server.url("/slow.png");
  platform::Task<std::string> task([&] { return loader->fetch(url); });
  ASSERT_TRUE(server.waitForRequests(1));
  task.cancel();
  EXPECT_THROW(task.get(), platform::Cancelled);
  gate.open();
  EXPECT_FALSE(loader->cached(url));
}

// A picture that came by transfer is shown before its copy reaches the disk; the copy still
// lands, at the latest when the loader goes, so the next run finds it.
TEST_F(Loader, APictureShownFromATransferIsOnDiskForTheNextRun) {
  const std::string picture = png(8, 8);
  server.on("GET", "/p.png", reply(200, picture, "image/png"));
  const std::string url = server.url("/p.png");
  CachedImageLoaderOptions options;
  options.cacheDirectory = folder.cache();
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  options.transfers = platform::makeCurlHttpTransfers(server.clientOptions());
  auto loader = std::make_shared<CachedImageLoader>(std::move(options));
  std::promise<std::exception_ptr> finished;
  std::string given;
  loader->startLoad(url, [&](std::string_view bytes) { given = bytes; }, {},
                    [](std::function<void()> job) { job(); },
                    [&](std::exception_ptr error, bool) { finished.set_value(error); });
  auto outcome = finished.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(outcome.get());
  EXPECT_EQ(given, picture);
  loader.reset();
  EXPECT_EQ(makeLoader()->cached(url), picture);
  EXPECT_EQ(server.requestCount(), 1u);
}

// A picture whose host cannot be reached is named on the console as a picture, whether it came by
// the loader's client or by its transfers; the host stays "another host" where no setting names it.
TEST_F(Loader, APictureThatCannotBeReachedIsNamedAsAPicture) {
  server.on("GET", "/gone.png", test::FakeReply::dropConnection());
  struct Restore {
    ~Restore() { platform::resetServiceReportsForTesting(); }
  } restore;
  CachedImageLoaderOptions options;
  options.cacheDirectory = folder.cache();
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  options.transfers = platform::makeCurlHttpTransfers(server.clientOptions());
  auto loader = std::make_shared<CachedImageLoader>(std::move(options));
  const std::string line = "a picture (another host): the server could not be reached\n";

  platform::resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(makeLoader()->fetch(server.url("/gone.png")), platform::HttpError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);

  platform::resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  std::promise<std::exception_ptr> finished;
  loader->startLoad(server.url("/gone.png"), [](std::string_view) {}, {}, [](std::function<void()> job) { job(); },
                    [&](std::exception_ptr error, bool) { finished.set_value(error); });
  auto outcome = finished.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
}

// A host may pad a picture up to the download cap with bytes no decode reads. They are dropped
// as they arrive: neither the decode nor the copies in memory and on disk hold them, whether the
// picture came by the loader's client or by its transfers. The cap is on what arrives.
TEST_F(Loader, PaddingThatNoDecodeReadsIsDroppedBeforeAnythingHoldsThePicture) {
  const std::string picture = jpeg(16, 16);
  ASSERT_EQ(picture.substr(0, 2), "\xFF\xD8");
  std::string padded = picture.substr(0, 2);
  for (int i = 0; i < 40; ++i) padded += std::string("\xFF\xFE\xEA\x62", 4) + std::string(60000, 'c');  // comments
  padded += picture.substr(2) + std::string(100000, 'z');                                               // after the end
  server.on("GET", "/client.jpg", reply(200, padded, "image/jpeg"));
  server.on("GET", "/transfer.jpg", reply(200, padded, "image/jpeg"));

  auto loader = makeLoader();
  std::vector<std::string> given;
  loader->load(server.url("/client.jpg"), [&](std::string_view bytes) {
    ui::decodeImage(bytes);
    given.emplace_back(bytes);
  });
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].size(), picture.size());
  EXPECT_EQ(given[0], picture);
  EXPECT_EQ(loader->cached(server.url("/client.jpg")), picture);
  EXPECT_EQ(loader->disk().lookup(server.url("/client.jpg")), picture);

  CachedImageLoaderOptions options;
  options.cacheDirectory = folder.cache();
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  options.transfers = platform::makeCurlHttpTransfers(server.clientOptions());
  auto transfers = std::make_shared<CachedImageLoader>(options);
  std::promise<std::exception_ptr> finished;
  std::string shown;
  transfers->startLoad(server.url("/transfer.jpg"), [&](std::string_view bytes) {
    ui::decodeImage(bytes);
    shown = bytes;
  }, {}, [](std::function<void()> job) { job(); }, [&](std::exception_ptr error, bool) { finished.set_value(error); });
  auto outcome = finished.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(outcome.get());
  EXPECT_EQ(shown, picture);
  EXPECT_EQ(transfers->cached(server.url("/transfer.jpg")), picture);
  // Its copy reaches the disk when the loader goes, once the loader held its transfers alone.
  options.transfers = nullptr;
  transfers.reset();
  EXPECT_EQ(makeLoader()->disk().lookup(server.url("/transfer.jpg")), picture);

  // Padding past the cap is refused though the picture within would fit.
  options.limits.maxBytes = padded.size() - 1;
  EXPECT_THROW(CachedImageLoader(options).fetch(server.url("/client.jpg") + "?again"), platform::HttpError);
}

}  // namespace
}  // namespace tavek::images
