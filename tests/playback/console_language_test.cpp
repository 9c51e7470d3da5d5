// Console lines are English in every interface language. Every failure reason of every service,
// made while the viewer reads Czech or Slovak, reaches the console in the words it has in
// English: through the stream search, which logs every source's failure, and through the results
// screen, which logs a file's failed link (and shows it in the viewer's language).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/login_service.hpp"
#include "accounts/trakt_service_error.hpp"
#include "backend/ombex_api_error.hpp"
#include "backend/probe_api.hpp"
#include "fake_launcher.hpp"
#include "platform/cancellation.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "playback/search_stream_service.hpp"
#include "playback/web_share_results_view.hpp"
#include "search_support.hpp"
#include "sources/daredurovudi/dare_du_rovudi_api.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "sources/hellspy/hellspy_api.hpp"
#include "sources/kra/kra_request.hpp"
#include "sources/sosac/sosac_error.hpp"
#include "sources/stremio/stremio_addon.hpp"
#include "sources/webshare/webshare_error.hpp"
#include "tmdb/models/errors.hpp"
#include "ui/harness.hpp"
#include "wikidata/wiki_data_api.hpp"

namespace tavek::playback {
namespace {

struct Failure {
  // Also the key under which the English lines are remembered, so it has to be unique within
  // everyFailure(): two entries with one name would overwrite each other's lines.
  std::string name;
  std::function<void()> raise;  // throws the failure, made in the interface language of the moment
};

// E has to be written out at each call, because a lambda does not let the compiler deduce it
// through std::function. The exception is thrown as exactly E, so handlers that tell the error
// types apart see the concrete one. Since make() runs inside the throw, one Failure can be raised
// again and again, and each time its text is built anew.
template <class E>
Failure failure(std::string name, std::function<E()> make) {
  return {std::move(name), [make = std::move(make)] { throw make(); }};
}

// Every failure reason of every service, as the services make them.
std::vector<Failure> everyFailure() {
  std::vector<Failure> all;
  // Takes the failure by value and moves it in, so each entry owns the closure that builds its
  // exception.
  const auto add = [&all](Failure f) { all.push_back(std::move(f)); };
  using platform::HttpError;
  // Of the whole list only the cancelled reason counts as a cancellation, and the test below
  // expects exactly one. The enumerators have no text of their own, so their numbers tell the
  // names apart.
  for (auto reason : {HttpError::Reason::refused, HttpError::Reason::timeout, HttpError::Reason::tls,
                      HttpError::Reason::cancelled, HttpError::Reason::tooLarge, HttpError::Reason::invalidUrl,
                      HttpError::Reason::insecureRedirect, HttpError::Reason::caFileUnusable, HttpError::Reason::other})
    add(failure<HttpError>("transport " + std::to_string(static_cast<int>(reason)),
                           [reason] { return HttpError(reason, "detail"); }));
  add(failure<platform::NotConfigured>("not configured", [] { return platform::NotConfigured("webshare"); }));
  add(failure<platform::NeedsHttps>("needs https", [] { return platform::NeedsHttps("webshare"); }));
  // The link service, the stream search and the backend missing in the detail screens.
  static constexpr platform::console::Words keys[] = {"Stream links are not available", "Stream search is not available",
                                                      "The backend service is not available"};
  // The key is captured by value, as are the loop variables further down: the closure runs long
  // after the loop has ended.
  for (const auto key : keys)
    add(failure<platform::LocalizedError>(std::string(key.text()), [key] { return platform::LocalizedError(key); }));

  using tmdb::TMDbError;
  add(failure<TMDbError>("tmdb unauthorised", [] { return TMDbError::unauthorised("refused"); }));
  // No underlying exception is given here, so the words have to come from the error itself.
  add(failure<TMDbError>("tmdb network", [] { return TMDbError::network(nullptr); }));
  add(failure<TMDbError>("tmdb not found", [] { return TMDbError::notFound(); }));
  add(failure<TMDbError>("tmdb unknown", [] { return TMDbError::unknown(); }));
  // Each of the 14 codes goes in twice, as the API error itself and wrapped by
  // TMDbError::fromError, which makes 28 entries.
  for (int status : {400, 401, 403, 404, 405, 406, 422, 429, 500, 501, 502, 503, 504, 418}) {
    add(failure<tmdb::TMDbAPIError>("tmdb api " + std::to_string(status),
                                    [status] { return tmdb::TMDbAPIError::forStatusCode(status, "m"); }));
    add(failure<TMDbError>("tmdb from " + std::to_string(status), [status] {
      return TMDbError::fromError(tmdb::TMDbAPIError::forStatusCode(status, "m"));
    }));
  }

  using sosac::SosacError;
  add(failure<SosacError>("sosac status", [] { return SosacError::unexpectedStatusCode(503); }));
  add(failure<SosacError>("sosac streaming", [] { return SosacError::streamingError("no stream"); }));
  add(failure<SosacError>("sosac configuration", [] { return SosacError::configurationFailed(); }));
  add(failure<SosacError>("sosac credentials", [] { return SosacError::invalidCredentials(); }));
  add(failure<SosacError>("sosac response", [] { return SosacError::invalidResponse(); }));
  add(failure<SosacError>("sosac unauthorised", [] { return SosacError::unauthorized(); }));
  add(failure<SosacError>("sosac no access", [] { return SosacError::noAccess(); }));
  add(failure<SosacError>("sosac not configured", [] { return SosacError::notConfigured(""); }));
  add(failure<SosacError>("sosac not configured (what)", [] { return SosacError::notConfigured("mirrors"); }));
  add(failure<SosacError>("sosac needs https", [] { return SosacError::needsHttps(); }));

  using accounts::LoginError;
  // Details such as this one are fixed strings, the same in every language. A difference between
  // two languages can therefore come only from words added by the error type or by the code that
  // logs it.
  add(failure<LoginError>("login network", [] { return LoginError::networkError("bad server response"); }));
  add(failure<LoginError>("login server", [] { return LoginError::serverError(500); }));
  add(failure<LoginError>("login unknown", [] { return LoginError::unknownError(); }));
  add(failure<LoginError>("login credentials", [] { return LoginError::invalidCredentials(); }));
  add(failure<LoginError>("login token", [] { return LoginError::missingToken(); }));
  add(failure<LoginError>("login authentication", [] { return LoginError::authenticationError(); }));
  using accounts::TraktServiceError;
  // The inner decoding error is made inside the closure too, so it also belongs to the language in
  // force when the failure is raised.
  add(failure<TraktServiceError>("trakt decoding", [] { return TraktServiceError::decodingData(
                                                      platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "the key is missing")); }));
  add(failure<TraktServiceError>("trakt server", [] { return TraktServiceError::serverError(502); }));
  add(failure<TraktServiceError>("trakt api", [] { return TraktServiceError::apiError("message"); }));
  add(failure<TraktServiceError>("trakt authentication", [] { return TraktServiceError::authenticationError(); }));
  add(failure<TraktServiceError>("trakt token", [] { return TraktServiceError::tokenExpired(); }));

