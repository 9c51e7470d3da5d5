#pragma once
// The word rules the file-host sources share when they match a searched title against the names of
// the files a host returns, and when they make a readable name out of a file name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavek::streams {

// The words between single blanks; runs of blanks give no empty words. Other white space stays
// inside a word.
std::vector<std::string> splitAtBlanks(std::string_view text);

// Drops the articles "the" and "a", which a host's file names often leave out.
std::vector<std::string> withoutArticles(std::vector<std::string> words);

// True when the lower-cased normalized title of `name` contains every word (as a part of a word,
// so "star" matches "stargate").
bool containsAllWords(std::string_view name, const std::vector<std::string>& words);

// True for a text that is empty or only white space.
bool isBlank(std::string_view text);

// The number with at least two digits ("s01e02").
std::string twoDigits(std::int64_t number);

// A file name made readable: every ".<extension>" removed, '_', '-' and '.' turned into blanks, and
// pairs of blanks halved in one pass from the left (three blanks become two, four become two).
std::string normalizedFileName(std::string name, std::string_view extension);

// A host's hit for a movie search: a year the file names must agree with the searched one (a file
// without a year passes), and the name holds every searched word.
bool matchesMovieSearch(std::string_view name, std::optional<std::int64_t> fileYear,
                        const std::optional<std::string>& searchedYear, const std::vector<std::string>& words);

// True when a word of the (normalized) name says the audio is dubbed.
bool mentionsDubbing(std::string_view normalizedName);

}  // namespace tavek::streams
