#pragma once
// Stand-ins for the screens of later subsystems, until their modules bring the real ones.
#include <memory>
#include <string>

#include "ui/core.hpp"

namespace tavek::app {

class AppCoordinator;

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
