#include "detail/tv_show_columns.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "detail/date_text.hpp"
#include "detail/layout.hpp"
#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "ui/card_style.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

using platform::localized;

constexpr float kColumnRounding = 12;
constexpr float kRowRounding = 8;
const ui::Vec2 kRowStill{160, 90};

// A column: the style's opaque panel under its tint. The columns stand over the backdrop: over a
// bright picture a tint alone left the rows' texts at 2:1, and a panel that let a tenth of the
// picture through (with a wash over it) left the secondary texts under 4.5:1.
void columnPanel(const ui::Rect& frame, ui::Color tint) {
  ui::drawRect(frame, ui::Color::panel(), kColumnRounding);
  ui::drawRect(frame, tint, kColumnRounding);
}
void columnPanel(const ui::Rect& frame) { columnPanel(frame, ui::Color::clear()); }
ui::Color rowBackground(bool selected) {
  return selected ? ui::Color::accent().withAlpha(0.3f) : ui::Color::gray().withAlpha(0.1f);
}
float lineHeight(ui::TextStyle style) { return ui::measureText("Ag", style).y; }

std::string seasonRowId(std::int64_t id) { return "season/" + std::to_string(id); }

void SeasonRowView(const tmdb::TVSeason& season, bool isSelected, float width, const std::function<void()>& action) {
  constexpr float inset = 12;
  constexpr float padding = 10;
  constexpr float gap = 4;
  const bool hasDate = season.airDate.has_value();
  const std::string date = hasDate ? localized("air_date") + " " + formatDate(*season.airDate, DateStyle::numeric) : "";
  // The texts wrap inside the row, which grows to hold them: a long name ends with "…" on its
  // second line; the date is never cut (its year would be the part lost).
  const float textWidth = width - 2 * inset;
  auto nameOptions = ui::TextOptions(ui::TextStyle::headline).lines(2).wrapped(textWidth);
  auto dateOptions = ui::TextOptions(ui::TextStyle::footnote).colored(ui::Color::secondary()).wrapped(textWidth);
  const float nameHeight = ui::measureText(season.name, nameOptions).y;
  const float dateHeight = hasDate ? gap + ui::measureText(date, dateOptions).y : 0;
  const float height = padding + nameHeight + dateHeight + padding;
  ui::ItemOptions options;
  options.label = season.name;
  // The selected season is where a move into the column from the episodes lands.
  options.preferredFocus = isSelected;
  const bool pressed = ui::cardButton(seasonRowId(season.id), {width, height}, [&](const ui::ItemContext& c) {
    // The selection is a tint; the focus is the row's focus plate over it, so that the focused
    // row always reads stronger than the selected one (the card's blue tint alone, under the
    // row's own background, was the paler of the two). The card's growth raises the plate.
    const ui::RowLook look = ui::rowLook(c.focusProgress, rowBackground(isSelected));
    ui::drawRect(c.rect, look.background, kRowRounding);
    // The card's own value is its focus look; the selection is told by the row.
    ui::describe(ui::Role::row, season.name, isSelected ? "selected" : "", c.rect);
    const ui::Rect name = textAt({c.rect.x + inset, c.rect.y + padding}, season.name, nameOptions.colored(look.primary));
    // On the column's blue and a row's tint the secondary ink falls under 4.5:1 (the selected
    // row's to 3.5:1): the date takes the primary ink, smaller than the name.
    if (hasDate) textAt({c.rect.x + inset, name.bottom() + gap}, date, dateOptions.colored(look.primary));
  }, options);
  if (pressed && action) action();
}

