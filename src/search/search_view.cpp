#include "search/search_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "platform/localization.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::search {
namespace {

using platform::localized;

constexpr ui::Vec2 kPosterSize{50, 75};
constexpr float kRowHeight = 95;
constexpr float kIconSize = 28;
// The history rows: the entry, then its delete control beside it.
constexpr float kHistoryEntryWidth = 1100;
constexpr float kHistoryDeleteSize = 70;
constexpr float kHistorySpacing = 16;
constexpr float kHistoryWidth = kHistoryEntryWidth + kHistorySpacing + kHistoryDeleteSize;
constexpr float kHeaderPadding = 20;

// Small pictures of the few symbols the tab shows, drawn once for each colour from shapes (the
// colours follow the interface style, which may change). They go through ui::pixelImage so that
// the semantic list names them.
const ui::DecodedImage& symbolPicture(const std::string& name, ui::Color color) {
  static std::map<std::pair<std::string, std::uint32_t>, ui::DecodedImage> pictures;
  const std::pair<std::string, std::uint32_t> key{name, color.packed()};
  auto found = pictures.find(key);
  if (found != pictures.end()) return found->second;
  constexpr int n = 24;
  ui::DecodedImage image;
  image.width = n;
  image.height = n;
  image.rgba.assign(n * n * 4, 0);
  auto inside = [&](float x, float y) {
    const float cx = x - 11.5f, cy = y - 11.5f;
    const float r = std::sqrt(cx * cx + cy * cy);
    if (name == "clock") return (r > 8.5f && r < 11) || (std::fabs(cx) < 1.2f && cy < 0 && cy > -7) || (std::fabs(cy) < 1.2f && cx > 0 && cx < 5);
    if (name == "icloud") {
      auto disc = [&](float ox, float oy, float rr) { return (x - ox) * (x - ox) + (y - oy) * (y - oy) < rr * rr; };
      return disc(8, 14, 5) || disc(14, 10, 6.5f) || disc(18, 15, 4.5f) || (y > 13 && y < 19 && x > 8 && x < 19);
    }
    if (name == "externaldrive") return (y > 7 && y < 17 && x > 2 && x < 22) && !(y > 9 && y < 15 && x > 4 && x < 20 && !(x > 15 && x < 18 && y > 11 && y < 13));
    if (name == "xmark.circle.fill") return r < 11 && !(std::fabs(cx - cy) < 1.6f && r < 7) && !(std::fabs(cx + cy) < 1.6f && r < 7);
    if (name == "exclamationmark.triangle.fill") {
      const bool triangle = y > 2 && y < 21 && std::fabs(cx) < (y - 2) * 0.55f;
      const bool mark = std::fabs(cx) < 1.3f && ((y > 8 && y < 15) || (y > 16.5f && y < 19));
      return triangle && !mark;
    }
    if (name == "gauge.medium") return (r > 7 && r < 11 && cy < 2) || (std::fabs(cx + cy) < 1.5f && cy < 0 && cx > 0 && r < 8);
    return false;
  };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!inside(static_cast<float>(x), static_cast<float>(y))) continue;
      auto* p = &image.rgba[(static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)) * 4];
      p[0] = static_cast<std::uint8_t>(color.r * 255);
      p[1] = static_cast<std::uint8_t>(color.g * 255);
      p[2] = static_cast<std::uint8_t>(color.b * 255);
      p[3] = 255;
    }
  }
  return pictures.emplace(key, std::move(image)).first->second;
}

void symbol(const std::string& name, ui::Color color, float size = kIconSize) {
  ui::pixelImage(name, symbolPicture(name, color), {size, size});
}

// The one place that draws a poster.
void drawPoster(const SearchResult& result, ui::Rect rect) {
  const auto address = images::posterImageURL(result.posterPath, images::PosterSize::w342);
  images::CachedAsyncImageAt(address, rect, [loading = address.has_value()](const images::AsyncImagePhase& phase,
                                                                            ui::Rect r) {
    switch (phase.kind) {
      case images::AsyncImagePhase::Kind::success:
        phase.image->draw(r, ui::ContentMode::fit, 8);
        return;
      case images::AsyncImagePhase::Kind::empty:
        if (loading) {
          // A spinner holds the place of a poster on its way.
          constexpr float size = 28;
          const ui::Vec2 saved = ui::cursor();
          ui::setCursor({r.centre().x - size / 2, r.centre().y - size / 2});
          ui::spinner({}, size);
          ui::setCursor(saved);
          return;
        }
        break;
      case images::AsyncImagePhase::Kind::failure:
        break;
    }
    // No poster will come (none given, or it failed): a still placeholder, which asks for no frames.
    ui::drawRect(r, ui::Color::secondary().withAlpha(0.2f), 8);
    const float side = std::min(r.w, r.h) * 0.6f;
    ui::drawSymbol("photo.fill", {r.centre().x - side / 2, r.centre().y - side / 2, side, side},
                   ui::Color::secondary());
    ui::describe(ui::Role::image, "photo.fill", "placeholder", r);
  });
}

