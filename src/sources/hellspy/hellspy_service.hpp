#pragma once
// The HellSpy stream source: searches the gateway for a movie or one episode, keeps the hits whose
// names carry the title's words (and the year, or the season and episode), turns them into common
// stream records, and resolves a chosen record to its best playable address. Needs no account.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/hellspy/hellspy_api.hpp"
#include "streams/file_model.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/search_stream_service.hpp"

namespace tavek::hellspy {

// A search hit in the file-model role; values are computed afresh from the hit on every read.
class VideoItemFileModel final : public streams::OmbexFileModelProtocol {
 public:
  explicit VideoItemFileModel(HellSpyAPI::VideoItem item,
                              streams::FileTypeCache& cache = streams::FileTypeCache::shared());

  // "<id>:<fileHash>": the key of the hit's classification in the file-type cache.
  std::string ident() const;

  // Classified by title ("mkv" standing in for a missing extension), cached under ident().
  streams::OmbexFileType fileType() const override;
  std::optional<std::int64_t> year() const override;
  // Always unknown: the gateway's titles are not read for quality.
  streams::StreamQuality quality() const override { return streams::StreamQuality::unknown; }
  std::int64_t size() const override { return item_.size; }
  std::string name() const override { return item_.title; }
  // Size, "MKV", dubbing, the cached season and episode, and the year, each only when known.
  std::string description() const override;
  // The title without ".mkv", with "_", "-" and "." as blanks and pairs of blanks halved once.
  std::string normalizedName() const override;

  const HellSpyAPI::VideoItem& item() const { return item_; }

 private:
  HellSpyAPI::VideoItem item_;
  streams::FileTypeCache* cache_;
};

class HellSpyService : public streams::SearchStreamServiceProtocol {
 public:
  HellSpyService();
  explicit HellSpyService(HellSpyAPI::Options options);

  const HellSpyAPI& api() const { return api_; }

  bool connectsAhead() const override { return api_.connectsAheadOfGates(); }
  void readySearch() override { api_.readySearch(); }

  // The address of the highest entry by height (2160p before 1080p before 360p, labels without a
  // height last); absent without a file hash, with a non-numeric id, or with nothing playable.
  std::optional<platform::Url> getDownloadLink(const streams::OmbexMovieStream& stream) override;
  std::vector<streams::OmbexMovieStream> searchMovie(const std::string& title,
                                                     const std::optional<std::string>& year) override;
  std::vector<streams::OmbexMovieStream> searchEpisode(const std::string& title, std::int64_t season,
                                                       std::int64_t episode,
                                                       const std::optional<std::string>& year) override;

  std::vector<HellSpyAPI::VideoItem> searchItems(const std::string& query);
  static streams::OmbexMovieStream makeStream(const HellSpyAPI::VideoItem& item, const streams::StreamType& type);
  // The playable entries of a hit; a failure is printed and gives none.
  std::vector<HellSpyAPI::StreamInfo> streams(const HellSpyAPI::VideoItem& item);

  // The entries ordered for playback: by height, highest first; equal heights keep their order.
  static std::vector<HellSpyAPI::StreamInfo> playbackOrder(std::vector<HellSpyAPI::StreamInfo> entries);

 private:
  HellSpyAPI api_;
};

}  // namespace tavek::hellspy
