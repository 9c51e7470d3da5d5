#include "detail/movie_detail_view.hpp"

#include <algorithm>
#include <utility>

#include "detail/layout.hpp"
#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "platform/localization.hpp"
#include "ui/card_style.hpp"
#include "ui/presentation.hpp"
#include "ui/resources.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

using platform::localized;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The page's vertical stack, inside the safe area.
constexpr float kTopSpacer = 40;
constexpr float kStackSpacing = 15;
constexpr float kTitleTopPadding = 20;
constexpr float kBottomSpacer = 50;
constexpr float kStackBottomPadding = 40;

}  // namespace

MovieDetailView::MovieDetailView(std::int64_t movieId, DetailAppPtr app, std::function<void()> onDismiss)
    : viewModel_(std::make_shared<MovieDetailViewModel>(movieId, std::move(app))), onDismiss_(std::move(onDismiss)) {}

void MovieDetailView::onAppear() {
  std::weak_ptr<MovieDetailViewModel> weak = viewModel_;
  auto recordView = [weak] {
    if (auto model = weak.lock()) model->recordView();
  };
  // Also after an error: when the credits failed the movie is held, and without a new load the
  // error would stay on the screen for good.
  if (!viewModel_->movie || viewModel_->errorMessage) {
    viewModel_->loadMovieDetails(recordView);
  } else {
    recordView();
  }
}

void MovieDetailView::onDisappear() { viewModel_->cancelLoad(); }

void MovieDetailView::body() {
  content();
  ui::fullScreenCover("results", showWebShareResults_, [this] { return resultsScreen(); });
}

void MovieDetailView::content() {
  const auto& model = *viewModel_;
  if (model.isLoading) {
    centredSpinner(localized("loading_details"));
  } else if (model.errorMessage) {
    centredText(localized("error") + *model.errorMessage, ui::TextOptions(ui::TextStyle::body).colored(ui::Color::errorText()));
  } else if (!model.movie) {
    centredText(localized("movie_details_not_found"), ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()));
  } else {
    loaded(*model.movie);
  }
}

void MovieDetailView::backdrop(const tmdb::Movie& movie) {
  if (!movie.backdropPath) return;
  const ui::Rect screen{0, 0, ui::kDisplayWidth, ui::kDisplayHeight};
  // Until the picture has loaded the place stays clear; the shades come with it either way.
  images::CachedAsyncImageAt(images::backdropImageURL(movie.backdropPath, images::BackdropSize::w1280), screen,
                             [](const images::AsyncImagePhase& phase, ui::Rect rect) {
                               if (phase.image) phase.image->draw(rect, ui::ContentMode::fill);
                             });
  backdropShades(screen);
}