// Where a block of this height starts so that it stands in the middle of the space under the
// field (a little above the exact middle, as the eye expects).
float centredTop(float blockHeight) {
  const float top = ui::cursor().y;
  const float height = std::max(0.0f, ui::safeArea().bottom() - top);
  return top + std::max(0.0f, (height - blockHeight) / 2 - 40);
}

// The spinner while a search runs, centred like the rest of the area.
void searchingView() {
  constexpr float size = 48;
  const std::string label = localized("searching");
  const ui::Vec2 origin = ui::cursor();
  const float width = std::max(size, ui::measureText(label, ui::TextStyle::callout).x);
  const float height = size + 12 + ui::measureText(label, ui::TextStyle::callout).y;
  ui::setCursor({origin.x + (ui::availableWidth() - width) / 2, centredTop(height)});
  ui::spinner(label, size);
}

// The prompt of an empty field without a history, centred like the rest of the area.
void promptView() {
  const float width = ui::availableWidth();
  const auto options = ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()).wrapped(width).aligned(ui::Align::centre);
  const std::string prompt = localized("search_prompt_empty");
  ui::setCursor({ui::cursor().x, centredTop(ui::measureText(prompt, options).y)});
  ui::text(prompt, options);
}

// A large symbol over a bold heading and lines of text (each with its look), all centred in the
// space under the field; `below` is the height of what the caller draws under it, 32 points lower.
void centredNotice(std::string_view symbol, const std::string& heading,
                   const std::vector<std::pair<std::string, ui::TextOptions>>& lines, float below = 0) {
  const ui::Vec2 origin = ui::cursor();
  const float width = ui::availableWidth();
  const auto title = ui::TextOptions(ui::TextStyle::title2).weighted(ui::Weight::bold).wrapped(width).aligned(ui::Align::centre);
  constexpr float symbolSize = 96;
  float block = symbolSize + 24 + ui::measureText(heading, title).y + (below > 0 ? 32 + below : 0);
  for (const auto& [line, look] : lines) block += 12 + ui::measureText(line, look).y;
  const ui::Rect sign{origin.x + (width - symbolSize) / 2, centredTop(block), symbolSize, symbolSize};
  ui::drawSymbol(symbol, sign, ui::Color::secondary());
  ui::describe(ui::Role::image, symbol, {}, sign);
  ui::setCursor({origin.x, sign.bottom() + 24});
  ui::text(heading, title);
  for (const auto& [line, look] : lines) {
    ui::vspace(12);
    ui::text(line, look);
  }
  if (below > 0) ui::vspace(32);
}

ui::TextOptions centredBody(bool secondary) {
  auto look = ui::TextOptions(ui::TextStyle::body).wrapped(ui::availableWidth()).aligned(ui::Align::centre);
  return secondary ? look.colored(ui::Color::secondary()) : look;
}

// The empty-search view: a large magnifying glass, "No results for …" and a hint.
void emptySearchView(const std::string& text) {
  centredNotice("magnifyingglass", localized("search_no_results", {text}),
                {{localized("search_no_results_hint"), centredBody(true)}});
}

// A search that failed: what failed, and how to try again. The button gives Enter something to
// press once the field is no longer being edited.
// While the search it asked for runs, the button stays, busy.
bool failedSearchView(const std::string& reason, bool retrying) {
  const std::string again = localized("search_try_again");
  constexpr float buttonHeight = 80;
  const ui::Vec2 origin = ui::cursor();
  const float width = ui::availableWidth();
  centredNotice("exclamationmark.triangle", localized("search_failed_title"),
                {{reason, centredBody(false)}, {localized("search_failed_hint"), centredBody(true)}}, buttonHeight);
  ui::ButtonOptions look;
  look.busy = retrying;
  const float buttonWidth = ui::buttonSize(again, look).x;
  ui::setCursor({origin.x + (width - buttonWidth) / 2, ui::cursor().y});
  return ui::button("search-retry", again, look);
}

// A search that failed for want of a TMDb key: the guidance the home tabs give, and no button,
// since asking again cannot help.
void missingKeyView() {
  centredNotice("exclamationmark.triangle", localized("search_failed_title"),
                {{localized("home_configure_tmdb"), centredBody(false)}});
}

}  // namespace

