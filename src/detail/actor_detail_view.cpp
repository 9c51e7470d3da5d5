/*
 * Draws the page of one person from the state held in viewModel_. content() chooses between a
 * spinner, an error, a not-found text and page(), which places the header, the biography and the
 * credit rows below one another by moving the shared ui cursor. A pressed card fills
 * selectedMovie_ or selectedTVShow_, and the covers declared in body() open the matching screen
 * from it. Focus changes come back through the callbacks made by focusCallback() and end up in
 * focusedBackdropURL_.
 */
#include "detail/actor_detail_view.hpp"

#include <utility>

#include "detail/layout.hpp"
#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "detail/movie_detail_view.hpp"
#include "platform/localization.hpp"
#include "ui/presentation.hpp"
#include "ui/resources.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

using platform::localized;

constexpr float kPhotoWidth = 200;
constexpr float kPhotoHeight = 300;

}  // namespace

// The view model has to be owned by a shared_ptr, because its load posts results back through
// weak_from_this().
ActorDetailView::ActorDetailView(std::int64_t actorId, DetailAppPtr app, std::function<void()> onDismiss,
                                 std::shared_ptr<platform::Clock> clock)
    : viewModel_(std::make_shared<ActorDetailViewModel>(actorId, std::move(app), std::move(clock))),
      onDismiss_(std::move(onDismiss)) {}

// A person once loaded is not loaded again (not after a cover is left either); a failed load is
// tried again at the next showing. The person is held before the credits arrive, so a failed
// credits load leaves a person and an error: without a new load the error would stay for good.
void ActorDetailView::onAppear() {
  if (!viewModel_->person || viewModel_->errorMessage) viewModel_->loadActorDetails();
}

void ActorDetailView::onDisappear() { viewModel_->cancelLoad(); }

void ActorDetailView::body() {
  content();
  // The cover builders hold their own copy of the app pointer and do not refer to this screen;
  // from the pressed item they use only the id.
  const DetailAppPtr app = viewModel_->app();
  ui::fullScreenCover<MovieItem>("movie", selectedMovie_, [app](const MovieItem& movie) -> ui::ScreenPtr {
    return std::make_shared<ui::NavigationStack>(std::make_shared<MovieDetailView>(movie.id, app));
  });
  ui::fullScreenCover<SeriesItem>("series", selectedTVShow_, [app](const SeriesItem& series) -> ui::ScreenPtr {
    // The factory may be unset or may return null. An empty screen then takes its place, so the
    // navigation stack is not given a null screen.
    ui::ScreenPtr screen = app->makeTVShowDetail ? app->makeTVShowDetail(series.id, app) : nullptr;
    if (!screen) screen = std::make_shared<ui::FunctionScreen>("", [] {});
    return std::make_shared<ui::NavigationStack>(std::move(screen));
  });
}

void ActorDetailView::content() {
  const auto& model = *viewModel_;
  // The order of these checks matters. The person is stored before the credits arrive, so the
  // spinner has to win over a person already held, and an error has to win over a person whose
  // credits failed.
  if (model.isLoading) {
    centredSpinner(localized("loading_details"));
  } else if (model.errorMessage) {
    centredText(localized("error") + *model.errorMessage, ui::TextOptions(ui::TextStyle::body).colored(ui::Color::errorText()));
  } else if (!model.person) {
    centredText(localized("actor_details_not_found"), ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()));
  } else {
    page(*model.person);
  }
}

void ActorDetailView::page(const tmdb::Person& person) {
  const auto& model = *viewModel_;
  ui::fillBackground(ui::adaptiveBackground());
  // Paired with the endScroll() at the end of this method; an early return in between would leave
  // the page's scroll area open.
  beginPage("page");
  ui::vspace(16);
  header(person);
  ui::vspace(16);

  const std::string biography = model.biography();
  // The view model answers a missing biography with this same localised text, so the comparison is
  // what hides the section. Both sides must keep using the same key.
  if (!biography.empty() && biography != localized("biography_not_available")) {
    sectionHeading(localized("biography"), ui::TextStyle::title2);
    ui::vspace(8);
    ui::setCursor({kPagePadding, ui::cursor().y});
    ui::text(biography, ui::TextOptions(ui::TextStyle::body).lines(4).wrapped(ui::kDisplayWidth - 2 * kPagePadding));
    ui::vspace(16);
  }

  // The two movie rows share one selection and the two series rows the other, while each row has
  // its own id, which keeps their scroll areas and card states apart.
  creditRow<MovieItem, MoviePosterView>("movies_acting", "movies_acting", model.movieActingCredits, selectedMovie_);
  creditRow<MovieItem, MoviePosterView>("movies_crew", "movies_crew", model.movieCrewCredits, selectedMovie_);
  creditRow<SeriesItem, TVPosterView>("tv_acting", "tv_shows_acting", model.tvActingCredits, selectedTVShow_);
  creditRow<SeriesItem, TVPosterView>("tv_crew", "tv_shows_crew", model.tvCrewCredits, selectedTVShow_);
  ui::vspace(50);
  ui::endScroll();
}

