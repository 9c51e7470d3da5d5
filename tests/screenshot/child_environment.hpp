#pragma once
// The environment the screenshot tests give the real program they start: a private home, a
// windowed display, and nothing else of the test's own environment except what the X server and
// the sanitizers need (a sanitized run must apply its suppressions to the child too).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tavek::test {

class ChildEnvironment {
public:
  explicit ChildEnvironment(const std::filesystem::path& home) {
    entries_ = {"HOME=" + home.string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CACHE_HOME=" + (home / "cache").string(),
                "LANG=C.UTF-8",
                "TAVEK_WINDOWED=1"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) entries_.push_back(std::string(name) + "=" + value);
    const char* path = std::getenv("PATH");
    entries_.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char** envp() { return pointers_.data(); }

  // Adds to a variable's value (`NAME=` then the text), or sets it where it had none.
  void append(const std::string& name, const std::string& text) {
    const std::string prefix = name + "=";
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    if (found == entries_.end()) {
      entries_.push_back(prefix + text);
    } else {
      *found += (found->size() > prefix.size() ? ":" : "") + text;
    }
    point();
  }
  // Sets a variable's value, whatever it had (TAVEK_WINDOWED=0: full screen).
  void set(const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    std::erase_if(entries_, [&](const std::string& e) { return e.starts_with(prefix); });
    entries_.push_back(prefix + value);
    point();
  }

private:
  void point() {
    pointers_.clear();
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }

  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace tavek::test
