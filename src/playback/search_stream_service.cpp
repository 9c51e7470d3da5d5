#include "playback/search_stream_service.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

#include "backend/ombex_api_service.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "sources/hellspy/hellspy_api.hpp"
#include "sources/sosac/sosac_records.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/sosac/sosac_show_records.hpp"
#include "sources/webshare/webshare_error.hpp"
#include "streams/backend_streams.hpp"
#include "streams/file_model.hpp"
#include "wikidata/wiki_data.hpp"

namespace tavek::playback {

namespace {

namespace console = platform::console;

console::Words sourceWords(StreamProvider provider) {
  switch (provider) {
    case StreamProvider::webshare: return "Webshare";
    case StreamProvider::hellspy: return "HellSpy";
    case StreamProvider::fastshare: return "FastShare";
    case StreamProvider::sktorrent: return "SkTorrent";
    case StreamProvider::sosac: return "Sosac";
  }
  return "source";
}

std::string sourceName(StreamProvider provider) { return std::string(sourceWords(provider).text()); }

// The same name as words of the source, for the console ("a source" for a name that is none).
console::Words sourceWords(std::string_view name) {
  for (auto provider : {StreamProvider::webshare, StreamProvider::hellspy, StreamProvider::fastshare,
                        StreamProvider::sktorrent, StreamProvider::sosac}) {
    if (sourceWords(provider).text() == name) return sourceWords(provider);
  }
  return "a source";
}

// The transport's error under a failure, where the error is the transport's own or a source's
// error that carries it underneath; null when there is none.
std::exception_ptr transportError(const std::exception_ptr& error, int depth = 0) {
  if (!error || depth > 4) return nullptr;
  auto below = [&](const auto* network) -> std::exception_ptr {
    return network ? transportError(network->underlying, depth + 1) : nullptr;
  };
  try {
    std::rethrow_exception(error);
  } catch (const platform::HttpError&) {
    return error;
  } catch (const hellspy::HellSpyError& e) {
    return below(std::get_if<hellspy::HellSpyError::NetworkError>(&e.value()));
  } catch (const fastshare::APIError& e) {
    return below(e.as<fastshare::APIError::NetworkError>());
  } catch (const webshare::WebShareError& e) {
    return below(e.as<webshare::WebShareError::NetworkError>());
  } catch (...) {
  }
  return nullptr;
}

// The transport's reason for a failure, as above.
std::optional<platform::HttpError::Reason> transportReason(const std::exception_ptr& error) {
  try {
    if (const auto transport = transportError(error)) std::rethrow_exception(transport);
  } catch (const platform::HttpError& http) {
    return http.reason();
  }
  return std::nullopt;
}

// The first search of a run would otherwise build the file-name analysis (patterns, calendar,
// normalizers: milliseconds) between a host's reply and the next host's request; built beside
// the search's first request instead, it is ready before any reply comes.
void prepareAnalysisOnce() {
  static std::once_flag once;
  std::call_once(once, [] { platform::runInBackground([] { streams::prepareFileNameAnalysis(); }); });
}

}  // namespace

StreamSearchFailed::StreamSearchFailed(std::string source, std::exception_ptr cause, bool serverError)
    : std::runtime_error(platform::consoleText(cause).str()), source_(std::move(source)), cause_(std::move(cause)),
      serverError_(serverError) {}

platform::console::Text StreamSearchFailed::consoleText() const { return platform::consoleText(cause_); }

std::string StreamSearchFailed::viewerText() const {
  using Reason = platform::HttpError::Reason;
  if (const auto reason = transportReason(cause_)) {
    switch (*reason) {
      case Reason::timeout: return platform::localized("%@ did not answer in time.", {source_});
      case Reason::refused:
      case Reason::other: return platform::noConnectionText(source_);
      case Reason::tls: return platform::localized("A secure connection to %@ could not be made.", {source_});
      default: break;
    }
  }
  if (serverError_) return platform::localized("%@ has a problem. Try again later.", {source_});
  return platform::localized("%@ could not be searched.", {source_});
}

std::string streamSearchFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const StreamSearchFailed& failed) {
    return failed.viewerText();
  } catch (...) {
  }
  return platform::viewerText(error);
}

