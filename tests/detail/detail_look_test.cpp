// How the detail screens read from the sofa, measured on what the frame drew: the focus is a
// change of colour (not of size alone), a focused row reads stronger than a selected one, and an
// error line over the backdrop reads at 4.5:1 whatever the picture.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "detail/movie_detail_view.hpp"
#include "detail/tv_show_detail_view.hpp"
#include "detail_fixture.hpp"
#include "support/drawn_look.hpp"
#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/resources.hpp"

namespace tavek::detail::testing {
namespace {

using platform::localized;
using test::Behind;
using test::behind;
using test::contrast;

// Every address answers with the same bright picture.
class BrightPictures : public ui::ImageSource {
 public:
  std::string fetch(const std::string&) override {
    constexpr int w = 64, h = 36;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w * h * 4), 240);
    std::string out;
    stbi_write_png_to_func([](void* context, void* data, int size) {
      static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &out, w, h, 4, pixels.data(), w * 4);
    return out;
  }
};

// Textures that exist only as numbers: the pictures are drawn into the draw list.
class NumberedTextures : public ui::TextureBackend {
 public:
  std::uintptr_t create(const ui::DecodedImage&) override { return ++last_; }
  void destroy(std::uintptr_t) override {}

 private:
  std::uintptr_t last_ = 100;
};

// Sets the interface style for a scope.
class StyleScope {
 public:
  explicit StyleScope(ui::InterfaceStyle style) : before_(ui::interfaceStyle()) { ui::setInterfaceStyle(style); }
  ~StyleScope() { ui::setInterfaceStyle(before_); }

 private:
  ui::InterfaceStyle before_;
};

// The cards' own focus sign, the least a focus must change: the blue tint over the background.
float cardTintContrast() {
  const ui::Color background = ui::adaptiveBackground();
  const ui::Color tint = ui::CustomParalaxTVButtonStyle::look(true, {}).background;
  const ui::Color tinted{background.r + (tint.r - background.r) * tint.a, background.g + (tint.g - background.g) * tint.a,
                        background.b + (tint.b - background.b) * tint.a, 1};
  return contrast(tinted, background);
}

const char* styleName(ui::InterfaceStyle style) { return style == ui::InterfaceStyle::dark ? "dark" : "light"; }

tmdb::Movie heat() {
  tmdb::Movie movie;
  movie.id = 42;
  movie.title = "Heat";
  movie.releaseDate = std::chrono::year(1995) / 12 / 15;
  movie.backdropPath = platform::Url::parse("/back.jpg");
  return movie;
}

class DetailLookTest : public DetailTest {
 protected:
  void SetUp() override {
    DetailTest::SetUp();
    h = std::make_unique<ui::Harness>(
        ui::HarnessOptions{std::make_shared<BrightPictures>(), ui::kDisplayWidth, ui::kDisplayHeight,
                           std::make_shared<NumberedTextures>()});
  }
  void TearDown() override {
    h.reset();
    DetailTest::TearDown();
  }
  // Frames until the backdrop is drawn.
  void waitForBackdrop() {
    ASSERT_TRUE(h->waitUntil([&] {
      for (const auto& e : h->all(ui::Role::image))
        if (e.label.find("w1280") != std::string::npos && e.value == "success") return true;
      return false;
    }, 10));
    h->settle();
  }
  std::shared_ptr<MovieDetailView> showMovie(const std::function<void(MovieDetailViewModel&)>& prepare) {
    auto screen = std::make_shared<MovieDetailView>(42, app);
    screen->viewModel().movie = heat();
    tmdb::ShowCredits credits;
    tmdb::CastMember actor;
    actor.id = 1;
    actor.name = "Al Pacino";
    actor.character = "Vincent Hanna";
    credits.cast = {actor};
    screen->viewModel().credits = credits;
    prepare(screen->viewModel());
    h->setRoot(screen);
    h->settle();
    return screen;
  }
  std::shared_ptr<TVShowDetailView> showSeries(const std::function<void(TVShowDetailViewModel&)>& prepare) {
    auto screen = std::make_shared<TVShowDetailView>(5, app);
    tmdb::TVSeries series;
    series.id = 5;
    series.name = "Breaking Bad";
    series.backdropPath = platform::Url::parse("/bb.jpg");
    screen->viewModel().tvShow = series;
    prepare(screen->viewModel());
    h->setRoot(screen);
    h->settle();
    return screen;
  }
  // What is drawn at the left end of an item's rectangle, inside it (clear of its symbol and text).
  Behind fillAt(const ui::Rect& rect) { return behind(h->runtime(), {rect.x + 12, rect.centre().y}); }

