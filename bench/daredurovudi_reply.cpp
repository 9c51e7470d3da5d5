// Cost of reading a Daredu Rovudi reply into its titles in document order, by the number of
// titles in the reply (a real one holds a few; a broken or hostile one may hold many thousands).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "sources/daredurovudi/dare_du_rovudi_api.hpp"

namespace {

std::string reply(int titles) {
  std::string body = "{";
  for (int i = 0; i < titles; ++i) {
    if (i) body += ",";
    body += "\"k" + std::to_string(i) + "\":{\"id\":" + std::to_string(i) +
            ",\"csfd\":1,\"imdb\":1,\"tmdb\":1,\"trakt\":1,\"type\":\"movie\",\"name\":\"n\",\"name_en\":\"n\","
            "\"name_sk\":\"n\",\"strms\":[{\"ident\":\"x\"}]}";
  }
  return body + "}";
}

// Answers every request with the same body, without a network.
class CannedClient : public tavek::platform::HttpClient {
 public:
  explicit CannedClient(std::string body) : body_(std::move(body)) {}
  tavek::platform::HttpResponse send(const tavek::platform::HttpRequest&, std::stop_token) override {
    tavek::platform::HttpResponse response;
    response.status = 200;
    response.body = body_;
    return response;
  }

 private:
  std::string body_;
};

void BM_ReadIdent(benchmark::State& state) {
  auto config = tavek::platform::Config::defaults();
  tavek::platform::ServiceConfig site;
  site.baseUrl = "https://dr.example";
  config.setService("daredurovudi", site);
  tavek::platform::Config::setShared(config);
  // The device identifier is kept in the keychain: a private one, not the user's.
  tavek::accounts::KeychainWrapper::setShared(std::make_shared<tavek::accounts::KeychainWrapper>(
      "bench.daredurovudi", std::make_shared<tavek::accounts::MemorySecretStore>()));
  tavek::daredurovudi::DareduRovudiBaronService service(
      std::make_shared<CannedClient>(reply(static_cast<int>(state.range(0)))));
  service.setToken("token");
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.readIdent(tavek::daredurovudi::DareduRovudiBaronRequestType::movie(), "tt1",
                                               std::nullopt, std::nullopt, std::nullopt));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadIdent)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
