/*
 * Runs lookups and title searches with fixed inputs and turns each outcome, found or failed, into
 * console lines. An example takes its client from environment(), asks it once or in a loop, and
 * sends the fields through orText() and listed() to print(), which uses the environment's printer.
 * Text from a reply is reported through those wrappers, while words written here go out as they
 * are. A failed request ends as a printed line and not as an exception to the caller. The examples
 * share only the environment, so they can run in any order.
 */
#include "wikidata/wiki_data_api_examples.hpp"

#include "platform/log.hpp"

namespace tavek::wikidata {
namespace {

namespace console = platform::console;
using Env = WikiDataApiExamples::Environment;

// The printer is looked up at each call, so one put into the environment later takes effect from
// the next line on. It must hold a function: calling an empty std::function throws
// std::bad_function_call.
void print(const console::Text& line) { WikiDataApiExamples::environment().print(line); }
// An empty line, which sets the next one apart.
void blank() { print(console::Text()); }

// A value of Wikidata's reply is its text: the console gives its size, or the fallback's words
// when the reply had none.
console::Part orText(const std::optional<std::string>& value, console::Words fallback) {
  // Both branches are converted to console::Part because ReplyText and Words are different types
  // and the conditional needs a common one. Only an absent optional takes the fallback; a text
  // that is present but empty still goes through ReplyText.
  return value ? console::Part(console::ReplyText(*value)) : console::Part(fallback);
}

// A list of the reply's texts, by their number.
console::Text listed(const std::vector<std::string>& texts) { return console::Text(texts.size(), " texts"); }

// Words of the examples' own, one after the other with `separator` between them.
console::Text joined(const std::vector<console::Words>& words, console::Words separator) {
  // The separator goes in front of each word but the first, so "Netflix" and "Hulu" with " • "
  // give "Netflix • Hulu". A single word gets no separator and an empty list gives an empty text.
  console::Text out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += separator;
    out += words[i];
  }
  return out;
}

// Sleeps on the environment's clock, so a replaced clock decides how long this really takes. Only
// Cancelled is swallowed; another exception from the clock would reach the caller.
void pause(std::chrono::milliseconds duration) {
  try {
    WikiDataApiExamples::environment().clock->sleepFor(duration);
  } catch (const platform::Cancelled&) {
    // The batch goes on even when its pause is interrupted.
  }
}

}  // namespace

// The static is built by the lambda on the first call, and the language makes that step
// thread-safe. Callers get a reference to the one mutable object, so replacing a member affects
// later calls everywhere and has no lock of its own. The `shared` member is not set here because
// its default initialiser in the struct already supplies the common client.
WikiDataApiExamples::Environment& WikiDataApiExamples::environment() {
  static Environment env = [] {
    Environment e;
    // Each call builds a new client that the caller owns. The null clock and the absent base URL
    // are the constructor's own defaults, spelled out only to reach the last parameter.
    e.customClient = [] {
      // 30 s without data or 60 s in all, whichever comes first.
      return std::make_unique<WikiDataApi>(platform::makeCurlHttpClient(), std::chrono::seconds(30), nullptr,
                                           std::nullopt, std::chrono::seconds(60));
    };
    e.print = [](const console::Text& text) { platform::logLine(text); };
    e.clock = platform::Clock::system();
    return e;
  }();
  return env;
}