  std::unique_ptr<ui::Harness> h;
};

// The focused Play button differs from the resting one by its colour, by at least as much as a
// focused card differs from a resting one, in both styles.
TEST_F(DetailLookTest, ThePlayButtonShowsItsFocusInColour) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    showMovie([](MovieDetailViewModel&) {});
    ASSERT_TRUE(h->focusOn(localized("play")));
    h->settle();
    const auto play = h->find(ui::Role::card, localized("play"));
    ASSERT_TRUE(play && play->focused);
    const Behind focusedFill = fillAt(play->rect);
    ASSERT_TRUE(h->focusOn("Al Pacino"));
    h->settle();
    const Behind restingFill = fillAt(h->find(ui::Role::card, localized("play"))->rect);
    ASSERT_TRUE(focusedFill.sameEitherWay() && restingFill.sameEitherWay()) << "the button is opaque";
    const ui::Color focused = focusedFill.overBlack, resting = restingFill.overBlack;
    const float ratio = contrast(focused, resting);
    EXPECT_GE(ratio, cardTintContrast()) << "focused " << focused.r << "," << focused.g << "," << focused.b
                                         << " resting " << resting.r << "," << resting.g << "," << resting.b;
    std::printf("[measure] %s style: Play focused vs resting %.2f:1 (the card tint: %.2f:1)\n", styleName(style),
                static_cast<double>(ratio), static_cast<double>(cardTintContrast()));
  }
}

// While its search runs Play is busy and looks it: resting, its plate leaves the ready button's
// blue by 3:1 or more; focused, it stays the focus plate (the focus is the strongest sign on the
// screen); either way a spinner turns in place of its symbol. In both styles.
TEST_F(DetailLookTest, ABusyPlayLooksBusy) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    auto screen = showMovie([](MovieDetailViewModel&) {});
    ASSERT_TRUE(h->focusOn(localized("play")));
    h->settle();
    const Behind focusedReady = fillAt(h->find(ui::Role::card, localized("play"))->rect);
    ASSERT_TRUE(h->focusOn("Al Pacino"));
    h->settle();
    const Behind ready = fillAt(h->find(ui::Role::card, localized("play"))->rect);
    screen->viewModel().isSearchingWebshare = true;
    h->settle();
    const auto spinnerIn = [&](const ui::Rect& rect) {
      for (const auto& e : h->all(ui::Role::spinner))
        if (e.rect.x >= rect.x && e.rect.right() <= rect.right() && e.rect.y >= rect.y && e.rect.bottom() <= rect.bottom())
          return true;
      return false;
    };
    auto play = h->find(ui::Role::card, localized("play"));
    ASSERT_TRUE(play);
    ASSERT_TRUE(play->busy);
    const Behind busy = fillAt(play->rect);
    ASSERT_TRUE(busy.sameEitherWay()) << "the button is opaque";
    EXPECT_TRUE(spinnerIn(play->rect));
    const float ratio = contrast(ready.overBlack, busy.overBlack);
    EXPECT_GE(ratio, 3.0f);
    std::printf("[measure] %s style: Play busy vs ready %.2f:1\n", styleName(style), static_cast<double>(ratio));

    ASSERT_TRUE(h->focusOn(localized("play")));
    h->settle();
    play = h->find(ui::Role::card, localized("play"));
    ASSERT_TRUE(play && play->focused && play->busy);
    EXPECT_TRUE(spinnerIn(play->rect));
    const Behind focusedBusy = fillAt(play->rect);
    EXPECT_LT(contrast(focusedBusy.overBlack, focusedReady.overBlack), 1.05f) << "the focus plate, busy or not";
    screen->viewModel().isSearchingWebshare = false;
  }
}

