#pragma once
// The search tab: a search field that searches TMDb as the viewer types, the results area (a
// spinner, the empty-search view, a prompt, the history section or the results), result rows
// with posters, and the full-screen detail covers of the chosen hit. State lives in
// SearchViewModel; the detail screens come from factories because they live in a lower module's
// neighbours (placeholders work until the real ones are wired).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "search/search_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::search {

struct DetailScreens {
  std::function<ui::ScreenPtr(std::int64_t movieId)> movie;
  std::function<ui::ScreenPtr(std::int64_t tvShowId)> tvShow;
  std::function<ui::ScreenPtr(std::int64_t actorId)> person;
};

class SearchView : public ui::Screen {
 public:
  SearchView(SearchEnvironment environment, DetailScreens details, std::string language);
  void body() override;
  std::string title() const override;
  void onAppear() override { model_->appear(); }
  void onDisappear() override { model_->disappear(); }
  // The content language changed while the screen is kept.
  void setLanguage(const std::string& language) { model_->languageChanged(language); }
  const std::shared_ptr<SearchViewModel>& model() const { return model_; }

 private:
  void resultsList();
  void historySection();
  bool historyHeader();  // true when its clear button was pressed
  ui::ScreenPtr cover(const std::function<ui::ScreenPtr(std::int64_t)>& make, const SearchResult& hit) const;

  std::shared_ptr<SearchViewModel> model_;
  DetailScreens details_;
};

// Localised label of a media type ("media_type_movie", "media_type_tvshow", "media_type_person").
std::string mediaTypeText(SearchResultType type);

}  // namespace tavek::search
