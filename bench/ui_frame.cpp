// Cost of one frame of a home-like screen: ten rows of twenty cards in a vertical scroll.
#include <benchmark/benchmark.h>

#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace {

void drawHome() {
  using namespace tavek::ui;
  beginScroll("page", Axis::vertical);
  for (int row = 0; row < 10; ++row) {
    // Every row reuses the names "cards" and "card"; the row number in this scope, alive until the
    // end of the loop body, tells them apart.
    IdScope scope("row" + std::to_string(row));
    text("Row " + std::to_string(row), TextOptions(TextStyle::title3).weighted(Weight::semibold));
    lazyRow("cards", 20, {288, 162}, {}, [&](int i) {
      cardButton({}, {288, 162}, [&](const ItemContext& item) {
        drawRect(item.rect, Color::gray(), 8);
        drawText({item.rect.x + 8, item.rect.bottom() - 30}, "Title " + std::to_string(i), TextStyle::caption,
                 Color::white());
      }, {true, false, Role::card, "card"});
    });
  }
  endScroll();
}

void BM_HomeScreenFrame(benchmark::State& state) {
  // The harness is set up before the loop, so its cost stays out of the frame time.
  tavek::ui::Harness h;
  h.show(drawHome);
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_HomeScreenFrame);

void BM_FocusMoveAcrossRow(benchmark::State& state) {
  tavek::ui::Harness h;
  h.show(drawHome);
  // Moving right and then back lets each iteration start from the same card; the reported time
  // covers both moves.
  for (auto _ : state) {
    h.right();
    h.left();
  }
}
BENCHMARK(BM_FocusMoveAcrossRow);

}  // namespace

BENCHMARK_MAIN();
