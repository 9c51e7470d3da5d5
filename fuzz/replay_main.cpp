// Runs one fuzz target over every file of its corpus folders, in name order:
//   fuzz_replay NAME DIR...     fuzz_replay --list
// A crash, a hang (the test's time limit) or an escaping exception fails the test; the input
// being run is printed first, so that a failure names it.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "support/private_home.hpp"

namespace tavek::fuzz {

std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> table;
  return table;
}

bool registerTarget(const char* name, Target target) {
  targets()[name] = target;
  return true;
}

}  // namespace tavek::fuzz

int main(int argc, char** argv) {
  // Like the test programs: nothing in the user's home reaches a target, nor is written there.
  static const tavek::test::PrivateHome home;
  namespace fs = std::filesystem;
  using tavek::fuzz::targets;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const auto& [name, target] : targets()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay NAME DIR... | --list\n");
    return 2;
  }
  auto found = targets().find(argv[1]);
  if (found == targets().end()) {
    std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file()) inputs.push_back(it->path());
    if (error) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s: %s\n", argv[i], error.message().c_str());
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "fuzz_replay: %s has no inputs\n", argv[1]);
    return 1;
  }
  for (const auto& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::printf("%s\n", input.c_str());
    std::fflush(stdout);
    try {
      found->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "fuzz_replay: %s: escaped exception: %s\n", input.c_str(), error.what());
      return 1;
    }
  }
  std::printf("%zu inputs of %s ran\n", inputs.size(), argv[1]);
  return 0;
}