void MovieDetailView::loaded(const tmdb::Movie& movie) {
  const auto& model = *viewModel_;
  ui::fillBackground(ui::adaptiveBackground());
  backdrop(movie);

  beginPage("page");
  // The stack: a 40-point spacer, then 15 points to the title, which keeps 20 more above it.
  ui::vspace(kTopSpacer + kStackSpacing + kTitleTopPadding);
  ui::setCursor({kPagePadding, ui::cursor().y});
  panelText(movie.title, ui::TextOptions(ui::TextStyle::largeTitle)
                            .weighted(ui::Weight::bold)
                            .lines(3)
                            .shrinking(0.8f)
                            .wrapped(ui::kDisplayWidth - 2 * kPagePadding));
  ui::vspace(kStackSpacing);

  // Facts line: the release year at the leading edge, the director at the trailing one, each on
  // its panel over the backdrop (as every text of the page).
  const auto facts = ui::TextOptions(ui::TextStyle::subheadline).colored(ui::Color::secondary()).lines(1);
  const float factsY = ui::cursor().y;
  ui::setCursor({kPagePadding, factsY});
  const ui::Rect released = panelText(localized("released") + model.releaseYear(), facts);
  if (auto director = model.director()) {
    const std::string line = localized("director") + director->name;
    const float width = ui::measureText(line, facts.style).x;
    ui::setCursor({ui::kDisplayWidth - kPagePadding - width, factsY});
    panelText(line, facts);
  }
  ui::setCursor({kPagePadding, factsY + released.h + kStackSpacing});

  // Overview.
  ui::vspace(5);
  ui::setCursor({kPagePadding, ui::cursor().y});
  const float wrap = ui::kDisplayWidth - 2 * kPagePadding;
  if (hasText(movie.overview)) {
    panelText(*movie.overview, ui::TextOptions(ui::TextStyle::body).wrapped(wrap));
  } else {
    panelText(localized("description_not_available"),
             ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()).wrapped(wrap));
  }
  ui::vspace(kStackSpacing);

  playRow();

  // Genres: plain labels on opaque chips, no focus.
  if (movie.genres && !movie.genres->empty()) {
    ui::vspace(10);
    sectionHeading(localized("genres"), ui::TextStyle::title3, true);
    ui::vspace(10);
    const float chipHeight = ui::measureText("Ag", ui::TextStyle::caption).y + 10;
    beginPageRow("genres", chipHeight);
    const ui::Vec2 origin = ui::cursor();
    float x = origin.x;
    for (const auto& genre : *movie.genres) {
      const ui::Vec2 size = ui::measureText(genre.name, ui::TextStyle::caption);
      ui::drawRect({x, origin.y, size.x + 20, chipHeight}, ui::Color::panel(), chipHeight / 2);
      ui::setCursor({x + 10, origin.y + 5});
      ui::text(genre.name, ui::TextOptions(ui::TextStyle::caption).lines(1));
      x += size.x + 20 + 16;
    }
    ui::setCursor({x + 20, origin.y});
    ui::spacer({1, chipHeight});
    ui::endScroll();
    ui::vspace(kStackSpacing);
  }

  castRow();
  ui::vspace(kBottomSpacer + kStackBottomPadding);
  ui::endScroll();
}

void MovieDetailView::playRow() {
  const auto& model = *viewModel_;
  ui::vspace(10);
  const float rowY = ui::cursor().y;
  ui::setCursor({kPagePadding, rowY});
  const std::string label = localized("play");
  const ui::Vec2 labelSize = ui::measureText(label, ui::TextStyle::headline);
  const float symbol = labelSize.y * 0.8f;
  const ui::Vec2 size{labelSize.x + symbol + 12 + 80, labelSize.y + 20};
  ui::ItemOptions options;
  // While its search runs Play is busy, not disabled: it keeps the focus the viewer gave it (a
  // focus handed to the cast would take a second Enter to an actor's page), the arrows move from
  // it as ever, and Enter on it does nothing.
  options.busy = model.isSearchingWebshare;
  options.label = label;
  options.role = ui::Role::button;
  const bool pressed = ui::cardButton("play", size, [&](const ui::ItemContext& c) {
    // The card's tint lies under this opaque plate and its growth alone is no sign from across the
    // room: focused, the button turns into the focus plate, as every focused button does. Busy,
    // it rests on the plain panel with the secondary ink, no blue, and its symbol turns into the
    // spinner, focused or not.
    const float p = c.focusProgress;
    const ui::Color plate = c.busy ? ui::Color::panel() : ui::Color::buttonPlate();
    ui::drawRect(c.rect, ui::mix(plate, ui::Color::focusPlate(), p), 10);
    const ui::Color ink = ui::mix(c.busy ? ui::Color::secondary() : ui::Color::white(), ui::Color::onFocusPlate(), p);
    const float x = c.rect.x + 40;
    const ui::Rect mark{x, c.rect.y + (c.rect.h - symbol) / 2, symbol, symbol};
    if (c.busy) {
      ui::spinnerAt(mark, ink);
    } else {
      ui::drawSymbol("play.fill", mark, ink);
    }
    ui::drawText({x + symbol + 12, c.rect.y + 10}, label, ui::TextStyle::headline, ink);
  }, options);
  if (pressed) play();

  const auto caption = ui::TextOptions(ui::TextStyle::caption);
  const float statusX = kPagePadding + size.x + 16 + 10;
  float rowHeight = size.y;
  if (model.isSearchingWebshare) {
    // The search's status takes the place of the error a search before it left; the row keeps
    // that error's height while the search runs, so that nothing below moves until it ends.
    ui::setCursor({statusX, rowY + (size.y - ui::measureText("Ag", caption.style).y) / 2});
    panelText(localized("searching"), caption);
    rowHeight = std::max(rowHeight, playRowHeight_);
  } else if (model.webshareError) {
    const std::string message = localized("error") + *model.webshareError;
    const float maxWidth = ui::kDisplayWidth - kPagePadding - statusX;
    // Centred on the button while it is one line; a longer message pushes what follows down.
    const float lineHeight = ui::measureText("Ag", ui::TextStyle::body).y;
    const ui::Rect panel = errorLine({statusX, rowY + (size.y - lineHeight) / 2 - 8}, message, maxWidth);
    rowHeight = std::max(rowHeight, panel.bottom() - rowY);
  }
  if (!model.isSearchingWebshare) playRowHeight_ = rowHeight;
  ui::setCursor({kPagePadding, rowY + rowHeight + kStackSpacing});
}