// Play's label reads at 4.5:1 or more on the button's own plate, resting, focused and busy,
// in both styles: the glyphs against the plate beside them (the button is opaque, so the backdrop
// plays no part).
TEST_F(DetailLookTest, ThePlayLabelReadsOnItsPlate) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    auto screen = showMovie([](MovieDetailViewModel&) {});
    const std::vector<std::pair<const char*, std::function<void()>>> states = {
        {"resting", [&] { ASSERT_TRUE(h->focusOn("Al Pacino")); }},
        {"focused", [&] { ASSERT_TRUE(h->focusOn(localized("play"))); }},
        {"busy", [&] {
           ASSERT_TRUE(h->focusOn("Al Pacino"));
           screen->viewModel().isSearchingWebshare = true;
         }},
        {"busy and focused", [&] {
           screen->viewModel().isSearchingWebshare = true;
           ASSERT_TRUE(h->focusOn(localized("play")));
         }},
    };
    for (const auto& [state, enter] : states) {
      SCOPED_TRACE(state);
      enter();
      h->settle();
      const auto play = h->find(ui::Role::card, localized("play"));
      ASSERT_TRUE(play);
      // Right of the label, inside the button's padding: only the plate is drawn there.
      const test::DrawnLook look = test::drawnLook(h->runtime(), {play->rect.right() - 16, play->rect.centre().y},
                                                   play->rect.inset(-12));
      ASSERT_TRUE(look.fill && look.fill->a > 0.99f) << "the button is opaque";
      ASSERT_FALSE(look.ink.empty());
      float worst = 21;
      for (const ui::Color& ink : look.ink) worst = std::min(worst, contrast(ink, *look.fill));
      EXPECT_GE(worst, 4.5f);
      std::printf("[measure] %s style: Play's label %s %.2f:1\n", styleName(style), state, static_cast<double>(worst));
    }
    screen->viewModel().isSearchingWebshare = false;
  }
}

// In the seasons column the focused row reads stronger than the selected one: its plate stands
// further from the column's background, and its text reads on it.
TEST_F(DetailLookTest, TheFocusedSeasonReadsStrongerThanTheSelectedOne) {
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    showSeries([](TVShowDetailViewModel& m) {
      m.seasons = {season(0, "Specials"), season(1, "Season 1"), season(2, "Season 2"), season(3, "Season 3"),
                   season(4, "Season 4")};
      m.selectedSeason = m.seasons[4];
    });
    waitForBackdrop();
    ASSERT_TRUE(h->focusOn("Specials"));
    h->settle();
    const auto focused = h->find(ui::Role::row, "Specials");
    const auto selected = h->find(ui::Role::row, "Season 4");
    ASSERT_TRUE(focused && selected);
    ASSERT_EQ(selected->value, "selected");
    std::optional<ui::Element> column;
    for (const auto& e : h->all(ui::Role::scroll))
      if (e.id.ends_with("seasons")) column = e;
    ASSERT_TRUE(column);
    // The column beside the selected row (the focused one grows over its own margin).
    // Over a dark picture and over a bright one.
    const Behind columnColour = behind(h->runtime(), {column->rect.x + 4, selected->rect.centre().y});
    const Behind focusedFill = fillAt(focused->rect);
    const Behind selectedFill = fillAt(selected->rect);
    float focusedStands = 21, selectedStands = 0;
    for (const auto picture : {&Behind::overBlack, &Behind::overWhite}) {
      const float f = contrast(focusedFill.*picture, columnColour.*picture);
      const float s = contrast(selectedFill.*picture, columnColour.*picture);
      EXPECT_GT(f, 2 * s);
      focusedStands = std::min(focusedStands, f);
      selectedStands = std::max(selectedStands, s);
    }
    for (const auto* row : {&*focused, &*selected}) {
      const auto name = h->find(ui::Role::text, row->label);
      ASSERT_TRUE(name);
      EXPECT_GE(test::textContrast(h->runtime(), name->rect), 4.5f) << row->label;
    }
    std::printf("[measure] %s style: focused season row at least %.2f:1 against the column, selected at most %.2f:1\n",
                styleName(style), static_cast<double>(focusedStands), static_cast<double>(selectedStands));
  }
}