// `busy`: the episode's stream search runs; the row keeps the focus, drops presses (as Play does)
// and shows a spinner where no text is: on its still, or beside the heading of a row without one
// ("Episode 3" is short, where a name runs to the row's end: room taken from the name would cut
// or re-wrap it). The row is laid out the same idle and busy: nothing moves and no text re-wraps
// when a search starts or ends (the still's room beside the texts was too narrow for a heading
// beside the spinner as well).
void EpisodeRowView(const tmdb::TVEpisode& episode, bool isSelected, bool busy, float maxWidth,
                    const std::function<void()>& action) {
  const std::string heading = localized("Episode %lld", {static_cast<long long>(episode.episodeNumber)});
  const bool hasStill = episode.stillPath.has_value();
  const float textX = 16 + (hasStill ? kRowStill.x + 12 : 0);
  const float spinnerSize = lineHeight(ui::TextStyle::headline);
  const float spinnerSpace = hasStill ? 0 : spinnerSize + 12;
  const float textWidth = maxWidth - textX - 16;
  const float headingWidth = textWidth - spinnerSpace;
  const ui::Vec2 headingSize = ui::measureText(heading, ui::TextStyle::headline, std::nullopt, headingWidth);
  const ui::Vec2 nameSize = ui::measureText(episode.name, ui::TextStyle::subheadline, std::nullopt, textWidth);
  const float textHeight = headingSize.y + 4 + std::min(nameSize.y, 2 * lineHeight(ui::TextStyle::subheadline));
  // As wide as its content, not stretched over the column: a short name may widen the plate to
  // hold the heading's spinner, never narrow a text.
  const float width = std::min(maxWidth, textX + std::max(headingSize.x + spinnerSpace, nameSize.x) + 16);
  const float height = 8 + std::max(hasStill ? kRowStill.y : 0.0f, textHeight) + 8;
  ui::ItemOptions options;
  options.label = heading;
  options.value = isSelected ? "selected" : "";
  options.busy = busy;
  const bool pressed = ui::focusable("episode/" + std::to_string(episode.id), {width, height}, [&](const ui::ItemContext& c) {
    // As in the season column: the focus plate over the selection's tint.
    const ui::RowLook look = ui::drawRowBackground(c.rect, c.focusProgress, rowBackground(isSelected), kRowRounding);
    if (hasStill) {
      const ui::Rect still{c.rect.x + 16, c.rect.y + 8, kRowStill.x, kRowStill.y};
      images::CachedAsyncImageAt(images::stillImageURL(episode.stillPath, images::StillSize::w300), still,
                                 [](const images::AsyncImagePhase& phase, ui::Rect r) {
                                   if (phase.image) {
                                     phase.image->draw(r, ui::ContentMode::fill, kRowRounding);
                                   } else {
                                     ui::drawRect(r, ui::Color::gray().withAlpha(0.3f), kRowRounding);
                                   }
                                 });
    }
    const ui::Vec2 savedCursor = ui::cursor();
    ui::setCursor({c.rect.x + textX, c.rect.y + 8});
    const ui::Rect headingRect =
        ui::text(heading, ui::TextOptions(ui::TextStyle::headline).colored(look.primary).wrapped(headingWidth));
    ui::setCursor({headingRect.x, headingRect.bottom() + 4});
    ui::text(episode.name, ui::TextOptions(ui::TextStyle::subheadline).colored(look.primary).lines(2).wrapped(textWidth));
    if (c.busy && hasStill) {
      // On a disc of the panel, which the spinner reads on over any picture.
      const ui::Rect mark{c.rect.x + 16 + (kRowStill.x - spinnerSize) / 2, c.rect.y + 8 + (kRowStill.y - spinnerSize) / 2,
                          spinnerSize, spinnerSize};
      ui::drawRect(mark.inset(1), ui::Color::panel(), spinnerSize / 2 - 1);
      ui::spinnerAt(mark, ui::Color::primary());
    } else if (c.busy) {
      ui::spinnerAt({headingRect.x + headingSize.x + 12, headingRect.y, spinnerSize, spinnerSize}, look.primary);
    }
    ui::setCursor(savedCursor);
  }, options);
  if (pressed && action) action();
}

}  // namespace

