#include "wikidata/wiki_data_api_examples.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>


#include "platform/log.hpp"

namespace tavek::wikidata {
namespace {

using Env = WikiDataApiExamples::Environment;

void print(const std::string& line) { WikiDataApiExamples::environment().print(line); }

std::string orText(const std::optional<std::string>& value, const char* fallback) {
  return value ? *value : fallback;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The first `limit` user-perceived characters of the redacted text (redacted whole, as a cut
// could part a secret from what marks it), then "..." when it is longer.
std::string shortened(const std::string& whole, int limit) {
  const std::string text = platform::redact(whole);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text;
  it->setText(s);
  int count = 0;
  int32_t cut = it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    if (++count > limit) {
      std::string out;
      s.tempSubString(0, cut).toUTF8String(out);
      return out + "...";
    }
    cut = next;
  }
  return text;
}

void pause(std::chrono::milliseconds duration) {
  try {
    WikiDataApiExamples::environment().clock->sleepFor(duration);
  } catch (const platform::Cancelled&) {
    // The batch goes on even when its pause is interrupted.
  }
}

const std::string kTrakt = "Trakt";

}  // namespace

WikiDataApiExamples::Environment& WikiDataApiExamples::environment() {
  static Environment env = [] {
    Environment e;
    e.customClient = [] {
      // 30 s without data or 60 s in all, whichever comes first.
      return std::make_unique<WikiDataApi>(platform::makeCurlHttpClient(), std::chrono::seconds(30), nullptr,
                                           std::nullopt, std::chrono::seconds(60));
    };
    // A text with line feeds is several console lines: "\nTitle" is an empty line, then Title.
    e.print = [](const std::string& text) {
      std::size_t start = 0;
      for (std::size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', start)) {
        platform::logLine(std::string_view(text).substr(start, feed - start));
        start = feed + 1;
      }
      platform::logLine(std::string_view(text).substr(start));
    };
    e.clock = platform::Clock::system();
    return e;
  }();
  return env;
}

void WikiDataApiExamples::searchByCSFDExample() {
  try {
    MovieIdentifiers m = environment().shared().searchByCSFDId("123456");
    print("🎬 Movie found:");
    print("  Title: " + orText(m.title, "Unknown"));
    print("  Year: " + orText(m.year, "Unknown"));
    print("  CSFD ID: " + orText(m.csfdId, "Not found"));
    print("  TMDB ID: " + orText(m.tmdbId, "Not found"));
    print("  IMDB ID: " + orText(m.imdbId, "Not found"));
    print("  Genres: " + join(m.genres, ", "));
    print("  Adult Content: " + std::string(!m.isAdultContent ? "Unknown" : *m.isAdultContent ? "true" : "false"));
    print("  MPA Rating: " + orText(m.mpaRating, "Not rated"));
    print("  Runtime: " + (m.runtime ? std::to_string(*m.runtime) : std::string("Unknown")) + " minutes");
    print("  Description: " + orText(m.description, "No description"));
    print("  Original Language: " + orText(m.originalLanguage, "Unknown"));
    print("  🎯 Streaming Platforms:");
    print("    Netflix ID: " + orText(m.netflixId, "Not available"));
    print("    Disney+ ID: " + orText(m.disneyPlusId, "Not available"));
    print("    Apple TV+ ID: " + orText(m.appleTvId, "Not available"));
    print("    Paramount+ ID: " + orText(m.paramountPlusId, "Not available"));
    print("    Hulu ID: " + orText(m.huluId, "Not available"));
    print("    Amazon Prime ID: " + orText(m.amazonPrimeId, "Not available"));
    print("    Max ID: " + orText(m.maxId, "Not available"));
    print("    " + kTrakt + " ID: " + orText(m.traktId, "Not available"));
    print("    Rotten Tomatoes ID: " + orText(m.rottenTomatoesId, "Not available"));
  } catch (const WikiDataError& error) {
    if (error.kind() == WikiDataError::Kind::movieNotFound) {
      print("❌ Movie not found for given CSFD ID");
    } else {
      print(std::string("❌ Error occurred: ") + error.what());
    }
  } catch (const std::exception& error) {
    print(std::string("❌ Error occurred: ") + error.what());
  }
}

void WikiDataApiExamples::searchByTitleExample() {
  try {
    auto results = environment().shared().searchByTitle("Matrix", std::nullopt);
    print("🎬 Found " + std::to_string(results.size()) + " movies:");
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& m = results[i];
      print("\n  " + std::to_string(i + 1) + ". " + orText(m.title, "Unknown Title"));
      print("     Year: " + orText(m.year, "Unknown"));
      print("     CSFD ID: " + orText(m.csfdId, "Not found"));
      print("     TMDB ID: " + orText(m.tmdbId, "Not found"));
      print("     IMDB ID: " + orText(m.imdbId, "Not found"));
    }
  } catch (const std::exception& error) {
    print(std::string("❌ Error occurred: ") + error.what());
  }
}

void WikiDataApiExamples::searchByTitleWithYearExample() {
  try {
    auto results = environment().shared().searchByTitle("Matrix", std::string("1999"));
    print("🎬 Found " + std::to_string(results.size()) + " Matrix movies from 1999:");
    for (const auto& m : results) {
      print("\n  📽️ " + orText(m.title, "Unknown Title"));
      print("     CSFD ID: " + orText(m.csfdId, "Not found"));
      print("     TMDB ID: " + orText(m.tmdbId, "Not found"));
      print("     IMDB ID: " + orText(m.imdbId, "Not found"));
    }
  } catch (const std::exception& error) {
    print(std::string("❌ Error occurred: ") + error.what());
  }
}

void WikiDataApiExamples::errorHandlingExample() {
  try {
    MovieIdentifiers m = environment().shared().searchByCSFDId("nonexistent-id");
    print("Found: " + orText(m.title, "Unknown"));
  } catch (const WikiDataError& error) {
    switch (error.kind()) {
      case WikiDataError::Kind::networkError:
        print("🌐 Network error: " + error.underlying());
        print("   Please check your internet connection");
        break;
      case WikiDataError::Kind::decodingError:
        print("🔧 Data parsing error: " + error.underlying());
        print("   This might indicate a change in Wikidata's response format");
        break;
      case WikiDataError::Kind::movieNotFound:
        print("🔍 Movie not found - this CSFD ID doesn't exist in Wikidata");
        break;
      default:
        print(std::string("❌ Unexpected error: ") + error.what());
    }
  } catch (const std::exception& error) {
    print(std::string("❌ Unexpected error: ") + error.what());
  }
}

void WikiDataApiExamples::customSessionExample() {
  try {
    auto client = environment().customClient();
    auto results = client->searchByTitle("Pulp Fiction", std::nullopt);
    print("🎬 Found " + std::to_string(results.size()) + " results with custom session");
  } catch (const std::exception& error) {
    print(std::string("❌ Error with custom session: ") + error.what());
  }
}

void WikiDataApiExamples::batchProcessingExample() {
  const std::vector<std::string> ids = {"123456", "789012", "345678"};
  const std::string k = std::to_string(ids.size());
  print("🔄 Processing " + k + " CSFD IDs...");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    try {
      MovieIdentifiers m = environment().shared().searchByCSFDId(ids[i]);
      print("\n✅ " + n + "/" + k + " - " + orText(m.title, "Unknown"));
      print("   TMDB: " + orText(m.tmdbId, "N/A") + ", IMDB: " + orText(m.imdbId, "N/A"));
    } catch (const WikiDataError& error) {
      if (error.kind() == WikiDataError::Kind::movieNotFound) {
        print("\n❌ " + n + "/" + k + " - CSFD ID " + ids[i] + " not found");
      } else {
        print("\n⚠️ " + n + "/" + k + " - Error for " + ids[i] + ": " + error.what());
      }
    } catch (const std::exception& error) {
      print("\n⚠️ " + n + "/" + k + " - Error for " + ids[i] + ": " + error.what());
    }
    pause(std::chrono::milliseconds(500));
  }
}