// One lookup by identifier, printed field by field, with a fallback word for a field that has no
// value. WikiDataError must be caught before std::exception, its base class: the other way round,
// the general handler would take it and "not found" would lose its own line.
void WikiDataApiExamples::searchByCSFDExample() {
  try {
    MovieIdentifiers m = environment().shared().searchByCSFDId("123456");
    print(console::Text("🎬 Movie found:"));
    print(console::Text("  Title: ", orText(m.title, "Unknown")));
    print(console::Text("  Year: ", orText(m.year, "Unknown")));
    print(console::Text("  CSFD ID: ", orText(m.csfdId, "Not found")));
    print(console::Text("  TMDB ID: ", orText(m.tmdbId, "Not found")));
    print(console::Text("  IMDB ID: ", orText(m.imdbId, "Not found")));
    // Genres appear only as a number: a movie with three of them prints "Genres: 3 texts", and one
    // with none prints "Genres: 0 texts".
    print(console::Text("  Genres: ", listed(m.genres)));
    // Three states are kept apart. Presence is tested first because an optional<bool> that holds
    // false still counts as true in a condition; only then is the value read.
    print(console::Text("  Adult Content: ", !m.isAdultContent   ? console::Words("Unknown")
                                             : *m.isAdultContent ? console::Words("true")
                                                                 : console::Words("false")));
    print(console::Text("  MPA Rating: ", orText(m.mpaRating, "Not rated")));
    // The runtime is already a number, so it is printed itself and not as a size: 136 gives
    // "Runtime: 136 minutes".
    print(m.runtime ? console::Text("  Runtime: ", *m.runtime, " minutes") : console::Text("  Runtime: Unknown minutes"));
    print(console::Text("  Description: ", orText(m.description, "No description")));
    print(console::Text("  Original Language: ", orText(m.originalLanguage, "Unknown")));
    print(console::Text("  🎯 Streaming Platforms:"));
    print(console::Text("    Netflix ID: ", orText(m.netflixId, "Not available")));
    print(console::Text("    Disney+ ID: ", orText(m.disneyPlusId, "Not available")));
    print(console::Text("    Apple TV+ ID: ", orText(m.appleTvId, "Not available")));
    print(console::Text("    Paramount+ ID: ", orText(m.paramountPlusId, "Not available")));
    print(console::Text("    Hulu ID: ", orText(m.huluId, "Not available")));
    print(console::Text("    Amazon Prime ID: ", orText(m.amazonPrimeId, "Not available")));
    print(console::Text("    Max ID: ", orText(m.maxId, "Not available")));
    print(console::Text("    Trakt ID: ", orText(m.traktId, "Not available")));
    print(console::Text("    Rotten Tomatoes ID: ", orText(m.rottenTomatoesId, "Not available")));
  } catch (const WikiDataError& error) {
    if (error.kind() == WikiDataError::Kind::movieNotFound) {
      print(console::Text("❌ Movie not found for given CSFD ID"));
    } else {
      print(console::Text("❌ Error occurred: ", console::Error(error)));
    }
  } catch (const std::exception& error) {
    print(console::Text("❌ Error occurred: ", console::Error(error)));
  }
}

// Searches by title with no year to narrow it. An empty result is not an error here: it prints the
// count 0 and the loop body never runs.
void WikiDataApiExamples::searchByTitleExample() {
  try {
    auto results = environment().shared().searchByTitle("Matrix", std::nullopt);
    print(console::Text("🎬 Found ", results.size(), " movies:"));
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& m = results[i];
      blank();
      print(console::Text("  ", i + 1, ". ", orText(m.title, "Unknown Title")));
      print(console::Text("     Year: ", orText(m.year, "Unknown")));
      print(console::Text("     CSFD ID: ", orText(m.csfdId, "Not found")));
      print(console::Text("     TMDB ID: ", orText(m.tmdbId, "Not found")));
      print(console::Text("     IMDB ID: ", orText(m.imdbId, "Not found")));
    }
  } catch (const std::exception& error) {
    print(console::Text("❌ Error occurred: ", console::Error(error)));
  }
}

// The same search narrowed by a year, which the client takes as text and not as a number.
void WikiDataApiExamples::searchByTitleWithYearExample() {
  try {
    auto results = environment().shared().searchByTitle("Matrix", std::string("1999"));
    print(console::Text("🎬 Found ", results.size(), " Matrix movies from 1999:"));
    for (const auto& m : results) {
      blank();
      print(console::Text("  📽️ ", orText(m.title, "Unknown Title")));
      print(console::Text("     CSFD ID: ", orText(m.csfdId, "Not found")));
      print(console::Text("     TMDB ID: ", orText(m.tmdbId, "Not found")));
      print(console::Text("     IMDB ID: ", orText(m.imdbId, "Not found")));
    }
  } catch (const std::exception& error) {
    print(console::Text("❌ Error occurred: ", console::Error(error)));
  }
}