std::string mediaTypeText(SearchResultType type) {
  switch (type) {
    case SearchResultType::person: return localized("media_type_person");
    case SearchResultType::tvSeries: return localized("media_type_tvshow");
    case SearchResultType::movie: return localized("media_type_movie");
  }
  return {};
}

SearchView::SearchView(SearchEnvironment environment, DetailScreens details, std::string language)
    : model_(std::make_shared<SearchViewModel>(std::move(environment), std::move(language))),
      details_(std::move(details)) {}

std::string SearchView::title() const { return localized("search"); }

void SearchView::body() {
  SearchViewModel& m = *model_;
  std::string text = m.searchText;
  const bool submitted = ui::textField("search-field", localized("search_placeholder"), text, {.width = 1200});
  if (text != m.searchText) {
    m.searchTextChanged(text);
    ui::requestAnimationFrame();
  } else if (submitted && m.content() == SearchViewModel::Content::failed) {
    m.retry();
    ui::requestAnimationFrame();
  }
  ui::vspace(24);

  switch (m.content()) {
    case SearchViewModel::Content::loading:
      searchingView();
      break;
    case SearchViewModel::Content::retrying:
      (void)failedSearchView(*m.retriedError, true);
      break;
    case SearchViewModel::Content::failed:
      if (m.searchNeedsTMDbKey) {
        missingKeyView();
      } else if (failedSearchView(*m.searchError, false)) {
        m.retry();
        ui::requestAnimationFrame();
      }
      break;
    case SearchViewModel::Content::noResults:
      emptySearchView(m.searchText);
      break;
    case SearchViewModel::Content::prompt:
      promptView();
      break;
    case SearchViewModel::Content::history:
      historySection();
      break;
    case SearchViewModel::Content::results:
      resultsList();
      break;
  }

  ui::fullScreenCover<SearchResult>("movie-detail", m.selectedMovie,
                                    [this](const SearchResult& hit) { return cover(details_.movie, hit); });
  ui::fullScreenCover<SearchResult>("tvshow-detail", m.selectedTVShow,
                                    [this](const SearchResult& hit) { return cover(details_.tvShow, hit); });
  ui::fullScreenCover<SearchResult>("person-detail", m.selectedPerson,
                                    [this](const SearchResult& hit) { return cover(details_.person, hit); });
}

ui::ScreenPtr SearchView::cover(const std::function<ui::ScreenPtr(std::int64_t)>& make, const SearchResult& hit) const {
  ui::ScreenPtr screen = make ? make(hit.id) : nullptr;
  if (!screen) screen = std::make_shared<ui::FunctionScreen>(hit.title, [] {});
  return std::make_shared<ui::NavigationStack>(std::move(screen));
}

void SearchView::resultsList() {
  std::optional<SearchResult> chosen;
  ui::beginScroll("results", ui::Axis::vertical);
  const float width = std::min(ui::availableWidth(), 1400.0f);
  for (const SearchResult& result : model_->searchResults) {
    const std::string label = mediaTypeText(result.mediaType);
    const bool pressed = ui::focusable(
        result.listKey(), {width, kRowHeight},
        [&](const ui::ItemContext& c) {
          const ui::RowLook look = ui::drawRowBackground(c.rect, c.focusProgress, ui::Color::clear(), 12);
          const ui::Rect poster{c.rect.x + 16, c.rect.y + (c.rect.h - kPosterSize.y) / 2, kPosterSize.x, kPosterSize.y};
          drawPoster(result, poster);
          const float x = poster.right() + 24;
          ui::drawText({x, c.rect.y + 14}, result.title, ui::TextStyle::headline, look.primary);
          ui::drawText({x, c.rect.y + 56}, label, ui::TextStyle::caption, look.secondary);
        },
        {.label = result.title, .value = label});
    if (pressed) chosen = result;
  }
  ui::endScroll();
  if (chosen) {
    model_->select(*chosen);
    ui::requestAnimationFrame();
  }
}

