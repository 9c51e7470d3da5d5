#include "streams/stream_provider.hpp"

#include <nlohmann/json.hpp>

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
  return "unknown";
}

void to_json(nlohmann::json& json, StreamProvider provider) { json = rawValue(provider); }

void from_json(const nlohmann::json& json, StreamProvider& provider) {
  if (!json.is_number_integer()) {
    throw nlohmann::json::type_error::create(302, "stream provider must be an integer, not " +
                                                      std::string(json.type_name()), &json);
  }
  auto found = streamProviderFromRawValue(json.get<std::int64_t>());
  if (!found) {
    throw nlohmann::json::other_error::create(501, "unknown stream provider " + json.dump(), &json);
  }
  provider = *found;
}

}  // namespace tavek::streams