void GenresView(const std::vector<tmdb::Genre>& genres) {
  ui::vspace(10);
  sectionHeading(localized("genres"), ui::TextStyle::title3, true);
  ui::vspace(10);
  const float pillHeight = lineHeight(ui::TextStyle::caption) + 10;
  beginPageRow("genres", pillHeight + 20);
  const ui::Vec2 origin = ui::cursor();
  float x = origin.x;
  for (const auto& genre : genres) {
    const ui::Vec2 size{ui::measureText(genre.name, ui::TextStyle::caption).x + 20, pillHeight};
    ui::setCursor({x, origin.y + 10});
    ui::ItemOptions options;
    options.label = genre.name;
    // Focusable so the page can be read pill by pill; pressing one does nothing. A resting pill is
    // the opaque panel, which the name reads on over any backdrop.
    (void)ui::focusable("genre/" + std::to_string(genre.id), size, [&](const ui::ItemContext& c) {
      const ui::RowLook look = ui::rowLook(c.focusProgress, ui::Color::panel());
      ui::drawRect(c.rect, look.background, pillHeight / 2);
      ui::drawText({c.rect.x + 10, c.rect.y + 5}, genre.name, ui::TextStyle::caption, look.primary);
    }, options);
    x += size.x + 16;
  }
  ui::setCursor({x + 20, origin.y});
  ui::spacer({1, pillHeight + 20});
  ui::endScroll();
}

void SeasonsColumnView(TVShowDetailViewModel& viewModel, SeasonsColumnState& state, const ui::Rect& frame) {
  columnPanel(frame, ui::Color::blue().withAlpha(0.1f));
  ui::setCursor({frame.x + 16, frame.y + 12});
  ui::text(localized("seasons"), ui::TextOptions(ui::TextStyle::title2).weighted(ui::Weight::semibold));
  ui::vspace(4);
  const float top = ui::cursor().y;
  ui::setCursor({frame.x + 4, top});
  ui::beginScroll("seasons", ui::Axis::vertical, {frame.w - 8, frame.bottom() - top - 8}, 20);
  const auto& seasons = viewModel.seasons;
  if (seasons.empty()) {
    ui::setCursor({frame.x + 16, ui::cursor().y + 12});
    ui::text(localized("No seasons available"),
             ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()).wrapped(frame.w - 32));
  }
  // The tilt and growth of a focused row need room inside the scroll region.
  const float rowWidth = frame.w - 8 - 40;
  ui::vspace(10);
  std::weak_ptr<TVShowDetailViewModel> weak = viewModel.weak_from_this();
  for (const auto& season : seasons) {
    ui::setCursor({frame.x + 4 + 20, ui::cursor().y});
    const bool isSelected = viewModel.selectedSeason && viewModel.selectedSeason->id == season.id;
    SeasonRowView(season, isSelected, rowWidth, [weak, season] {
      if (auto model = weak.lock()) model->selectSeason(season);
    });
    if (ui::lastItemFocused()) state.focusedSeasonId = season.id;
    ui::vspace(10);
  }
  ui::endScroll();

  std::vector<std::int64_t> ids;
  for (const auto& season : seasons) ids.push_back(season.id);
  // The column is entered at the selected season, whose episodes are the ones listed beside it
  // (as Left from the episodes enters it), else at its first.
  std::int64_t entry = ids.empty() ? 0 : ids.front();
  if (viewModel.selectedSeason && std::count(ids.begin(), ids.end(), viewModel.selectedSeason->id)) {
    entry = viewModel.selectedSeason->id;
  }
  // Said each time the column comes on screen (also back from the results cover over it). The
  // focus goes into the column only the first time: back from a cover the viewer keeps their
  // place.
  if (ui::appeared("seasons-column")) {
    platform::logLine("DEBUG: SeasonsColumnView appeared with ", seasons.size(), " seasons");
    if (!state.appeared && !ids.empty()) ui::requestFocus(seasonRowId(entry));
    state.appeared = true;
  } else if (ids != state.shownSeasonIds && !ids.empty()) {
    ui::requestFocus(seasonRowId(entry));
  }
  state.shownSeasonIds = std::move(ids);
}

void EpisodesColumnView(TVShowDetailViewModel& viewModel, const ui::Rect& frame,
                        const std::function<void(const tmdb::TVEpisode&)>& onPress) {
  columnPanel(frame);
  if (!viewModel.selectedSeason) return;
  ui::setCursor({frame.x + 4, frame.y + 8});
  ui::beginScroll("episodes", ui::Axis::vertical, {frame.w - 8, frame.h - 16}, 20);
  // A copy: pressing a row may replace the list while it is drawn.
  const std::vector<tmdb::TVEpisode> episodes = viewModel.episodes;
  for (const auto& episode : episodes) {
    ui::setCursor({frame.x + 8, ui::cursor().y});
    const bool isSelected = viewModel.selectedEpisode && viewModel.selectedEpisode->id == episode.id;
    const bool busy = viewModel.searchingEpisodeId == episode.id;
    EpisodeRowView(episode, isSelected, busy, frame.w - 16, [&] {
      viewModel.selectedEpisode = episode;
      if (onPress) onPress(episode);
    });
    ui::vspace(15);
  }
  ui::endScroll();
}

