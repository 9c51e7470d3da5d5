#pragma once
// The movies and series tabs: the catalogue rows as titled lines of backdrop cards, each ending
// in an all-content card that pushes the category's grid onto the tab's navigation stack; a
// pressed card opens the title's detail cover. The screens own their view models for as long as
// the tab keeps them.
//
// A screen loads when it comes into view while its counted rows are all empty (eight of the ten
// movie rows, five of the seven series rows), and always on refresh() (the refresh key); the view
// model ignores a request while a load runs. Above the rows: the spinner while a load runs with the counted rows
// empty, else the load's error in red. Below: the no-content notice once a load has ended without
// an error and every row is empty.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_environment.hpp"
#include "catalogue/catalogue_items.hpp"
#include "catalogue/movie_category.hpp"
#include "catalogue/movies_view_model.hpp"
#include "catalogue/series_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::catalogue {

// One titled row of movie cards (the parallax card look), then the all-content card.
class MovieSectionView {
 public:
  MovieSectionView(MovieCategory category, std::string titleKey, CatalogueEnvironment environment);
  // Draws the row under `title` (shown as given) at the cursor.
  void draw(const std::string& title, const std::vector<MovieItem>& movies);

  MovieCategory category() const { return category_; }
  const std::string& titleKey() const { return titleKey_; }
  // The movie whose detail cover is up.
  std::optional<MovieItem> selectedMovie;

 private:
  MovieCategory category_;
  std::string titleKey_;
  CatalogueEnvironment environment_;
};

// One titled row of series cards (the cards' own focus look), then the all-content card.
class SeriesSectionView {
 public:
  SeriesSectionView(SeriesCategory category, CatalogueEnvironment environment);
  void draw(const std::string& title, const std::vector<SeriesItem>& series);

  SeriesCategory category() const { return category_; }
  std::optional<SeriesItem> selectedShow;

 private:
  SeriesCategory category_;
  CatalogueEnvironment environment_;
};

class MoviesView : public ui::Screen {
 public:
  explicit MoviesView(CatalogueEnvironment environment);
  void body() override;
  void onAppear() override;
  // The refresh action: loads every row, whatever is shown.
  void refresh();

  MoviesViewModel& viewModel() { return *viewModel_; }
  // Eight rows tested: all but the backend's dubbed and most-viewed rows.
  bool isContentEmpty() const;

 private:
  CatalogueEnvironment environment_;
  std::shared_ptr<MoviesViewModel> viewModel_;
  std::vector<MovieSectionView> sections_;  // in screen order
};

class SeriesView : public ui::Screen {
 public:
  explicit SeriesView(CatalogueEnvironment environment);
  void body() override;
  void onAppear() override;
  void refresh();

  SeriesViewModel& viewModel() { return *viewModel_; }
  // Five rows tested: the four TMDb rows and Trakt's trending row.
  bool isContentEmpty() const;

 private:
  CatalogueEnvironment environment_;
  std::shared_ptr<SeriesViewModel> viewModel_;
  std::vector<SeriesSectionView> sections_;
};

}  // namespace tavek::catalogue
