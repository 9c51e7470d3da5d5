/*
 * Provider numbers are resolved by scanning allStreamProviders, names by a separate switch, so a
 * new enumerator has to be added to both.
 */
#include "streams/stream_provider.hpp"

namespace tavek::streams {

std::optional<StreamProvider> streamProviderFromRawValue(std::int64_t raw) {
  for (StreamProvider provider : allStreamProviders) {
    if (rawValue(provider) == raw) return provider;
  }
  return std::nullopt;
}

std::string caseName(StreamProvider provider) {
  switch (provider) {
    case StreamProvider::webshare: return "webshare";
    case StreamProvider::hellspy: return "hellspy";
    case StreamProvider::fastshare: return "fastshare";
    case StreamProvider::sktorrent: return "sktorrent";
    case StreamProvider::sosac: return "sosac";
  }
  // Reached for a value cast from a number outside the enumerators, such as 9.
  return "unknown";
}

}  // namespace tavek::streams
