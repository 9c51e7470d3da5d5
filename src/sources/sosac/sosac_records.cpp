/*
 * Puts qualities on a scale, marks adult titles by their genres, joins player links with their
 * movie or show, and codes the two title records. Decoding fills a record from its field table and
 * then derives `isAdult`, which the table does not hold. A join copies the title's facts, checks
 * the link's address again and works the link's running number into both identifiers. A link whose
 * address fails that check still gives a record, with an empty `url`.
 */
#include "sources/sosac/sosac_records.hpp"

#include <limits>

#include "streams/playable_link.hpp"

namespace tavek::sosac {

// Checks the shape where both records are complete, their hash and decoding included, so dropping
// a shared member fails to compile here.
static_assert(SosacMediaItem<SosacMovie>);
static_assert(SosacMediaItem<SosacSeries>);

std::optional<SosacQuality> sosacQuality(std::string_view rawValue) {
  return platform::enumFromRaw<SosacQuality>(rawValue);
}

std::string rawValue(SosacQuality quality) { return platform::enumRawText(quality); }

// A new quality needs a case here and in rank(), and an entry in the coding table; without a case
// it would fall through to 0 and list among the worst.
int sortIndex(SosacQuality quality) {
  switch (quality) {
    case SosacQuality::tvrip: return 0;
    case SosacQuality::kinorip: return 1;
    case SosacQuality::sd: return 2;
    case SosacQuality::hd: return 3;
    case SosacQuality::fhd: return 4;
    case SosacQuality::uhd: return 5;
  }
  return 0;
}

// With tvrip and kinorip both at 0, `<=` and `>=` hold between them although `==` does not, so
// neither can stand in for equality.
int rank(SosacQuality quality) {
  switch (quality) {
    case SosacQuality::tvrip:
    case SosacQuality::kinorip: return 0;
    case SosacQuality::sd: return 1;
    case SosacQuality::hd: return 2;
    case SosacQuality::fhd: return 3;
    case SosacQuality::uhd: return 4;
  }
  return 0;
}

bool hasAdultGenre(const std::vector<std::string>& genres) {
  // "Erotické" has exactly two canonically equivalent spellings: é composed (U+00E9) or as e
  // followed by the combining acute accent (U+0301).
  static const std::string composed = "Erotick\xC3\xA9";
  static const std::string decomposed = "Eroticke\xCC\x81";
  // Whole texts are compared byte for byte: "erotické" in lower case or a longer genre containing
  // the word does not count.
  for (const auto& genre : genres)
    if (genre == composed || genre == decomposed) return true;
  return false;
}

// getStreams and the joins both go through this check, so they agree on what is playable.
std::optional<platform::Url> playableAddress(std::string_view text) { return streams::playableLink(text); }

namespace {

std::int64_t plusIndex(std::int64_t id, std::int64_t index) {
  // An id near the end of the range cannot take the running number; it stays at the bound
  // rather than wrapping into an unrelated id.
  std::int64_t sum = 0;
  // Plain signed addition would be undefined on overflow; the builtin reports it instead. 100 and
  // 2 give 102, while the largest id but one and 3 give the largest. Overflow can only happen in
  // the direction of `index`, so its sign picks the bound.
  if (__builtin_add_overflow(id, index, &sum))
    return index > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

std::optional<platform::Url> linkAddress(const Stream& stream) {
  return stream.url ? playableAddress(*stream.url) : std::nullopt;
}

}  // namespace

// For movie id 500, stream id "ab" and index 2 the record gets id 502 and stream id "ab2". If the
// movie is hd and the link sd, `quality` is hd while `quailty` reads "sd".
StreamExtended::StreamExtended(const SosacMovie& movie, const Stream& stream, std::int64_t index)
    : url(linkAddress(stream)),
      quality(movie.quality()),
      language(stream.language),
      id(plusIndex(movie.id, index)),
      quailty(rawValue(stream.quality)),
      parentId(movie.parentId),
      title(movie.title),
      epTitle(movie.epTitle),
      image(movie.image),
      ratings(movie.ratings),
      plot(movie.plot),
      duration(movie.duration),
      year(movie.year),
      genres(movie.genres),
      languages(movie.languages),
      streamId(movie.streamId + std::to_string(index)),
      isAdult(movie.isAdult) {}

// The index is added to the id but appended to the stream id: show 500 with index 2 gives 502 and
// "5002". `parentId` and `epTitle` stay unset.
StreamExtended::StreamExtended(const SosacTVShowItem& show, const Stream& stream, std::int64_t index)
    : url(linkAddress(stream)),
      quality(stream.quality),
      language(stream.language),
      id(plusIndex(show.id, index)),
      quailty(rawValue(stream.quality)),
      title(show.titles),
      image(show.image),
      plot(show.plot),
      duration(show.duration),
      year(show.releaseYear),
      genres(show.genres),
      languages(show.languages),
      streamId(std::to_string(show.id) + std::to_string(index)),
      isAdult(hasAdultGenre(show.genres)) {
  // A rating of 87 becomes 8.7. Without a rating the votes are dropped too.
  auto tenths = [](const std::optional<std::int64_t>& rating,
                   const std::optional<std::int64_t>& votes) -> std::optional<SosacRating> {
    if (!rating) return std::nullopt;
    return SosacRating(static_cast<double>(*rating) / 10.0, votes);
  };
  // Set even when both ratings are missing, so `ratings` then holds an empty pair and is not
  // nullopt.
  ratings = SosacRatings(tenths(show.csfdRating, show.csfdRatingCount), tenths(show.imdbRating, show.imdbRatingCount));
}

}  // namespace tavek::sosac

namespace tavek::platform {

sosac::SosacMovie Coder<sosac::SosacMovie>::decode(const Json& json, const CodingOptions& options) {
  sosac::SosacMovie out;
  decodeRecord(json, &out, sosac::SosacMovie::tavekCodingFields(), options);
  // Has to follow decodeRecord, which fills the genres it reads.
  out.isAdult = sosac::hasAdultGenre(out.genres);
  return out;
}

// `isAdult` is not written; decoding the result works it out again from the genres.
OrderedJson Coder<sosac::SosacMovie>::encode(const sosac::SosacMovie& value, const CodingOptions& options) {
  return encodeRecord(&value, sosac::SosacMovie::tavekCodingFields(), options);
}

sosac::SosacSeries Coder<sosac::SosacSeries>::decode(const Json& json, const CodingOptions& options) {
  sosac::SosacSeries out;
  decodeRecord(json, &out, sosac::SosacSeries::tavekCodingFields(), options);
  // Derived as for movies, so both kinds of title are marked by the same rule.
  out.isAdult = sosac::hasAdultGenre(out.genres);
  return out;
}

OrderedJson Coder<sosac::SosacSeries>::encode(const sosac::SosacSeries& value, const CodingOptions& options) {
  return encodeRecord(&value, sosac::SosacSeries::tavekCodingFields(), options);
}

}  // namespace tavek::platform
