// The whole TMDb request path without the network: request object, address with the key,
// status check and decoding through the client's serialiser, over an in-memory transport that
// answers with fixed bytes. "client_over_raw_parse" is perform() time divided by a raw
// nlohmann parse of the same bytes. (bench/tmdb_records_decode.cpp measures the records alone.)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tmdb/client/client.hpp"
#include "tmdb_fixtures.hpp"

namespace {

using namespace tavek;

class FixedReply : public tmdb::HTTPClient {
 public:
  explicit FixedReply(std::string body) : body_(std::move(body)) {}
  tmdb::HTTPResponse perform(const tmdb::HTTPRequest&) override { return {200, body_, "application/json"}; }

 private:
  std::string body_;
};

template <class Request>
void clientOverRawParse(benchmark::State& state, const std::string& text, const Request& request) {
  tmdb::TMDbAPIClient client("0123456789abcdef0123456789abcdef", "https://api.themoviedb.org/3",
                             std::make_shared<tmdb::TMDbJSONSerialiser>("application/json"),
                             std::make_shared<FixedReply>(text));
  bench::ratioToRawParse(state, text, "client_over_raw_parse", [&] { return client.perform(request); });
}

void BM_PopularMoviesPage(benchmark::State& state) {
  clientOverRawParse(state, bench::moviePageText(), tmdb::PopularMoviesRequest(1, std::nullopt, std::string("cs")));
}
BENCHMARK(BM_PopularMoviesPage);

void BM_MovieDetails(benchmark::State& state) {
  clientOverRawParse(state, bench::movieDetailsText(), tmdb::MovieRequest(550, std::string("cs")));
}
BENCHMARK(BM_MovieDetails);

}  // namespace

BENCHMARK_MAIN();