  using webshare::WebShareError;
  add(failure<WebShareError>("webshare network", [] { return WebShareError::networkError(nullptr, "reset"); }));
  add(failure<WebShareError>("webshare api", [] { return WebShareError::apiError("FATAL", "refused"); }));
  add(failure<WebShareError>("webshare decoding", [] { return WebShareError(WebShareError::DecodingError{}); }));
  add(failure<WebShareError>("webshare response", [] { return WebShareError::invalidResponse(); }));
  add(failure<WebShareError>("webshare input", [] { return WebShareError::invalitImput(); }));
  add(failure<WebShareError>("webshare password", [] { return WebShareError::unsupportedPassword(); }));
  add(failure<WebShareError>("webshare https", [] { return WebShareError::needsHttps(); }));
  using fastshare::APIError;
  add(failure<APIError>("fastshare decoding", [] { return APIError::decodingError(nullptr, "field"); }));
  add(failure<APIError>("fastshare network", [] { return APIError::networkError(nullptr, "reset"); }));
  add(failure<APIError>("fastshare api", [] { return APIError(APIError::ApiError{"refused"}); }));
  add(failure<APIError>("fastshare url", [] { return APIError::invalidURL(); }));
  add(failure<APIError>("fastshare no data", [] { return APIError(APIError::NoData{}); }));
  add(failure<APIError>("fastshare credentials", [] { return APIError::invalidCredentials(); }));
  add(failure<APIError>("fastshare signed out", [] { return APIError::notLoggedIn(); }));
  using hellspy::HellSpyError;
  add(failure<HellSpyError>("hellspy network", [] { return HellSpyError::networkError(nullptr, "HTTP status 404"); }));
  add(failure<HellSpyError>("hellspy url", [] { return HellSpyError::invalidURL(); }));
  add(failure<HellSpyError>("hellspy no data", [] { return HellSpyError(HellSpyError::NoData{}); }));
  add(failure<HellSpyError>("hellspy decoding", [] { return HellSpyError(HellSpyError::DecodingError{}); }));
  using kra::KraError;
  for (auto network : {kra::NetworkError::invalidRequest, kra::NetworkError::invalidResponse,
                       kra::NetworkError::requestFailed})
    add(failure<KraError>("kra network " + std::to_string(static_cast<int>(network)),
                          [network] { return KraError::network(network); }));
  add(failure<KraError>("kra message", [] { return KraError::message("Unknown error code: 403"); }));
  add(failure<KraError>("kra decoding", [] { return KraError::decoding("field"); }));
  using stremio::StremioError;
  for (auto c : {StremioError::Case::invalidURL, StremioError::Case::networkError, StremioError::Case::decodingError,
                 StremioError::Case::manifestNotFound, StremioError::Case::resourceNotSupported})
    add(failure<StremioError>("stremio " + std::to_string(static_cast<int>(c)), [c] { return StremioError(c); }));
  using daredurovudi::DareduRovudiBaronServiceError;
  for (auto c : {DareduRovudiBaronServiceError::Case::decodingData, DareduRovudiBaronServiceError::Case::tokenNotFound})
    add(failure<DareduRovudiBaronServiceError>("dare du rovudi " + std::to_string(static_cast<int>(c)),
                                               [c] { return DareduRovudiBaronServiceError(c); }));