bool SearchView::historyHeader() {
  SearchViewModel& m = *model_;
  // One line, centred vertically: the title, the syncing spinner, the storage status, a flexible
  // gap, and the clear button at the trailing edge of the section.
  constexpr float spacing = 12;
  const ui::Vec2 origin = ui::cursor();
  const auto titleOptions = ui::TextOptions(ui::TextStyle::headline);
  const std::string title = localized("search_history");
  const std::string clearTitle = localized("clear_history");
  // Small, but in the button's own ink: the style's secondary grey on a resting button's wash
  // is below what a text needs.
  ui::ButtonOptions clearLook;
  clearLook.style = ui::TextStyle::caption;
  // Its middle stands over the entries (by the gap between an entry and its delete control) in
  // every language, so that Down from it lands on the first entry and not, with a short word,
  // on the delete control its trailing end also reaches over.
  clearLook.minWidth = 2 * (kHistoryWidth - kHeaderPadding - kHistoryEntryWidth + kHistorySpacing);
  // ui::button's own size: its text with room around it.
  const ui::Vec2 clearText = ui::measureText(clearTitle, clearLook.style);
  const ui::Vec2 clearSize{std::max(clearLook.minWidth, clearText.x + 80), clearText.y + 36};
  const float height = std::max({ui::measureText(title, titleOptions).y, kIconSize, clearSize.y});
  const auto place = [&](float x, float itemHeight) { ui::setCursor({x, origin.y + (height - itemHeight) / 2}); };

  float x = origin.x + kHeaderPadding;
  place(x, ui::measureText(title, titleOptions).y);
  x = ui::text(title, titleOptions).right() + spacing;
  if (m.isSyncing) {
    x += 8;
    // Scaled to 0.8 about the middle of its place.
    constexpr float shown = kIconSize * 0.8f;
    place(x + (kIconSize - shown) / 2, shown);
    ui::spinner({}, shown);
    x += kIconSize + spacing;
  }
  x += 4;
  if (m.isICloudAvailable) {
    place(x, kIconSize);
    symbol("icloud", ui::Color::blue());
    x += kIconSize + 2;
    constexpr float markSize = 22;
    place(x, markSize);
    switch (m.storageMark()) {
      case SearchViewModel::StorageMark::warning: symbol("exclamationmark.triangle.fill", ui::Color::warningSign(), markSize); break;
      case SearchViewModel::StorageMark::gauge: symbol("gauge.medium", ui::Color::yellow(), markSize); break;
      case SearchViewModel::StorageMark::none: break;
    }
  } else {
    place(x, kIconSize);
    symbol("externaldrive", ui::Color::warningSign());
  }
  place(origin.x + kHistoryWidth - kHeaderPadding - clearSize.x, clearSize.y);
  const bool clear = ui::button("clear-history", clearTitle, clearLook);
  ui::setCursor({origin.x, origin.y + height});
  return clear;
}

void SearchView::historySection() {
  SearchViewModel& m = *model_;
  const bool clear = historyHeader();
  ui::vspace(12);

  std::optional<SearchHistoryItem> chosen;
  std::optional<std::string> removed;
  const auto now = std::chrono::system_clock::now();
  ui::beginScroll("history", ui::Axis::vertical);
  for (const SearchHistoryItem& item : m.searchHistory) {
    const std::string when = item.relativeTime(now);
    ui::beginHStack(kHistorySpacing);
    if (ui::focusable(
            "entry-" + item.id, {kHistoryEntryWidth, 90},
            [&](const ui::ItemContext& c) {
              const ui::RowLook look = ui::drawRowBackground(c.rect, c.focusProgress, ui::Color::clear(), 12);
              // The clock: a ring with two hands.
              const ui::Rect dial{c.rect.x + 16, c.rect.y + 29, 32, 32};
              ui::drawRectOutline(dial, look.secondary, 16, 3);
              ui::drawRect({dial.centre().x - 1.5f, dial.y + 7, 3, 10}, look.secondary);
              ui::drawRect({dial.centre().x - 1.5f, dial.centre().y - 1.5f, 9, 3}, look.secondary);
              ui::drawText({c.rect.x + 64, c.rect.y + 10}, item.query, ui::TextStyle::body, look.primary);
              ui::drawText({c.rect.x + 64, c.rect.y + 52}, when, ui::TextStyle::caption2, look.secondary);
            },
            {.label = item.query, .value = when}))
      chosen = item;
    if (ui::focusable(
            "delete-" + item.id, {kHistoryDeleteSize, kHistoryDeleteSize},
            [&](const ui::ItemContext& c) {
              // At rest a resting control's wash with the sign in the second ink: a grey disc
              // stood only 2.6:1 from the focus plate it turns into.
              ui::drawRect(c.rect.inset(c.focused ? 4 : 10), c.focused ? ui::Color::focusPlate() : ui::Color::wash(0.14f),
                           c.rect.w / 2);
              ui::drawText({c.rect.x + 24, c.rect.y + 14}, "\u00D7", ui::TextStyle::title3,
                           c.focused ? ui::Color::onFocusPlate() : ui::Color::secondary());
            },
            {.label = localized("remove_from_history"), .value = "xmark.circle.fill"}))
      removed = item.id;
    ui::endHStack();
  }
  ui::endScroll();

  if (clear) m.clearHistory();
  else if (removed) m.removeHistoryItem(*removed);
  else if (chosen) m.selectHistoryItem(*chosen);
  // The change shows in the next frame.
  if (clear || removed || chosen) ui::requestAnimationFrame();
}

}  // namespace tavek::search
