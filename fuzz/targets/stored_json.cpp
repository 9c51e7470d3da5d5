// The stores' files as another device, another version or a damaged disk left them:
// defaults.json and the cloud store's store.json (read through the same reader, the cloud one
// with the tree budget of outside replies), and the search history inside either.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_target.hpp"
#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "search/search_history_item.hpp"

namespace {

// One private folder per process; each input is one file in it, removed again with whatever a
// refused file was moved aside as.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

TAVEK_FUZZ_TARGET(stored_json) {
  using namespace tavek;
  if (size == 0) return 0;
  // The first byte chooses the store.
  const bool cloud = data[0] & 1;
  const auto body = fuzz::text(data + 1, size - 1);
  const auto path = folder() / (cloud ? "store.json" : "defaults.json");
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(body.data(), static_cast<std::streamsize>(body.size()));
  // A refused file gives a console line and is moved aside: both expected here.
  const platform::Json values = cloud ? platform::readJsonObjectFile(path.string(), 8u << 20, "Cloud store", platform::kMaxJsonTreeBytes)
                                      : platform::readJsonObjectFile(path.string(), 64u << 20, "Defaults store");
  if (auto history = values.find("search_history_v2"); history != values.end()) (void)search::decodeHistory(*history);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) std::filesystem::remove(entry.path(), ignored);
  return 0;
}