  using backend::OmbexApiError;
  add(failure<OmbexApiError>("backend network", [] { return OmbexApiError::networkError("reset"); }));
  add(failure<OmbexApiError>("backend decoding", [] { return OmbexApiError::decodingError("field"); }));
  add(failure<OmbexApiError>("backend http", [] { return OmbexApiError::httpError(500, "body"); }));
  add(failure<OmbexApiError>("backend url", [] { return OmbexApiError::invalidURL(); }));
  add(failure<OmbexApiError>("backend response", [] { return OmbexApiError::invalidResponse(); }));
  add(failure<OmbexApiError>("backend unauthorised", [] { return OmbexApiError::unauthorized(); }));
  add(failure<OmbexApiError>("backend pinning", [] { return OmbexApiError::sslPinningFailed(); }));
  add(failure<OmbexApiError>("backend not configured", [] { return OmbexApiError::notConfigured("backend"); }));
  add(failure<OmbexApiError>("backend no pins", [] { return OmbexApiError::notConfiguredWithoutPins("backend"); }));
  add(failure<backend::ProbeError>("probe", [] { return backend::ProbeError("HTTP Error", 500, {{"statusCode", 500}}); }));
  using wikidata::WikiDataError;
  for (auto kind : {WikiDataError::Kind::decodingError, WikiDataError::Kind::networkError, WikiDataError::Kind::invalidURL,
                    WikiDataError::Kind::noData, WikiDataError::Kind::movieNotFound})
    add(failure<WikiDataError>("wikidata " + std::to_string(static_cast<int>(kind)),
                               [kind] { return WikiDataError(kind, "underlying"); }));
  return all;
}

// A source whose every search fails with the failure it is given.
class FailingSource : public streams::SearchStreamServiceProtocol {
 public:
  // Has to be set before a search. An empty function would throw std::bad_function_call, and the
  // test would then be looking at the wrong failure.
  std::function<void()> raise;
  // Gives no link and raises nothing: only the searches of this source are meant to fail.
  std::optional<platform::Url> getDownloadLink(const OmbexMovieStream&) override { return std::nullopt; }
  std::vector<OmbexMovieStream> searchMovie(const std::string&, const std::optional<std::string>&) override {
    raise();
    // Needed for the signature alone, since raise() leaves by throwing.
    return {};
  }
  std::vector<OmbexMovieStream> searchEpisode(const std::string&, std::int64_t, std::int64_t,
                                              const std::optional<std::string>&) override {
    raise();
    return {};
  }
};

// A detail model whose link lookup fails with the failure it is given.
class FailingLinks : public WebShareSearchable {
 public:
  // Replaced before each press of the row. The screen shares this one object, so it meets the new
  // failure without being built again.
  std::function<void()> raise;
  std::optional<platform::Url> getWebshareDownloadLink(const OmbexMovieStream&) override {
    raise();
    return std::nullopt;
  }
};

// A closing newline adds no empty last line: "a\nb\n" gives two lines. Silence gives an empty
// list, which is what the check for cancellations needs.
std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ConsoleLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainQueue::markMainThread(); }
  // The interface language belongs to the whole process, so it is put back for the tests that
  // follow in the same program.
  void TearDown() override { platform::setUiLanguage("en"); }

  // What the stream search writes on the console when its one source fails with `f`.
  static std::vector<std::string> searchLines(const Failure& f) {
    // Source and service are new for each failure, so nothing remembered from an earlier search
    // can change what is logged now.
    auto source = std::make_shared<FailingSource>();
    source->raise = f.raise;
    SearchStreamApp app;
    app.webshareService = [source] { return source; };
    ::testing::internal::CaptureStdout();
    // Only the console counts here, not how the search ends. The exception must not leave the
    // function, because the capture would then stay open, and googletest aborts when a second one
    // is started.
    try {
      SearchStreamService(app).searchMovieStreams("heat", std::nullopt, std::nullopt);
    } catch (...) {  // every source failed, or the failure was a cancellation
    }
    return lines(::testing::internal::GetCapturedStdout());
  }

  // What the results screen writes on the console, and shows, when a file's link fails with `f`.
  // One screen serves every failure of a test: the row is pressed again for each.
  std::pair<std::vector<std::string>, std::vector<std::string>> linkLines(const Failure& f) {
    // Built on the first call, after the test has chosen a language, and kept for the later ones,
    // even when the language changes in between.
    if (!view_) {
      auto file = testing::record("w1", 1);
      // The row is found by this text, so it has to match the one given to focusOn below.
      file.normalizedName = "Heat 1995";
      WebShareResultsInput input;
      input.movieTitle = "Heat";
      input.results = {file};
      // The screen gets the same object that the fixture holds, which is how the assignment to
      // raise below reaches it.
      input.viewModel = links_;
      view_ = std::make_shared<WebShareResultsView>(std::move(input),
                                                    Players::over(std::make_shared<testing::FakeLauncher>()));
      h_.setRoot(std::make_shared<ui::NavigationStack>(view_));
      h_.settle();
    }
    links_->raise = f.raise;
    // Done before the capture starts, so that a line written while the focus moves is not taken
    // for one about the failure.
    EXPECT_TRUE(h_.focusOn("Heat 1995"));
    ::testing::internal::CaptureStdout();
    h_.select();
    // The lookup need not be over when select() returns. Both the console line and the notice are
    // read only after it has ended.
    EXPECT_TRUE(h_.waitUntil([&] { return !view_->isLookingUp(); }, 10));
    // Lets the screen take in the result before its texts are read. Without it the list could
    // still show the state before the notice.
    h_.settle();
    auto console = lines(::testing::internal::GetCapturedStdout());
    return {console, h_.texts()};
  }

 private:
  std::shared_ptr<FailingLinks> links_ = std::make_shared<FailingLinks>();
  std::shared_ptr<WebShareResultsView> view_;
  // Declared last and so destroyed first, before the screen and the link model it displays.
  ui::Harness h_;
};

