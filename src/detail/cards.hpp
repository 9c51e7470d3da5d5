#pragma once
// The picture cards of the detail screens: the cast card of the movie screen, which opens the
// person screen, and the poster cards of a person's movie and series credits. A card is drawn
// at the layout cursor as one focusable label: the picture with its texts below it, so that the
// focus look covers both. Its column is `width()` wide and `height()` high at most, so that rows
// place cards side by side.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/detail_app.hpp"
#include "streams/catalogue_items.hpp"
#include "tmdb/models/models.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

using streams::MovieItem;
using streams::SeriesItem;

// What a picture placeholder shows: the card's shape filled gray with a white symbol.
void drawPlaceholder(const ui::Rect& rect, float rounding, const std::string& symbol, float symbolSize);

class ActorCardView : public std::enable_shared_from_this<ActorCardView> {
 public:
  ActorCardView(tmdb::CastMember actor, DetailAppPtr app);

  // The card, and while `showActorDetail` holds, the person screen of the actor in a cover with
  // a navigation stack of its own. `id` names the card among its neighbours.
  void body(const std::string& id);

  // The texts under the photo: the name ("" without one) and, when not empty, the character.
  std::vector<std::string> lines() const;
  // The photo's address (none without a profile path: no request).
  std::optional<platform::Url> photoAddress() const;

  const tmdb::CastMember& actor() const { return actor_; }
  const DetailAppPtr& app() const { return app_; }
  bool showActorDetail = false;

  static constexpr float width() { return 200; }
  // The photo, two lines of name, two of character, and the texts' plate below them.
  static constexpr float height() { return 298; }

 private:
  tmdb::CastMember actor_;
  DetailAppPtr app_;
};

// A poster card of a person's credit: the poster (w500) with the title under it. The focus
// callback hears each change of the card's focus, not the state it is first drawn in.
struct PosterCardState {
  std::optional<bool> wasFocused;
};

class MoviePosterView {
 public:
  MoviePosterView(MovieItem movie, std::function<void(bool)> onFocusChanged);
  // True when pressed.
  bool body(const std::string& id, PosterCardState& state) const;
  const MovieItem& movie() const { return movie_; }
 private:
  MovieItem movie_;
  std::function<void(bool)> onFocusChanged_;
};

class TVPosterView {
 public:
  TVPosterView(SeriesItem series, std::function<void(bool)> onFocusChanged);
  bool body(const std::string& id, PosterCardState& state) const;
  const SeriesItem& series() const { return series_; }
 private:
  SeriesItem series_;
  std::function<void(bool)> onFocusChanged_;
};

// Poster card columns.
inline constexpr float kPosterWidth = 150;
inline constexpr float kPosterHeight = 225;
inline constexpr float kPosterColumnHeight = 300;

}  // namespace tavek::detail
