#pragma once
// A folder that a death test and its child share: the child runs the test again in a process of
// its own and finds the folder through the environment it inherits.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavek::test {

// The folder named by `variable`, made (from `prefix`) and put there the first time; empty when
// none could be made.
inline std::filesystem::path folderSharedWithChild(const char* variable, const char* prefix) {
  if (!std::getenv(variable)) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    ::setenv(variable, pattern.c_str(), 1);
  }
  return std::getenv(variable);
}

}  // namespace tavek::test