// A cancellation is no failure: it writes no line and shows nothing, in every language.
TEST_F(ConsoleLanguageTest, EveryServiceFailureReachesTheConsoleInEnglishInEveryLanguage) {
  const auto failures = everyFailure();
  // Raises the failure once more and judges the exception inside the handler, the only place where
  // std::current_exception() refers to it.
  const auto isCancellation = [](const Failure& f) {
    try {
      f.raise();
    } catch (...) {
      return platform::isCancellation(std::current_exception());
    }
    return false;
  };
  std::size_t cancellations = 0;
  for (const auto& f : failures) cancellations += isCancellation(f) ? 1 : 0;
  std::map<std::string, std::vector<std::string>> english;  // failure -> its lines in English
  std::size_t said = 0;
  // English has to come first: its lines are the measure for the other two. In another order the
  // lookup by name would find an empty list and the comparison would fail.
  for (const std::string language : {"en", "cs", "sk"}) {
    platform::setUiLanguage(language);
    // Looked up after the language was set, so each round searches the screen for the cancellation
    // text in its own language.
    const std::string cancelled = platform::localized("The request was cancelled.");
    for (const auto& f : failures) {
      SCOPED_TRACE(language + ": " + f.name);
      auto console = searchLines(f);
      const auto [link, shown] = linkLines(f);
      // The lines of the search come first and those of the screen follow, in every language, so a
      // single comparison covers both paths.
      console.insert(console.end(), link.begin(), link.end());
      if (isCancellation(f)) {
        EXPECT_TRUE(console.empty()) << ::testing::PrintToString(console);
        for (const auto& text : shown) EXPECT_EQ(text.find(cancelled), std::string::npos) << text;
        // Leaves the cancellation out of both the remembered lines and the count of failures that
        // wrote something.
        continue;
      }
      if (language == "en") {
        // Counts a failure once, however many lines it wrote. English alone is enough, since the
        // other languages must give the same lines.
        said += console.empty() ? 0 : 1;
        english[f.name] = console;
      } else {
        // The whole lists are compared, so a line more, a line less or another order fails as well
        // as a translated word.
        EXPECT_EQ(console, english[f.name]);
      }
    }
  }
  EXPECT_EQ(cancellations, 1u);
  // The list comes to 112 entries, one of them the cancellation, so 111 failures have to be heard.
  EXPECT_EQ(said, failures.size() - cancellations) << "every failure writes a line";
  // Guards the test itself: if the list shrank by accident, the checks above would still pass on
  // what was left.
  EXPECT_GT(failures.size(), 100u);
}

