/*
 * Encodes small one-shade images in memory, so tests can serve real PNG or JPEG bytes without
 * asset files, and wraps a body in a fake reply with a chosen status and content type. The
 * temporary folder gives a test its own cache path and is deleted with the object. The gate blocks
 * a server handler in wait() until the test calls open(), which holds a request under way for as
 * long as the test needs.
 */
#pragma once
// Pictures, a private cache folder and a reply gate for the picture tests.
#include <stb_image_write.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_server.hpp"

namespace tavek::images::testing {

// The shade fills the alpha channel too, so the default 200 gives a slightly transparent grey.
inline std::string png(int width, int height, unsigned char shade = 200) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), shade);
  std::string out;
  // The lambda captures nothing because stb takes a plain function pointer; the output string
  // travels through the context argument instead. The last argument is the row stride in bytes,
  // four per pixel.
  stbi_write_png_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }, &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

inline std::string jpeg(int width, int height, unsigned char shade = 120) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), shade);
  std::string out;
  // The JPEG writer delivers its output in pieces, so the callback must append, not assign.
  stbi_write_jpg_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }, &out, width, height, 3, pixels.data(), 90);
  return out;
}

inline test::FakeReply reply(int status, std::string body, std::string contentType = "image/png") {
  test::FakeReply out = test::FakeReply::withStatus(status);
  out.body = std::move(body);
  out.contentType = std::move(contentType);
  return out;
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and afterwards the
    // pattern holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-images-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still used it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path() const { return path_.string(); }
  std::string cache() const { return (path_ / "cache").string(); }

 private:
  std::filesystem::path path_;
};

// Holds a fake server's reply until opened (or 20 s pass, so that a failed test cannot hang).
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a wait() that starts after open() returns at
    // once.
    wake_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  ~Gate() { open(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

}  // namespace tavek::images::testing