// Every text of the movie and series pages reads at 4.5:1 or more whatever the backdrop, in both
// styles: the facts line, the genres, the cast's names and roles (also on the focused card), the
// seasons' air dates, the episodes. A text inside a grown card is measured where the card drew it.
TEST_F(DetailLookTest, EveryTextOverTheBackdropReadsOnAnyPicture) {
  const auto shownRect = [&](const ui::Element& text) {
    for (const auto& card : h->all(ui::Role::card)) {
      if (!card.rect.contains(text.rect.centre()) || !card.value.starts_with("scale ")) continue;
      const float scale = std::stof(card.value.substr(6));
      const ui::Vec2 c = card.rect.centre();
      return ui::Rect{c.x + (text.rect.x - c.x) * scale, c.y + (text.rect.y - c.y) * scale, text.rect.w * scale,
                      text.rect.h * scale};
    }
    return text.rect;
  };
  const auto measureAll = [&](const char* screen, const std::string& style) {
    const ui::Rect safe = ui::safeAreaOf({ui::kDisplayWidth, ui::kDisplayHeight});
    int measured = 0;
    for (const auto& e : h->runtime().elements()) {
      // The texts, and the genre pills (a pill draws its name itself).
      const bool pill = e.id.find("genre/") != std::string::npos;
      if ((e.role != ui::Role::text && !pill) || e.label.empty()) continue;
      const ui::Rect rect = shownRect(e);
      if (rect.y < safe.y || rect.bottom() > safe.bottom() || rect.x < 0 || rect.right() > ui::kDisplayWidth) continue;
      const float ratio = test::textContrast(h->runtime(), rect);
      ++measured;
      EXPECT_GE(ratio, 4.5f) << screen << ": \"" << e.label << "\"";
      std::printf("[measure] %s style, %s: \"%s\" %.2f:1\n", style.c_str(), screen, e.label.c_str(),
                  static_cast<double>(ratio));
    }
    EXPECT_GE(measured, 8) << screen;
  };
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    auto movie = showMovie([](MovieDetailViewModel& m) {
      auto film = heat();
      film.overview = "A group of professional bank robbers start to feel the heat from police.";
      film.genres = std::vector<tmdb::Genre>{{18, "Drama"}, {53, "Thriller"}};
      m.movie = film;
      tmdb::ShowCredits credits;
      for (int i = 0; i < 3; ++i) {
        tmdb::CastMember actor;
        actor.id = i + 1;
        actor.name = std::vector<std::string>{"Al Pacino", "Robert De Niro", "Val Kilmer"}[static_cast<std::size_t>(i)];
        actor.character = std::vector<std::string>{"Vincent Hanna", "Neil McCauley", "Chris Shiherlis"}[static_cast<std::size_t>(i)];
        credits.cast.push_back(actor);
      }
      tmdb::CrewMember director;
      director.id = 9;
      director.name = "Michael Mann";
      director.job = "Director";
      credits.crew = {director};
      m.credits = credits;
    });
    waitForBackdrop();
    measureAll("movie", styleName(style));
    ASSERT_TRUE(h->focusOn("Robert De Niro"));
    h->settle();
    measureAll("movie, a cast card focused", styleName(style));

    showSeries([](TVShowDetailViewModel& m) {
      m.tvShow->overview = "A chemistry teacher turns to making drugs.";
      m.tvShow->genres = std::vector<tmdb::Genre>{{18, "Drama"}, {80, "Crime"}};
      tmdb::CrewMember creator;
      creator.id = 9;
      creator.name = "Vince Gilligan";
      m.director = creator;
      m.seasons = {season(1, "Season 1"), season(2, "Season 2")};
      for (auto& s : m.seasons) s.airDate = std::chrono::year(2008) / 1 / 20;
      m.selectedSeason = m.seasons[1];
    });
    waitForBackdrop();
    measureAll("series", styleName(style));
  }
}