void MovieDetailView::castRow() {
  const auto cast = viewModel_->mainCast();
  if (cast.empty()) return;
  if (cast != cardsFor_) {
    cardsFor_ = cast;
    castCards_.clear();
    for (const auto& member : cast) castCards_.push_back(std::make_shared<ActorCardView>(member, viewModel_->app()));
  }
  sectionHeading(localized("cast"), ui::TextStyle::title3, true);
  ui::vspace(10);
  beginPageRow("cast", ActorCardView::height() + 40);
  const ui::Vec2 origin = ui::cursor();
  float x = origin.x + kRowInset;
  for (std::size_t i = 0; i < castCards_.size(); ++i) {
    ui::setCursor({x, origin.y + 20});
    castCards_[i]->body("cast/" + std::to_string(i));
    x += ActorCardView::width() + 15;
  }
  ui::setCursor({x + 20 - 15, origin.y});
  ui::spacer({1, ActorCardView::height() + 40});
  ui::endScroll();
  ui::vspace(kStackSpacing);
}

void MovieDetailView::play() {
  ui::requestAnimationFrame();  // the button, drawn before the press, shows it is busy
  std::weak_ptr<ui::Screen> weak = weak_from_this();
  viewModel_->searchWebshare([weak] {
    auto self = std::static_pointer_cast<MovieDetailView>(weak.lock());
    if (!self) return;
    // An empty list is presented all the same; an error stays beside the button.
    if (!self->viewModel_->webshareError) self->showWebShareResults_ = true;
  });
}

ui::ScreenPtr MovieDetailView::resultsScreen() {
  const auto& model = *viewModel_;
  const auto& app = model.app();
  if (!model.movie || !app->makeResultsScreen) return std::make_shared<ui::FunctionScreen>("", [] {});
  StreamResultsRequest request;
  request.movieTitle = model.movie->title;
  request.movieID = model.movie->id;
  request.traktIDs = model.traktIDs;
  request.results = model.webshareResults;
  request.ombexResults = model.ombexResults;
  request.viewModel = viewModel_;
  request.app = app;
  request.type = streams::MediaEntryType::movie;
  std::weak_ptr<MovieDetailViewModel> weak = viewModel_;
  request.onSelectStream = [weak](const streams::OmbexMovieStream&) {
    // The results screen may call from its worker; the statistic is sent from the main thread.
    platform::MainQueue::post([weak] {
      if (auto model = weak.lock()) model->recordWatch();
    });
  };
  return app->makeResultsScreen(std::move(request));
}

}  // namespace tavek::detail