// Shows how to tell the kinds of WikiDataError apart, using an identifier chosen to find nothing.
// If a movie came back all the same, its title would be reported by the first print.
void WikiDataApiExamples::errorHandlingExample() {
  try {
    MovieIdentifiers m = environment().shared().searchByCSFDId("nonexistent-id");
    print(console::Text("Found: ", orText(m.title, "Unknown")));
  } catch (const WikiDataError& error) {
    // Two kinds, invalidURL and noData, have no case of their own and fall to the default, as
    // would a kind added later.
    switch (error.kind()) {
      case WikiDataError::Kind::networkError:
        // underlyingText() is the console form of the cause. underlying() would put the raw
        // description on the console, where underlyingText() gives just its size if no exception
        // was wrapped.
        print(console::Text("🌐 Network error: ", error.underlyingText()));
        print(console::Text("   Please check your internet connection"));
        break;
      case WikiDataError::Kind::decodingError:
        print(console::Text("🔧 Data parsing error: ", error.underlyingText()));
        print(console::Text("   This might indicate a change in Wikidata's response format"));
        break;
      case WikiDataError::Kind::movieNotFound:
        print(console::Text("🔍 Movie not found - this CSFD ID doesn't exist in Wikidata"));
        break;
      default:
        print(console::Text("❌ Unexpected error: ", console::Error(error)));
    }
  } catch (const std::exception& error) {
    print(console::Text("❌ Unexpected error: ", console::Error(error)));
  }
}

// The client belongs to this function and is destroyed at the end of the try block. Creating it
// inside the block means that a failure to build it is reported in the same way as a failed
// search.
void WikiDataApiExamples::customSessionExample() {
  try {
    auto client = environment().customClient();
    auto results = client->searchByTitle("Pulp Fiction", std::nullopt);
    print(console::Text("🎬 Found ", results.size(), " results with custom session"));
  } catch (const std::exception& error) {
    print(console::Text("❌ Error with custom session: ", console::Error(error)));
  }
}

// Looks up the identifiers one after the other. The try block sits inside the loop, so a failure
// costs one line and the next identifier is still asked for.
void WikiDataApiExamples::batchProcessingExample() {
  static constexpr console::Words ids[] = {"123456", "789012", "345678"};
  const std::size_t k = std::size(ids);
  print(console::Text("🔄 Processing ", k, " CSFD IDs..."));
  for (std::size_t i = 0; i < k; ++i) {
    // Progress is counted from one for the reader: index 0 prints as "1/3".
    const std::size_t n = i + 1;
    try {
      MovieIdentifiers m = environment().shared().searchByCSFDId(std::string(ids[i].text()));
      blank();
      print(console::Text("✅ ", n, "/", k, " - ", orText(m.title, "Unknown")));
      print(console::Text("   TMDB: ", orText(m.tmdbId, "N/A"), ", IMDB: ", orText(m.imdbId, "N/A")));
    } catch (const WikiDataError& error) {
      blank();
      if (error.kind() == WikiDataError::Kind::movieNotFound) {
        print(console::Text("❌ ", n, "/", k, " - CSFD ID ", ids[i], " not found"));
      } else {
        print(console::Text("⚠️ ", n, "/", k, " - Error for ", ids[i], ": ", console::Error(error)));
      }
    } catch (const std::exception& error) {
      blank();
      print(console::Text("⚠️ ", n, "/", k, " - Error for ", ids[i], ": ", console::Error(error)));
    }
    // The pause follows failures as well as successes, and also the last identifier. It is shorter
    // than the 1.1 s the client keeps between its requests, so it does not replace that spacing.
    pause(std::chrono::milliseconds(500));
  }
}

