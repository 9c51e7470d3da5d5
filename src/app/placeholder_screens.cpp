/*
 * Draws the series screen as a single localized title line, which heading() places 80 across and
 * 30 down from the current cursor and follows with 20 of space.
 */
#include "app/placeholder_screens.hpp"

#include "app/app_coordinator.hpp"
#include "platform/localization.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {

namespace {

void heading(const std::string& key) {
  ui::setCursor({ui::cursor().x + 80, ui::cursor().y + 30});
  ui::text(platform::localized(key), ui::TextOptions(ui::TextStyle::title).lines(1));
  ui::vspace(20);
}

}  // namespace

SeriesView::SeriesView(std::shared_ptr<AppCoordinator> app) : app_(std::move(app)) {}

void SeriesView::body() { heading("series"); }

}  // namespace tavek::app
