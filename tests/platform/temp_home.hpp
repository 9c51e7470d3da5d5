#pragma once
// A private temporary folder that serves as XDG_CONFIG_HOME and XDG_DATA_HOME for one test; the
// variables go back to what they were when it ends, with the folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"

namespace tavek::testing {

class TempHome {
 public:
  TempHome() : root_(makeRoot()), configHome_("XDG_CONFIG_HOME", (root_ / "config").c_str()),
               dataHome_("XDG_DATA_HOME", (root_ / "data").c_str()) {}
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  static std::filesystem::path makeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }

  std::filesystem::path root_;
  test::ScopedEnv configHome_;
  test::ScopedEnv dataHome_;
};

}  // namespace tavek::testing
