// Cost of reading a full Webshare search reply (400 files, the page size the stream search asks
// for) into file records, and of turning those records into stream records.
#include <benchmark/benchmark.h>

#include <string>

#include "sources/webshare/webshare_api.hpp"
#include "sources/webshare/webshare_service.hpp"

namespace {

// Times two stages over one generated XML reply held in memory, so neither network nor disk is
// read. The parse benchmark goes from text through the dictionary to the typed response on every
// pass. The record benchmark does that once, ahead of its timed loop, and then converts only the
// resulting files.
const std::string& searchReply() {
  static const std::string body = [] {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>OK</status><total>1234</total>";
    for (int i = 0; i < 400; ++i) {
      // The index makes entries differ: for i = 7 the ident is id7 and the size 1000000007.
      std::string n = std::to_string(i);
      xml += "<file><ident>id" + n + "</ident><name>Some.Movie.Title.Part." + n +
             ".2019.CZ.dabing.1080p.BluRay.x264.mkv</name><type>mkv</type><img>/img/" + n +
             ".jpg</img><stripe>/stripe/" + n + ".jpg</stripe><stripe_count>10</stripe_count><size>" +
             std::to_string(1'000'000'000LL + i) +
             "</size><queued>0</queued><positive_votes>3</positive_votes><negative_votes>1</negative_votes>"
             "<password>0</password></file>";
    }
    return xml + "</response>";
  }();
  return body;
}

void BM_ParseSearchReply(benchmark::State& state) {
  for (auto _ : state) {
    auto reply = tavek::webshare::WebShareAPI::SearchResponse::fromXMLDictionary(
        tavek::webshare::XMLToDict().parse(searchReply()));
    // Keeps the compiler from dropping a result that nothing reads.
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(searchReply().size()));
}
BENCHMARK(BM_ParseSearchReply);

void BM_StreamRecords(benchmark::State& state) {
  auto reply = tavek::webshare::WebShareAPI::SearchResponse::fromXMLDictionary(
      tavek::webshare::XMLToDict().parse(searchReply()));
  for (auto _ : state) {
    for (const auto& file : *reply.files)
      benchmark::DoNotOptimize(tavek::webshare::WebShareService::streamRecord(file));
  }
  // Counts files, not passes: the 400 must match the loop count in searchReply, or the reported
  // rate is wrong.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 400);
}
BENCHMARK(BM_StreamRecords);

}  // namespace

BENCHMARK_MAIN();