// The failure policy of one search: a failing source call is logged and skipped, and the
// search fails (with the first error) only when every call it made failed. A source that asks
// nothing (not configured) counts neither way. A source whose transport failed, or whose server
// answered with a 5xx (it cannot serve now, and asking it again for the next title variant would
// cost its delay again), is not asked again in this search. A strict pass instead lets the first error end the operation. A cancellation
// always ends the search: nothing is asked after it.
struct SearchStreamService::Attempts {
  bool tolerant = true;
  int calls = 0;
  int failures = 0;
  std::exception_ptr firstError;
  std::string firstSource;
  bool firstServerError = false;
  std::set<std::string> unreachable;

  // How one call ended, on whichever thread it ran.
  struct Outcome {
    std::vector<OmbexMovieStream> found;
    std::exception_ptr error;
    bool transportSeen = false;  // the transport noted a failure or a 5xx during the call
    bool serverErrorSeen = false;  // ... a 5xx
  };
  template <class F>
  static Outcome attempt(F&& call) {
    platform::TransportFailureWatch watch;
    Outcome outcome;
    try {
      outcome.found = call();
    } catch (...) {
      outcome.error = std::current_exception();
    }
    outcome.transportSeen = watch.sawFailure() || watch.sawServerError();
    outcome.serverErrorSeen = watch.sawServerError();
    return outcome;
  }

  // `source` names the source for the transport rule (empty: the rule does not apply).
  template <class F>
  void run(const std::string& source, const console::Part& what, F&& call, std::vector<OmbexMovieStream>& out) {
    platform::checkCancelled();
    if (skips(source, what)) return;
    platform::logDebug("Stream search: ", what, " asked");
    settle(source, what, attempt(std::forward<F>(call)), out);
  }
  // Whether the transport rule leaves `source` out of the rest of the search (traced as the
  // reason `what` is not asked).
  bool skips(const std::string& source, const console::Part& what = {}) const {
    if (source.empty() || unreachable.count(source) == 0) return false;
    if (!what.text().empty())
      platform::logDebug("Stream search: ", what, " left out: ", sourceWords(source), " failed earlier in this search");
    return true;
  }
  // Counts a call that ended as `outcome`.
  void settle(const std::string& source, const console::Part& what, Outcome outcome, std::vector<OmbexMovieStream>& out) {
    const std::exception_ptr error = outcome.error;
    if (!error) {
      ++calls;
      out.insert(out.end(), std::make_move_iterator(outcome.found.begin()), std::make_move_iterator(outcome.found.end()));
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const platform::Cancelled&) {
      throw;
    } catch (const platform::NotConfigured& e) {
      if (!tolerant) throw;
      platform::logDebug("Stream search: ", what, " left out: ", console::Error(e));
    } catch (...) {
      if (wasCancelled(error)) throw platform::Cancelled();
      ++calls;
      if (!tolerant) throw;
      const bool transport = outcome.transportSeen || isTransportError(error);
      if (transport && !source.empty()) unreachable.insert(source);
      failed(source, what, error, transport, outcome.serverErrorSeen);
    }
  }
  void failed(const std::string& source, const console::Part& what, std::exception_ptr error, bool transport,
              bool serverError) {
    ++failures;
    if (!firstError) {
      firstError = error;
      firstSource = source;
      firstServerError = serverError;
    }
    // The transport has said why, naming the source's service (once for it and the cause): the
    // search says only what it did about it.
    if (platform::needsNoLine(transportError(error))) {
      platform::logLine("Stream search: ", what, " failed, skipped",
                        console::Part::when(transport, " for the rest of this search"));
      return;
    }
    platform::logLine("Stream search: ", what, " failed, skipped",
                      console::Part::when(transport, " for the rest of this search"), ": ", console::Error(error));
  }
  void throwIfAllFailed() const {
    if (calls > 0 && failures == calls) throw StreamSearchFailed(firstSource, firstError, firstServerError);
  }