void WikiDataApiExamples::czechSlovakExample() {
  for (const std::string title : {"Pelíšky", "Kolya", "Šarlatán"}) {
    try {
      auto results = environment().shared().searchByTitle(title, std::nullopt);
      print("\n🇨🇿 Results for '" + title + "':");
      for (std::size_t i = 0; i < results.size() && i < 3; ++i) {
        const auto& m = results[i];
        print("   📽️ " + orText(m.title, "Unknown"));
        print("      Year: " + orText(m.year, "N/A"));
        print("      CSFD: " + orText(m.csfdId, "Not found"));
        if (!m.genres.empty()) print("      Genres: " + join(m.genres, ", "));
      }
    } catch (const std::exception& error) {
      print("❌ Error searching for '" + title + "': " + error.what());
    }
  }
}

void WikiDataApiExamples::enhancedMovieInfoExample() {
  std::vector<MovieIdentifiers> results;
  try {
    results = environment().shared().searchByTitle("Avengers", std::nullopt);
  } catch (const std::exception& error) {
    print(std::string("❌ Error in enhanced movie info example: ") + error.what());
    return;
  }
  print("🎬 Enhanced Movie Information Example:");
  print("=====================================");
  for (std::size_t i = 0; i < results.size() && i < 2; ++i) {
    const auto& m = results[i];
    print("\n🎯 Movie #" + std::to_string(i + 1) + ":");
    print("   Title: " + orText(m.title, "Unknown"));
    print("   Year: " + orText(m.year, "Unknown"));
    print(m.genres.empty() ? std::string("   🎭 Genres: Not specified") : "   🎭 Genres: " + join(m.genres, " • "));
    if (m.isAdultContent) print(std::string("   🔞 Adult Content: ") + (*m.isAdultContent ? "Yes" : "No"));
    if (m.mpaRating) print("   📋 MPA Rating: " + *m.mpaRating);
    if (m.runtime) {
      print("   ⏱️ Runtime: " + std::to_string(*m.runtime) + " min (" + std::to_string(*m.runtime / 60) + "h " +
            std::to_string(*m.runtime % 60) + "m)");
    }
    std::vector<std::string> platforms;
    if (m.netflixId) platforms.push_back("Netflix");
    if (m.disneyPlusId) platforms.push_back("Disney+");
    if (m.appleTvId) platforms.push_back("Apple TV+");
    if (m.paramountPlusId) platforms.push_back("Paramount+");
    if (m.huluId) platforms.push_back("Hulu");
    if (m.amazonPrimeId) platforms.push_back("Amazon Prime");
    if (m.maxId) platforms.push_back("Max");
    print(platforms.empty() ? std::string("   📺 Streaming: Information not available")
                            : "   📺 Available on: " + join(platforms, " • "));
    std::vector<std::string> tracking;
    if (m.traktId) tracking.push_back(kTrakt);
    if (m.rottenTomatoesId) tracking.push_back("Rotten Tomatoes");
    if (!tracking.empty()) print("   🔗 Also tracked on: " + join(tracking, " • "));
    if (m.description) print("   📝 Description: " + shortened(*m.description, 100));
    if (m.originalLanguage) print("   🌍 Original Language: " + *m.originalLanguage);
    print("   🔗 IDs: CSFD(" + orText(m.csfdId, "Not found") + ") | TMDB(" + orText(m.tmdbId, "N/A") + ") | IMDB(" +
          orText(m.imdbId, "N/A") + ")");
  }
}

}  // namespace tavek::wikidata
