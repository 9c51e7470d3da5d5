#pragma once
// The all-content screens of one catalogue category: every title, page after page, as backdrop
// cards in a grid (five columns of movies, three of series), with a footer below the cards. A
// pressed card opens the title's detail cover.
//
// Movie grid footer, first that holds: the spinner while a page loads; "Error: " and the model's
// message in red; "grid_no_more_content" once the last page is in (and the list is not empty).
// It asks its model for page 1 when shown with an empty list, on refresh() (the refresh key) and
// on a "needsRefresh" for its category (page 1 then replaces the list only when the category's
// refresh is due); the card five from the end, or any after it, coming on screen asks for the
// next page.
//
// Series grid footer: the spinner while a page loads, else the error in red. The last card coming
// on screen asks for the next page; refresh() (the refresh key) starts over from page 1, which
// replaces the list when it arrives.
//
// Both grids keep their cards, and with them the viewer's focus, while any page loads; each asks
// for a page once per appearance of its trigger card (see NextPageTrigger).
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue_environment.hpp"
#include "catalogue/catalogue_items.hpp"
#include "catalogue/movie_category.hpp"
#include "catalogue/movie_grid_view_model.hpp"
#include "catalogue/series_grid_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::catalogue {

class MovieGridView : public ui::Screen {
 public:
  // `title` is shown as given (the row passes its localised heading).
  MovieGridView(MovieCategory category, std::string title, CatalogueEnvironment environment);
  void body() override;
  void onAppear() override;
  std::string title() const override { return title_; }
  void refresh();

  MovieGridViewModel& viewModel() { return *viewModel_; }
  std::optional<MovieItem> selectedMovie;

 private:
  std::string title_;
  CatalogueEnvironment environment_;
  std::shared_ptr<MovieGridViewModel> viewModel_;
};

class SeriesGridView : public ui::Screen {
 public:
  SeriesGridView(SeriesCategory category, std::string title, CatalogueEnvironment environment);
  void body() override;
  void onAppear() override;
  // The navigation bar is hidden: no title is drawn. The title, looked up as a key once more
  // (a text without an entry stays as it is), is kept for the window's title.
  std::string title() const override { return {}; }
  std::string navigationTitle() const;
  void refresh();

  SeriesGridViewModel& viewModel() { return *viewModel_; }
  std::optional<SeriesItem> selectedShow;

 private:
  std::string title_;
  CatalogueEnvironment environment_;
  std::shared_ptr<SeriesGridViewModel> viewModel_;
};

}  // namespace tavek::catalogue