  // A source may turn the transport's cancellation into its own error; the task's token tells.
  static bool wasCancelled(std::exception_ptr error) {
    if (platform::currentStopToken().stop_requested()) return true;
    try {
      std::rethrow_exception(error);
    } catch (const platform::HttpError& http) {
      return http.reason() == platform::HttpError::Reason::cancelled;
    } catch (...) {
      return false;
    }
  }
  static bool isTransportError(std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const platform::HttpError& http) {
      return platform::isTransportFailure(http);
    } catch (...) {
      return false;
    }
  }
};

std::shared_ptr<SearchStreamServiceProtocol> SearchStreamSources::source(StreamProvider provider) const {
  switch (provider) {
    case StreamProvider::webshare: return webshare;
    case StreamProvider::fastshare: return fastShare;
    case StreamProvider::hellspy: return hellSpy;
    case StreamProvider::sktorrent:
    case StreamProvider::sosac: break;
  }
  return nullptr;
}

SearchStreamService::SearchStreamService(SearchStreamApp app) : app_(std::move(app)) {}

namespace {

// Punctuation at either end of a title normalises to a blank; a search term does not want it,
// and a variant with one would not match the same name from Wikidata.
std::string withoutOuterBlanks(std::string text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::string queryTitle(const std::string& title) {
  return withoutOuterBlanks(platform::normalizedTitle(platform::toLower(title)));
}

std::optional<StreamQuality> streamQuality(std::optional<sosac::SosacQuality> quality) {
  if (!quality) return std::nullopt;
  switch (*quality) {
    case sosac::SosacQuality::tvrip:
    case sosac::SosacQuality::kinorip: return StreamQuality::unknown;
    case sosac::SosacQuality::sd: return StreamQuality::SD;
    case sosac::SosacQuality::hd: return StreamQuality::HD720p;
    case sosac::SosacQuality::fhd: return StreamQuality::HD1080p;
    case sosac::SosacQuality::uhd: return StreamQuality::UHD2160p;
  }
  return std::nullopt;
}

std::vector<OmbexMovieStream> removingDuplicates(std::vector<OmbexMovieStream> records) {
  std::unordered_set<OmbexMovieStream> seen;
  std::vector<OmbexMovieStream> unique;
  unique.reserve(records.size());
  for (auto& record : records) {
    if (seen.insert(record).second) unique.push_back(std::move(record));
  }
  return unique;
}

std::vector<OmbexMovieStream> sortedBestFirst(std::vector<OmbexMovieStream> records) {
  // The plain rule "by resolution when both have a quality, else by size" is not an order
  // (1080p 1 GB < SD 3 GB < none 2 GB < 1080p 1 GB), so the two kinds are sorted apart and
  // merged by size; each comparison used is a strict weak order. Positions in the input break
  // ties, so equal records keep the order they were found in.
  struct Entry {
    std::size_t position;
    OmbexMovieStream* record;
  };
  std::vector<Entry> withQuality;
  std::vector<Entry> without;
  for (std::size_t i = 0; i < records.size(); ++i)
    (records[i].quality ? withQuality : without).push_back({i, &records[i]});
  std::stable_sort(withQuality.begin(), withQuality.end(), [](const Entry& a, const Entry& b) {
    auto ra = streams::resolution(*a.record->quality);
    auto rb = streams::resolution(*b.record->quality);
    if (ra != rb) return ra > rb;
    return a.record->size > b.record->size;
  });
  std::stable_sort(without.begin(), without.end(),
                   [](const Entry& a, const Entry& b) { return a.record->size > b.record->size; });
  std::vector<OmbexMovieStream> merged;
  merged.reserve(records.size());
  std::size_t i = 0, j = 0;
  while (i < withQuality.size() || j < without.size()) {
    bool takeWith;
    if (i == withQuality.size()) {
      takeWith = false;
    } else if (j == without.size()) {
      takeWith = true;
    } else {
      const Entry& a = withQuality[i];
      const Entry& b = without[j];
      takeWith = a.record->size != b.record->size ? a.record->size > b.record->size : a.position < b.position;
    }
    merged.push_back(std::move(*(takeWith ? withQuality[i++] : without[j++]).record));
  }
  return merged;
}

std::vector<OmbexMovieStream> mergedAndOrdered(std::vector<OmbexMovieStream> records) {
  return sortedBestFirst(removingDuplicates(std::move(records)));
}

SearchStreamSources SearchStreamService::sources(bool withSosac) const {
  SearchStreamSources found;
  platform::runOnMainThread([&] {
    if (app_.wikiData) found.wikiData = app_.wikiData();
    if (app_.webshareService) found.webshare = app_.webshareService();
    if (app_.fastShareService) found.fastShare = app_.fastShareService();
    if (app_.hellSpyService) found.hellSpy = app_.hellSpyService();
    if (withSosac && app_.sosacService) found.sosac = app_.sosacService();
    if (app_.ombexService) found.ombex = app_.ombexService();
    if (found.sosac) found.sosacUsername = found.sosac->username();
  });
  return found;
}

std::vector<std::string> SearchStreamService::titleVariants(const SearchStreamSources& sources,
                                                            const std::string& query,
                                                            const std::optional<std::string>& imdbId,
                                                            bool* hasTitles) {
  std::optional<wikidata::WikiDataObject> record =
      sources.wikiData ? sources.wikiData->fetchTitles(imdbId) : std::nullopt;
  platform::checkCancelled();  // Wikidata gives up quietly; a cancelled search must not go on
  if (hasTitles) *hasTitles = record && !record->hasNoTitles();
  std::vector<std::string> variants;
  auto add = [&variants](std::string variant) {
    if (!variant.empty() && std::find(variants.begin(), variants.end(), variant) == variants.end())
      variants.push_back(std::move(variant));
  };
  if (record) {
    for (auto& title : record->uniqueNormalizedTitles()) add(withoutOuterBlanks(std::move(title)));
  }
  add(query);
  if (variants.empty()) variants.push_back(query);  // a title of punctuation only is still searched
  return variants;
}

namespace {

// The sources a search asks, in their order; one that would ask nothing (signed out) is left out.
std::vector<std::pair<StreamProvider, std::shared_ptr<SearchStreamServiceProtocol>>> askedSources(
    const SearchStreamSources& sources) {
  std::vector<std::pair<StreamProvider, std::shared_ptr<SearchStreamServiceProtocol>>> asked;
  for (auto provider : {StreamProvider::webshare, StreamProvider::fastshare, StreamProvider::hellspy}) {
    auto service = sources.source(provider);
    if (service && service->canSearch()) {
      asked.emplace_back(provider, std::move(service));
    } else {
      platform::logDebug("Stream search: ", sourceWords(provider), " left out: ",
                         service ? console::Words("not signed in") : console::Words("not available"));
    }
  }
  return asked;
}

// Whatever Wikidata answers, the first source's search is the first request after it: its
// connection is made while Wikidata answers, and the search takes it whatever title it asks for.
std::unique_ptr<platform::Task<void>> readyFirstSource(
    const std::vector<std::pair<StreamProvider, std::shared_ptr<SearchStreamServiceProtocol>>>& asked) {
  if (asked.empty() || !asked.front().second->connectsAhead()) return nullptr;
  return std::make_unique<platform::Task<void>>([service = asked.front().second] { service->readySearch(); });
}

}  // namespace

std::vector<OmbexMovieStream> SearchStreamService::searchMovieStreams(const std::string& title,
                                                                      const std::optional<std::string>& year,
                                                                      const std::optional<std::string>& imdbId) {
  return searchMovieStreams(sources(), title, year, imdbId);
}

// One source call of a search's file-host round.
struct SearchStreamService::SourceCall {
  std::string source;  // for the transport rule
  platform::console::Part what;  // for the log
  std::shared_ptr<SearchStreamServiceProtocol> service;
  std::function<std::vector<OmbexMovieStream>()> body;  // owns what it needs: it may run on its own task
};

namespace {

// Opens the gate of the call after a call the moment that call ends well, on the thread that saw
// it end: the search's own thread would first have to wake up to do it, and the next host would
// wait for that. A call that fails leaves the opening to the search, which applies its rules.
class Successor {
 public:
  void endedWell() {
    std::lock_guard lock(mutex_);
    endedWell_ = true;
    if (next_) next_->open();
  }
  void set(std::shared_ptr<platform::SendGate> next) {
    std::lock_guard lock(mutex_);
    next_ = std::move(next);
    if (endedWell_ && next_) next_->open();
  }

 private:
  std::mutex mutex_;
  bool endedWell_ = false;
  std::shared_ptr<platform::SendGate> next_;
};

// A call started before its turn: it runs on a task of its own under a closed send gate, so its
// connection is made while the call before it waits for its host, and its requests leave only
// once open() or take() opens the gate, or the call before it ends well (`endsWell` says which
// answers do). Cancelling the search cancels it; dropped unopened, it ends having asked nothing.
template <class T>
class AheadCall {
 public:
  explicit AheadCall(std::function<T()> body, std::function<bool(const T&)> endsWell = {})
      : task_([gate = gate_, successor = successor_, body = std::move(body), endsWell = std::move(endsWell)] {
          platform::SendGateScope scope(gate);
          T answer = body();
          if (endsWell && endsWell(answer)) successor->endedWell();
          return answer;
        }),
        relay_(platform::currentStopToken(), std::function<void()>([this] { task_.cancel(); })) {}
  // Lets the call ask.
  void open() { gate_->open(); }
  // Waits for its answer (or rethrows its error); opens the gate first if it is still shut.
  T take() {
    gate_->open();
    return task_.get();
  }
  // The gate that this call's good end opens: that of the call the search asks next. Only for a
  // call that the search's rules let go whatever this one finds when it ends well.
  void thenOpens(std::shared_ptr<platform::SendGate> next) { successor_->set(std::move(next)); }
  std::shared_ptr<platform::SendGate> gate() const { return gate_; }

 private:
  std::shared_ptr<platform::SendGate> gate_ = std::make_shared<platform::SendGate>();
  std::shared_ptr<Successor> successor_ = std::make_shared<Successor>();
  platform::Task<T> task_;
  std::stop_callback<std::function<void()>> relay_;  // ends before the task, which joins its thread
};

}  // namespace

// The calls in their order, each asked only after the one before has its answer. While one call
// waits for its host, the next (when its source can) is already under way as an AheadCall: the
// hosts see the same requests in the same order, and the next host's connection costs no time
// between them. `beforeLast` runs as the last call starts, to ready what follows the calls; it
// returns the gate of what it readied, if anything, to open when the last call ends well.
//
// A call that ends well changes nothing the rules decide by (only a failure can leave a source
// out), so a call made ahead lets the next go as soon as it ends well, from its own thread.
void SearchStreamService::runInOrder(const std::vector<SourceCall>& calls, Attempts& attempts,
                                     std::vector<OmbexMovieStream>& out,
                                     const std::function<std::shared_ptr<platform::SendGate>()>& beforeLast) {
  using Outcome = Attempts::Outcome;
  auto startAhead = [](const SourceCall& call) {
    return std::make_unique<AheadCall<Outcome>>([body = call.body] { return Attempts::attempt(body); },
                                                [](const Outcome& outcome) { return !outcome.error; });
  };

  std::unique_ptr<AheadCall<Outcome>> next;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::unique_ptr<AheadCall<Outcome>> mine = std::move(next);
    platform::checkCancelled();
    // Left out by the transport rule: a call started ahead ends unasked.
    const bool skipped = attempts.skips(calls[i].source, calls[i].what);
    // A call made ahead is let go first: starting what comes after it (a thread each) is no time
    // its host should wait for.
    if (mine && !skipped) mine->open();
    if (i + 1 == calls.size() && beforeLast) {
      if (auto after = beforeLast(); after && mine && !skipped) mine->thenOpens(std::move(after));
    }
    if (skipped) continue;
    if (i + 1 < calls.size() && calls[i + 1].service->connectsAhead() && !attempts.skips(calls[i + 1].source)) {
      next = startAhead(calls[i + 1]);
      if (mine) mine->thenOpens(next->gate());
    }
    if (!mine) {
      attempts.run(calls[i].source, calls[i].what, calls[i].body, out);
      continue;
    }
    platform::logDebug("Stream search: ", calls[i].what, " asked");
    attempts.settle(calls[i].source, calls[i].what, mine->take(), out);
  }
}

std::vector<OmbexMovieStream> SearchStreamService::searchMovieStreams(const SearchStreamSources& sources,
                                                                      const std::string& title,
                                                                      const std::optional<std::string>& year,
                                                                      const std::optional<std::string>& imdbId) {
  prepareAnalysisOnce();
  const std::string query = queryTitle(title);
  Attempts attempts;
  std::vector<OmbexMovieStream> results;
  const auto asked = askedSources(sources);
  const auto firstConnection = readyFirstSource(asked);
  std::vector<SourceCall> calls;
  for (const auto& variant : titleVariants(sources, query, imdbId, nullptr)) {
    for (const auto& [provider, service] : asked) {
      calls.push_back({sourceName(provider), console::Text(sourceWords(provider), " movie search"), service,
                       [service = service, variant, year] { return service->searchMovie(variant, year); }});
    }
  }
  // The Sosac catalogue search is known from the start: it is readied as the last file-host search
  // goes out.
  std::unique_ptr<AheadCall<std::vector<sosac::SosacMovie>>> catalogue;
  auto readyCatalogue = [&]() -> std::shared_ptr<platform::SendGate> {
    if (!sources.sosac || !sources.sosacUsername || !sources.sosac->connectsAhead()) return nullptr;
    catalogue = std::make_unique<AheadCall<std::vector<sosac::SosacMovie>>>(
        [sources, query, year] { return catalogueMovies(sources, query, year); });
    return catalogue->gate();
  };
  runInOrder(calls, attempts, results, readyCatalogue);
  std::function<std::vector<sosac::SosacMovie>(const std::function<void()>&)> readied;
  if (catalogue) {
    readied = [&catalogue](const std::function<void()>& meanwhile) {
      catalogue->open();
      meanwhile();
      return catalogue->take();
    };
  }
  auto sosac = sosacPass(sources, query, year, attempts, readied);
  results.insert(results.end(), sosac.begin(), sosac.end());
  attempts.throwIfAllFailed();
  return mergedAndOrdered(std::move(results));
}

std::vector<OmbexMovieStream> SearchStreamService::searchEpisodeStreams(const std::string& title, std::int64_t season,
                                                                        std::int64_t episode,
                                                                        const std::optional<std::string>& imdbId,
                                                                        const std::optional<std::string>& year) {
  return searchEpisodeStreams(sources(false), title, season, episode, imdbId, year);
}

std::vector<OmbexMovieStream> SearchStreamService::searchEpisodeStreams(const SearchStreamSources& sources,
                                                                        const std::string& title, std::int64_t season,
                                                                        std::int64_t episode,
                                                                        const std::optional<std::string>& imdbId,
                                                                        const std::optional<std::string>& year) {
  prepareAnalysisOnce();
  const auto asked = askedSources(sources);
  const auto firstConnection = readyFirstSource(asked);
  bool hasTitles = false;
  auto variants = titleVariants(sources, queryTitle(title), imdbId, &hasTitles);
  // Without Wikidata names each source gets the title as the caller wrote it.
  if (!hasTitles) variants = {title};
  Attempts attempts;
  std::vector<OmbexMovieStream> results;
  std::vector<SourceCall> calls;
  for (const auto& variant : variants) {
    for (const auto& [provider, service] : asked) {
      calls.push_back({sourceName(provider), console::Text(sourceWords(provider), " episode search"), service,
                       [service = service, variant, season, episode, year] {
                         return service->searchEpisode(variant, season, episode, year);
                       }});
    }
  }
  runInOrder(calls, attempts, results, {});
  attempts.throwIfAllFailed();
  return mergedAndOrdered(std::move(results));
}

std::optional<platform::Url> SearchStreamService::getDownloadLink(const OmbexMovieStream& stream) {
  if (stream.source == streams::StreamSource::sosac) return getDownloadLink(SearchStreamSources{}, stream);
  return getDownloadLink(sources(false), stream);
}

std::optional<platform::Url> SearchStreamService::getDownloadLink(const SearchStreamSources& sources,
                                                                  const OmbexMovieStream& stream) {
  std::shared_ptr<SearchStreamServiceProtocol> service;
  switch (stream.source) {
    case streams::StreamSource::sosac:
      if (!stream.url) return std::nullopt;
      return platform::Url::parse(*stream.url);
    case streams::StreamSource::webshare: service = sources.webshare; break;
    case streams::StreamSource::fastshare: service = sources.fastShare; break;
    case streams::StreamSource::hellspy: service = sources.hellSpy; break;
  }
  if (!service) return std::nullopt;
  return service->getDownloadLink(stream);
}

std::vector<OmbexMovieStream> SearchStreamService::searchSource(const std::string& title,
                                                                const std::optional<std::string>& year,
                                                                StreamProvider provider) {
  switch (provider) {
    case StreamProvider::sktorrent: return {};
    case StreamProvider::sosac: return searchSosacMovieStreams(title, year);
    case StreamProvider::webshare:
    case StreamProvider::hellspy:
    case StreamProvider::fastshare: break;
  }
  auto service = sources(false).source(provider);
  if (!service) return {};
  return service->searchMovie(title, year);
}

std::vector<OmbexMovieStream> SearchStreamService::searchSosacMovieStreams(const std::string& title,
                                                                           const std::optional<std::string>& year) {
  Attempts strict;
  strict.tolerant = false;
  return sosacPass(sources(), title, year, strict);
}

std::vector<OmbexMovieStream> SearchStreamService::sosacPass(
    const SearchStreamSources& sources, const std::string& title, const std::optional<std::string>& year,
    Attempts& attempts,
    const std::function<std::vector<sosac::SosacMovie>(const std::function<void()>&)>& readyCatalogue) {
  std::vector<OmbexMovieStream> results;
  // An empty stored name still counts as signed in.
  if (!sources.sosac || !sources.sosacUsername) {
    platform::logDebug("Stream search: Sosac left out: ",
                       sources.sosac ? console::Words("not signed in") : console::Words("not available"));
    return results;
  }
  platform::checkCancelled();

  std::vector<sosac::SosacMovie> movies;
  ++attempts.calls;
  platform::logDebug("Stream search: Sosac catalogue search asked");
  // Each movie found is looked up on the player host: its connection is made while the catalogue
  // answers (and let go unused when it finds nothing).
  std::optional<platform::Task<void>> player;
  auto readyPlayer = [&] {
    if (sources.sosac->connectsAhead()) player.emplace([sosac = sources.sosac] { sosac->readyStreams(); });
  };
  try {
    if (readyCatalogue) {
      movies = readyCatalogue(readyPlayer);  // the catalogue's request leaves first
    } else {
      readyPlayer();
      movies = catalogueMovies(sources, title, year);
    }
  } catch (const platform::Cancelled&) {
    throw;
  } catch (...) {
    auto error = std::current_exception();
    if (Attempts::wasCancelled(error)) throw platform::Cancelled();
    platform::logLine("Error fetching Sosac movie streams: \"", console::Error(error), "\"");
    // The catalogue search ends the pass with nothing; in the tolerant search it also counts
    // as a failed source, so that "every source failed" is still an error.
    ++attempts.failures;
    if (!attempts.firstError) {
      attempts.firstError = error;
      attempts.firstSource = "Sosac";
    }
    return results;
  }
  for (const auto& movie : movies) {
    attempts.run("Sosac", "Sosac stream lookup", [&] {
      std::vector<OmbexMovieStream> records;
      for (const auto& stream : sources.sosac->streams(movie)) records.push_back(streamRecord(stream));
      return records;
    }, results);
  }
  return results;
}

std::vector<sosac::SosacMovie> SearchStreamService::catalogueMovies(const SearchStreamSources& sources,
                                                                    const std::string& title,
                                                                    const std::optional<std::string>& year) {
  if (!sources.sosac) return {};
  auto found = sources.sosac->searchMovies(title, year, 1);
  std::vector<sosac::SosacMovie> unique;
  std::unordered_set<std::int64_t> ids;
  for (auto& movie : found) {
    if (ids.insert(movie.id).second) unique.push_back(std::move(movie));
  }
  std::stable_sort(unique.begin(), unique.end(),
                   [](const auto& a, const auto& b) { return sosac::rank(a.quality()) > sosac::rank(b.quality()); });
  return unique;
}

std::vector<sosac::SosacMovie> SearchStreamService::fetchSosacMovies(const std::string& title,
                                                                     const std::optional<std::string>& year) {
  try {
    return catalogueMovies(sources(), title, year);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (...) {
    platform::logLine("Error fetching Sosac movie streams: \"", console::Error(std::current_exception()), "\"");
    return {};
  }
}

std::vector<sosac::SosacMovie> SearchStreamService::sosacMovies(const std::string& title,
                                                                const std::optional<std::string>& year) {
  return fetchSosacMovies(title, year);
}

std::vector<OmbexMovieStream> SearchStreamService::backendMovieStreams(std::int64_t tmdbId) {
  auto service = sources(false).ombex;
  if (!service) return {};
  return streams::indexedStreams(*service, std::to_string(tmdbId), backend::ApiDataType::movie);
}

std::vector<OmbexMovieStream> SearchStreamService::searchSosacEpisodeStreams(const std::string& title,
                                                                             const std::optional<std::string>& year,
                                                                             std::int64_t season,
                                                                             std::int64_t episode) {
  std::vector<OmbexMovieStream> results;
  const auto found = sources();
  if (!found.sosac || !found.sosacUsername) return results;
  auto show = found.sosac->searchSerials(title, year);
  if (!show) return results;
  for (const auto& stream : found.sosac->episodeStreams(*show, season, episode))
    results.push_back(episodeStreamRecord(stream, *show, season, episode));
  return results;
}

std::optional<sosac::SosacTVShowItem> SearchStreamService::findSosacShow(const std::string& title,
                                                                         const std::optional<std::string>& year) {
  auto service = sources().sosac;
  if (!service) return std::nullopt;
  return service->searchSerials(title, year);
}

std::vector<sosac::StreamExtended> SearchStreamService::sosacEpisodeStreams(const sosac::SosacTVShowItem& show,
                                                                            std::int64_t season,
                                                                            std::int64_t episode) {
  auto service = sources().sosac;
  if (!service) return {};
  return service->episodeStreams(show, season, episode);
}

OmbexMovieStream SearchStreamService::streamRecord(const sosac::StreamExtended& stream) {
  return OmbexMovieStream{stream.streamId,
                          stream.displayTitle(),
                          0,
                          streams::StreamSource::sosac,
                          streamQuality(stream.quality),
                          streams::StreamType::movie(),
                          stream.normalizedName(),
                          stream.streamDescription(),
                          stream.url ? std::optional<std::string>(stream.url->text()) : std::nullopt,
                          stream.language,
                          std::nullopt};
}

OmbexMovieStream SearchStreamService::episodeStreamRecord(const sosac::StreamExtended& stream,
                                                          const sosac::SosacTVShowItem& show, std::int64_t season,
                                                          std::int64_t episode) {
  auto record = streamRecord(stream);
  record.name = show.displayTitle();
  record.type = streams::StreamType::makeEpisode(season, episode);
  record.description = stream.streamDescription(season, episode);
  return record;
}

OmbexMovieStream SearchStreamService::streamRecord(const sosac::SosacMovie& movie) {
  return OmbexMovieStream{movie.streamId,
                          movie.displayTitle(),
                          0,
                          streams::StreamSource::sosac,
                          streamQuality(movie.quality()),
                          streams::StreamType::movie(),
                          movie.normalizedName(),
                          movie.streamDescription(),
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
}

}  // namespace tavek::playback
