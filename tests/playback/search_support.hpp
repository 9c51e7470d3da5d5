#pragma once
// Stream sources that answer from a script and write every call to one shared log, and a
// Wikidata endpoint on loopback, for driving the stream search without real hosts.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "streams/search_stream_service.hpp"
#include "support/fake_server.hpp"
#include "wikidata/wiki_data.hpp"

namespace tavek::playback::testing {

using streams::OmbexMovieStream;
using streams::StreamQuality;
using streams::StreamSource;

struct CallLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

inline OmbexMovieStream record(std::string id, std::int64_t size, std::optional<StreamQuality> quality = {},
                               StreamSource source = StreamSource::webshare,
                               std::optional<std::string> fileHash = std::nullopt) {
  OmbexMovieStream r;
  r.id = std::move(id);
  r.name = r.id;
  r.normalizedName = r.id;
  r.size = size;
  r.quality = quality;
  r.source = source;
  r.fileHash = std::move(fileHash);
  return r;
}

class ScriptedSource : public streams::SearchStreamServiceProtocol {
 public:
  ScriptedSource(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {}

  // Answers for a title (movie and episode searches alike); other titles find nothing.
  std::map<std::string, std::vector<OmbexMovieStream>> found;
  std::set<std::string> failingTitles;
  std::optional<platform::Url> link;

  std::optional<platform::Url> getDownloadLink(const OmbexMovieStream& stream) override {
    log_->add(name_ + " link " + stream.id);
    return link;
  }
  std::vector<OmbexMovieStream> searchMovie(const std::string& title, const std::optional<std::string>& year) override {
    log_->add(name_ + " movie " + title + (year ? " " + *year : ""));
    return answer(title);
  }
  std::vector<OmbexMovieStream> searchEpisode(const std::string& title, std::int64_t season, std::int64_t episode,
                                              const std::optional<std::string>& year) override {
    log_->add(name_ + " episode " + title + " " + std::to_string(season) + "x" + std::to_string(episode) +
              (year ? " " + *year : ""));
    return answer(title);
  }

 private:
  std::vector<OmbexMovieStream> answer(const std::string& title) {
    // A failure of the source's own, named as config.json names the service.
    if (failingTitles.count(title))
      throw platform::Failure(platform::console::Text(platform::console::Service::named(name_), " is down"));
    auto it = found.find(title);
    return it == found.end() ? std::vector<OmbexMovieStream>{} : it->second;
  }
  std::string name_;
  std::shared_ptr<CallLog> log_;
};

// A SPARQL endpoint answering every label language with the given label (none: no rows).
class FakeWikidata {
 public:
  explicit FakeWikidata(std::shared_ptr<CallLog> log = nullptr) : log_(std::move(log)) {
    server.on("GET", "/sparql", [this](const test::RecordedRequest&) {
      if (log_) log_->add("wikidata");
      std::string rows;
      if (!label.empty())
        rows = R"({"filmLabel":{"xml:lang":"cs","type":"literal","value":")" + label + "\"}}";
      return test::FakeReply::json(R"({"head":{"vars":[]},"results":{"bindings":[)" + rows + "]}}");
    });
  }
  std::shared_ptr<wikidata::WikiData> client() {
    return std::make_shared<wikidata::WikiData>(platform::makeCurlHttpClient(server.clientOptions()),
                                                server.url("/sparql"));
  }
  std::string label;
  test::FakeServer server;

 private:
  std::shared_ptr<CallLog> log_;
};

}  // namespace tavek::playback::testing
