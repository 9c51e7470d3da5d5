#pragma once
// Stand-ins for the screens of later subsystems, until their modules bring the real ones (the
// series detail cover, for now).
#include <memory>
#include <string>

#include "ui/core.hpp"

namespace tavek::app {

class AppCoordinator;

class SeriesView : public ui::Screen {
 public:
  explicit SeriesView(std::shared_ptr<AppCoordinator> app);
  void body() override;

 private:
  std::shared_ptr<AppCoordinator> app_;
};

}  // namespace tavek::app
