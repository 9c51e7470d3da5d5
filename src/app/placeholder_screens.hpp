#pragma once
// Stand-ins for the screens of later subsystems, until their modules bring the real ones.
#include <memory>
#include <string>

#include "ui/core.hpp"

namespace tavek::app {

class AppCoordinator;

class SearchView : public ui::Screen {
 public:
  SearchView(std::shared_ptr<AppCoordinator> app, std::string language);
  void body() override;
  const std::string& language() const { return language_; }

 private:
  std::shared_ptr<AppCoordinator> app_;
  std::string language_;  // fixed for the life of the screen
};

class MoviesView : public ui::Screen {
 public:
  explicit MoviesView(std::shared_ptr<AppCoordinator> app);
  void body() override;

 private:
  std::shared_ptr<AppCoordinator> app_;
};

class SeriesView : public ui::Screen {
 public:
  explicit SeriesView(std::shared_ptr<AppCoordinator> app);
  void body() override;

 private:
  std::shared_ptr<AppCoordinator> app_;
};

}  // namespace tavek::app