// Searches for titles with accented letters. As in the batch, each title has its own try block, so
// one failed search leaves the others to run.
void WikiDataApiExamples::czechSlovakExample() {
  static constexpr console::Words titles[] = {"Pelíšky", "Kolya", "Šarlatán"};
  for (const auto& title : titles) {
    try {
      auto results = environment().shared().searchByTitle(std::string(title.text()), std::nullopt);
      blank();
      print(console::Text("🇨🇿 Results for '", title, "':"));
      // Shows three results at most; the size test comes first and covers shorter lists. With no
      // results only the heading is printed.
      for (std::size_t i = 0; i < results.size() && i < 3; ++i) {
        const auto& m = results[i];
        print(console::Text("   📽️ ", orText(m.title, "Unknown")));
        print(console::Text("      Year: ", orText(m.year, "N/A")));
        print(console::Text("      CSFD: ", orText(m.csfdId, "Not found")));
        if (!m.genres.empty()) print(console::Text("      Genres: ", listed(m.genres)));
      }
    } catch (const std::exception& error) {
      print(console::Text("❌ Error searching for '", title, "': ", console::Error(error)));
    }
  }
}

// Only the request is inside the try block. The results are declared outside it so that they can
// be printed afterwards, and a failed search returns before the headings.
void WikiDataApiExamples::enhancedMovieInfoExample() {
  std::vector<MovieIdentifiers> results;
  try {
    results = environment().shared().searchByTitle("Avengers", std::nullopt);
  } catch (const std::exception& error) {
    print(console::Text("❌ Error in enhanced movie info example: ", console::Error(error)));
    return;
  }
  print(console::Text("🎬 Enhanced Movie Information Example:"));
  print(console::Text("====================================="));
  for (std::size_t i = 0; i < results.size() && i < 2; ++i) {
    const auto& m = results[i];
    blank();
    print(console::Text("🎯 Movie #", i + 1, ":"));
    print(console::Text("   Title: ", orText(m.title, "Unknown")));
    print(console::Text("   Year: ", orText(m.year, "Unknown")));
    print(m.genres.empty() ? console::Text("   🎭 Genres: Not specified") : console::Text("   🎭 Genres: ", listed(m.genres)));
    // An unknown rating leaves the line out, where searchByCSFDExample prints "Unknown". The
    // fields below that are tested before printing follow the same rule.
    if (m.isAdultContent)
      print(console::Text("   🔞 Adult Content: ", *m.isAdultContent ? console::Words("Yes") : console::Words("No")));
    if (m.mpaRating) print(console::Text("   📋 MPA Rating: ", console::ReplyText(*m.mpaRating)));
    // Integer division splits the minutes: 136 gives 136 / 60 = 2 and 136 % 60 = 16, so "136 min
    // (2h 16m)". A runtime of 45 gives "0h 45m".
    if (m.runtime) print(console::Text("   ⏱️ Runtime: ", *m.runtime, " min (", *m.runtime / 60, "h ", *m.runtime % 60, "m)"));
    // Collects the names of the services whose identifier is present; the identifiers themselves
    // are not printed. The order of these tests is the order on the console.
    std::vector<console::Words> platforms;
    if (m.netflixId) platforms.push_back("Netflix");
    if (m.disneyPlusId) platforms.push_back("Disney+");
    if (m.appleTvId) platforms.push_back("Apple TV+");
    if (m.paramountPlusId) platforms.push_back("Paramount+");
    if (m.huluId) platforms.push_back("Hulu");
    if (m.amazonPrimeId) platforms.push_back("Amazon Prime");
    if (m.maxId) platforms.push_back("Max");
    print(platforms.empty() ? console::Text("   📺 Streaming: Information not available")
                            : console::Text("   📺 Available on: ", joined(platforms, " • ")));
    // Unlike the streaming line, which says when nothing is known, this one is dropped when the
    // list is empty.
    std::vector<console::Words> tracking;
    if (m.traktId) tracking.push_back("Trakt");
    if (m.rottenTomatoesId) tracking.push_back("Rotten Tomatoes");
    if (!tracking.empty()) print(console::Text("   🔗 Also tracked on: ", joined(tracking, " • ")));
    if (m.description) print(console::Text("   📝 Description: ", console::ReplyText(*m.description)));
    if (m.originalLanguage) print(console::Text("   🌍 Original Language: ", console::ReplyText(*m.originalLanguage)));
    print(console::Text("   🔗 IDs: CSFD(", orText(m.csfdId, "Not found"), ") | TMDB(", orText(m.tmdbId, "N/A"),
                        ") | IMDB(", orText(m.imdbId, "N/A"), ")"));
  }
}

}  // namespace tavek::wikidata