void ActorDetailView::header(const tmdb::Person& person) {
  const auto& model = *viewModel_;
  // Taken before anything is drawn, since the texts move the cursor and the photo, the text column
  // and the final position are all measured from here.
  const ui::Vec2 top{kPagePadding, ui::cursor().y};
  const ui::Rect photo{top.x, top.y, kPhotoWidth, kPhotoHeight};
  ui::drawShadow(photo, 8, {0, 0}, ui::Color::black().withAlpha(0.33f), 12);
  images::CachedAsyncImageAt(images::profileImageURL(person.profilePath, images::ProfileSize::h632), photo,
                             [](const images::AsyncImagePhase& phase, ui::Rect rect) {
                               if (phase.image) {
                                 phase.image->draw(rect, ui::ContentMode::fill, 12);
                                 ui::drawRectOutline(rect, ui::Color::gray().withAlpha(0.3f), 12, 1);
                               } else {
                                 drawPlaceholder(rect, 12, "person.fill", 60);
                               }
                             });

  // The text column begins 220 to the right of the photo's left edge (200 for the photo, 20 for
  // the gap) and ends at the page padding on the right.
  const float x = top.x + kPhotoWidth + 20;
  const float width = ui::kDisplayWidth - kPagePadding - x;
  ui::setCursor({x, top.y + 10});
  ui::text(person.name, ui::TextOptions(ui::TextStyle::largeTitle).weighted(ui::Weight::bold).wrapped(width));
  const auto fact = [&](const std::string& line, ui::TextStyle style) {
    ui::vspace(12);
    ui::setCursor({x, ui::cursor().y});
    ui::text(line, ui::TextOptions(style).colored(ui::Color::secondary()).wrapped(width));
  };
  fact(localized("known_for") + ": " + model.knownForDepartment(), ui::TextStyle::headline);
  if (auto age = model.age()) fact(localized("age") + ": " + std::to_string(*age), ui::TextStyle::subheadline);
  fact(localized("birth_year") + ": " + model.birthYear(), ui::TextStyle::subheadline);
  // "N/A" is the view model's answer for a missing place, and the line is then left out. A missing
  // age is left out too, whereas a missing birth year is shown as "N/A".
  if (model.placeOfBirth() != "N/A") {
    fact(localized("birth_place") + ": " + model.placeOfBirth(), ui::TextStyle::subheadline);
  }
  // Continues below whichever is taller. With top.y at 16 the photo ends at 316: text ending at
  // 250 moves the cursor down to 316, text ending at 340 leaves it there.
  ui::setCursor({kPagePadding, std::max(ui::cursor().y, top.y + kPhotoHeight)});
}

std::function<void(bool)> ActorDetailView::focusCallback(const std::optional<platform::Url>& backdrop) {
  // The callback holds the screen weakly, so a card that outlives the screen neither keeps it
  // alive nor reaches a destroyed object.
  std::weak_ptr<ui::Screen> weak = weak_from_this();
  return [weak, backdrop](bool focused) {
    auto self = std::static_pointer_cast<ActorDetailView>(weak.lock());
    if (!self) return;
    if (focused) {
      self->focusedBackdropURL_ = backdrop;
    } else if (self->focusedBackdropURL_ == backdrop) {
      // Cleared only while the stored backdrop is still this card's own. If the next card reports
      // its focus before this one reports the loss, the newer backdrop stays.
      self->focusedBackdropURL_.reset();
    }
  };
}

// Draws one titled, horizontally scrolling row, or nothing at all for an empty list. Item and Card
// must match: the Card is built from the Item and a focus callback, and the pressed Item is copied
// into selection.
template <class Item, class Card>
void ActorDetailView::creditRow(const std::string& id, const std::string& titleKey, const std::vector<Item>& items,
                                std::optional<Item>& selection) {
  if (items.empty()) return;
  sectionHeading(localized(titleKey), ui::TextStyle::title2);
  ui::vspace(12);
  beginPageRow(id, kPosterColumnHeight + 40);
  const ui::Vec2 origin = ui::cursor();
  float x = origin.x + kRowInset;
  // Cards are keyed by position: an acting list may name the same title twice.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string cardId = id + "/" + std::to_string(i);
    // The row is 40 taller than a poster column, so starting 20 down leaves 20 free above and
    // below the cards.
    ui::setCursor({x, origin.y + 20});
    const Card card(items[i], focusCallback(items[i].backdropPath));
    // The card object is rebuilt on each pass; what has to last between passes lives in
    // cardStates_, where the first use of an id creates its entry.
    if (card.body(cardId, cardStates_[cardId])) selection = items[i];
    x += kPosterWidth + 15;
  }
  // After the loop x lies one gap of 15 beyond the last card. Taking the gap off and adding the
  // inset gives the row the same margin at its end as at its start, and the spacer of width 1
  // extends the scrolled content that far.
  ui::setCursor({x - 15 + kRowInset, origin.y});
  ui::spacer({1, kPosterColumnHeight + 40});
  ui::endScroll();
  ui::vspace(16);
}

}  // namespace tavek::detail