void EpisodeDetailsColumnView(const TVShowDetailViewModel& viewModel, const ui::Rect& frame) {
  columnPanel(frame);
  if (!viewModel.selectedEpisode) return;
  const tmdb::TVEpisode& episode = *viewModel.selectedEpisode;
  const float x = frame.x + 20;
  const float width = frame.w - 40;
  ui::pushClip(frame);
  ui::setCursor({x, frame.y + 16});
  ui::text(localized("Episode %lld: %@", {static_cast<long long>(episode.episodeNumber), episode.name}),
           ui::TextOptions(ui::TextStyle::title3).weighted(ui::Weight::semibold).wrapped(width));
  if (episode.stillPath) {
    ui::vspace(8);
    ui::setCursor({x, ui::cursor().y});
    const ui::Vec2 size{width, std::min(width * 9 / 16, frame.bottom() - ui::cursor().y - 16)};
    images::CachedAsyncImage(images::stillImageURL(episode.stillPath, images::StillSize::w300), size,
                             [](const images::AsyncImagePhase& phase, ui::Rect r) {
                               // Fitted 16:9, leading, like the picture it stands in for.
                               const float h = std::min(r.h, r.w * 9 / 16);
                               const ui::Rect fitted{r.x, r.y, std::min(r.w, h * 16 / 9), h};
                               if (phase.image) {
                                 phase.image->draw(fitted, ui::ContentMode::fit, kColumnRounding);
                               } else {
                                 ui::drawRect(fitted, ui::Color::gray().withAlpha(0.3f), kColumnRounding);
                               }
                             });
  }
  if (episode.overview && !episode.overview->empty()) {
    ui::vspace(8);
    ui::setCursor({x, ui::cursor().y});
    ui::text(*episode.overview, ui::TextOptions(ui::TextStyle::body).wrapped(width));
  }
  if (episode.airDate) {
    ui::vspace(8);
    ui::setCursor({x, ui::cursor().y});
    ui::text(localized("air_date") + ": " + formatDate(*episode.airDate, DateStyle::longForm),
             ui::TextOptions(ui::TextStyle::subheadline).colored(ui::Color::secondary()).wrapped(width));
  }
  if (episode.voteAverage) {
    ui::vspace(8);
    char rating[32];
    std::snprintf(rating, sizeof rating, "%.1f", *episode.voteAverage);
    const float line = lineHeight(ui::TextStyle::subheadline);
    const ui::Vec2 at{x, ui::cursor().y};
    ui::drawSymbol("star.fill", {at.x, at.y, line, line}, ui::Color::yellow());
    ui::describe(ui::Role::image, "star.fill", {}, {at.x, at.y, line, line});
    ui::setCursor({at.x + line + 8, at.y});
    ui::text(rating, ui::TextOptions(ui::TextStyle::subheadline));
  }
  ui::popClip();
}

void busyOverlay(const ui::Rect& frame, std::string_view key, float spinnerSize, ui::TextStyle style,
                 float cornerRadius) {
  ui::drawRect(frame, ui::Color::black().withAlpha(0.3f));
  const std::string label = localized(key);
  const ui::Vec2 labelSize = ui::measureText(label, style);
  const float padding = 20;
  const float width = std::max(spinnerSize, labelSize.x) + 2 * padding;
  const float height = spinnerSize + 10 + labelSize.y + 2 * padding;
  const ui::Rect card{frame.centre().x - width / 2, frame.centre().y - height / 2, width, height};
  ui::drawRect(card, ui::Color::panel(), cornerRadius);
  ui::setCursor({card.centre().x - spinnerSize / 2, card.y + padding});
  ui::spinner({}, spinnerSize);
  ui::setCursor({card.centre().x - labelSize.x / 2, card.y + padding + spinnerSize + 10});
  ui::text(label, ui::TextOptions(style).lines(1));
}

}  // namespace tavek::detail
