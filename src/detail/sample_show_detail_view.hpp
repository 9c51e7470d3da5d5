#pragma once
// A self-contained sample page of one series with its seasons and episodes, laid out from plain
// in-memory values; for looking at the layout while designing, opened by no screen of the
// application. Its texts are Slovak and go through the localisation tables as keys.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/core.hpp"

namespace tavek::detail {

// Each value gets a fresh random identifier when made, so two equal-looking values still differ.
struct Episode {
  Episode(std::int64_t episodeNumber, std::string title);
  std::string id;
  std::int64_t episodeNumber;
  std::string title;
};

struct Season {
  Season(std::int64_t seasonNumber, std::vector<Episode> episodes);
  std::string id;
  std::int64_t seasonNumber;
  std::vector<Episode> episodes;
};

struct Show {
  Show(std::string title, std::string description, std::vector<Season> seasons);
  std::string id;
  std::string title;
  std::string description;
  std::vector<Season> seasons;
};

class ShowDetailView : public ui::Screen {
 public:
  explicit ShowDetailView(Show show) : show_(std::move(show)) {}
  void body() override;
  std::string title() const override { return show_.title; }
  const Show& show() const { return show_; }

 private:
  Show show_;
};

// The sample series: three seasons, the last without episodes.
Show sampleShow();

}  // namespace tavek::detail