// A cast card's long role is cut with an ellipsis at the size of every other role, the smallest
// text style, and not shrunk below it; so is a long name at the names' size. Focused or not.
TEST_F(DetailLookTest, ALongRoleOnACastCardIsCutAtTheRolesSize) {
  const std::string longRole = "Group Leader at Remaining Men Together, the Support Group of the Basement on Tuesdays";
  const std::string longName = "Maximilian Alexander von Hohenberg-Wittelsbach the Younger";
  showMovie([&](MovieDetailViewModel& m) {
    tmdb::ShowCredits credits;
    for (int i = 0; i < 3; ++i) {
      tmdb::CastMember actor;
      actor.id = i + 1;
      actor.name = std::vector<std::string>{"Al Pacino", longName, "Val Kilmer"}[static_cast<std::size_t>(i)];
      actor.character = std::vector<std::string>{"Vincent Hanna", longRole, "Chris"}[static_cast<std::size_t>(i)];
      credits.cast.push_back(actor);
    }
    m.credits = credits;
  });
  const auto lineHeight = [](const ui::Element& text) {
    const auto lines = 1 + std::count(text.value.begin(), text.value.end(), '\n');
    return text.rect.h / static_cast<float>(text.value.empty() ? 1 : lines);
  };
  for (const char* focus : {"Al Pacino", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(focus ? "another card focused" : "its own card focused");
    ASSERT_TRUE(h->focusOn(focus ? std::string(focus) : longName));
    h->settle();
    for (const auto& [whole, style, other] : {std::tuple{longRole, ui::TextStyle::caption2, std::string("Vincent Hanna")},
                                              std::tuple{longName, ui::TextStyle::caption, std::string("Al Pacino")}}) {
      const auto cut = h->find(ui::Role::text, whole);
      const auto normal = h->find(ui::Role::text, other);
      ASSERT_TRUE(cut && normal) << whole;
      EXPECT_NEAR(lineHeight(*cut), lineHeight(*normal), 0.01f) << whole;
      EXPECT_NEAR(lineHeight(*cut), ui::pointSize(style) * 1.2f, 0.01f) << whole;
      EXPECT_TRUE(cut->value.ends_with("\u2026")) << "shown as \"" << cut->value << "\"";
      EXPECT_EQ(std::count(cut->value.begin(), cut->value.end(), '\n'), 1) << "two lines: " << cut->value;
      std::printf("[measure] %s drawn at %.1f points a line (the others' %.1f), shown as \"%s\"\n", whole.c_str(),
                  static_cast<double>(lineHeight(*cut) / 1.2f), static_cast<double>(lineHeight(*normal) / 1.2f),
                  cut->value.c_str());
    }
  }
}

// An error line over the backdrop reads at 4.5:1 or more whatever the picture, in body type.
TEST_F(DetailLookTest, ErrorLinesOverTheBackdropReadOnAnyPicture) {
  const std::string message = localized("error") + "HellSpy has a problem. Try again later.";
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    StyleScope scope(style);
    const std::vector<std::pair<const char*, std::function<void()>>> screens = {
        {"movie", [&] { showMovie([](MovieDetailViewModel& m) { m.webshareError = "HellSpy has a problem. Try again later."; }); }},
        {"series", [&] {
           showSeries([](TVShowDetailViewModel& m) {
             m.seasons = {season(1, "Season 1")};
             m.errorMessage = "HellSpy has a problem. Try again later.";
           });
         }},
    };
    for (const auto& [name, show] : screens) {
      SCOPED_TRACE(name);
      show();
      waitForBackdrop();
      const auto line = h->find(ui::Role::text, message);
      ASSERT_TRUE(line);
      const float ratio = test::textContrast(h->runtime(), line->rect);
      EXPECT_GE(ratio, 4.5f);
      // Body type (30 points, lines of 36) or larger: readable from three metres.
      EXPECT_GE(line->rect.h, ui::pointSize(ui::TextStyle::body) * 1.2f - 0.5f);
      std::printf("[measure] %s style, %s: the error line reads at %.2f:1 at worst, %.0f points high\n",
                  styleName(style), name, static_cast<double>(ratio), static_cast<double>(line->rect.h / 1.2f));
    }
  }
}

}  // namespace
}  // namespace tavek::detail::testing
