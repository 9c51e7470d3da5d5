#pragma once
// The full-screen page of one person: photo, name and facts, a short biography and up to four
// rows of credits (movies acted in, movie crew work, series acted in, series crew work). A
// pressed credit opens the movie or the series screen in a cover above this one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "detail/actor_detail_view_model.hpp"
#include "detail/cards.hpp"
#include "detail/detail_app.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

class ActorDetailView : public ui::Screen {
 public:
  // Starts no work; `onDismiss` is kept and never called (presenters pass none).
  ActorDetailView(std::int64_t actorId, DetailAppPtr app, std::function<void()> onDismiss = {},
                  std::shared_ptr<platform::Clock> clock = nullptr);

  void body() override;
  void onAppear() override;
  void onDisappear() override;

  ActorDetailViewModel& viewModel() { return *viewModel_; }
  const std::optional<MovieItem>& selectedMovie() const { return selectedMovie_; }
  const std::optional<SeriesItem>& selectedTVShow() const { return selectedTVShow_; }
  // The backdrop of the credit that has the focus (kept for a page background).
  const std::optional<platform::Url>& focusedBackdropURL() const { return focusedBackdropURL_; }

 private:
  void content();
  void page(const tmdb::Person& person);
  void header(const tmdb::Person& person);
  std::function<void(bool)> focusCallback(const std::optional<platform::Url>& backdrop);
  template <class Item, class Card>
  void creditRow(const std::string& id, const std::string& titleKey, const std::vector<Item>& items,
                 std::optional<Item>& selection);

  std::shared_ptr<ActorDetailViewModel> viewModel_;
  std::optional<MovieItem> selectedMovie_;
  std::optional<SeriesItem> selectedTVShow_;
  std::optional<platform::Url> focusedBackdropURL_;
  std::function<void()> onDismiss_;
  std::map<std::string, PosterCardState> cardStates_;
};

}  // namespace tavek::detail