// The results screen's notice about a failed link is in the viewer's language, a service the
// configuration leaves out and a transport failure included.
TEST_F(ConsoleLanguageTest, AFailedLinkReadsInTheViewersLanguage) {
  struct Case {
    std::string language;
    Failure failure;
    std::string shown;
  };
  // The expected text is the whole notice, the sentence about the link followed by the reason. The
  // service is given as "webshare" and shown as "Webshare". The failures need no name here,
  // because no lines are remembered under it.
  const std::vector<Case> cases = {
      {"cs", failure<platform::NotConfigured>("", [] { return platform::NotConfigured("webshare"); }),
       "Odkaz na soubor se nepodařilo získat: Webshare není nastaven"},
      {"sk", failure<platform::NotConfigured>("", [] { return platform::NotConfigured("webshare"); }),
       "Odkaz na súbor sa nepodarilo získať: Webshare nie je nastavený"},
      {"cs", failure<platform::HttpError>("", [] { return platform::HttpError(platform::HttpError::Reason::other, "x"); }),
       "Odkaz na soubor se nepodařilo získat: Server je nedostupný."},
      {"sk", failure<platform::HttpError>("", [] { return platform::HttpError(platform::HttpError::Reason::timeout, "x"); }),
       "Odkaz na súbor sa nepodarilo získať: Server neodpovedal včas."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + ": " + c.shown);
    // The screen is built in the first case, in Czech, and stays while the language goes to Slovak
    // and back. The notice must therefore be worded when the link fails, not when the screen is
    // made.
    platform::setUiLanguage(c.language);
    const auto texts = linkLines(c.failure).second;
    // One of the texts on the screen has to equal the notice in full; a text that merely contains
    // it does not count.
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.shown), texts.end()) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace tavek::playback
