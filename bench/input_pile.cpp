// Cost of input that piles up before a frame (a stalled box, a flood of clicks): what each input
// costs as it comes must not grow with how many came before it, whatever the bounds drop. The
// complexity each benchmark reports should be O(N) for N inputs.
#include <benchmark/benchmark.h>

#include "ui/input_queue.hpp"

namespace {

using tavek::ui::Input;
using tavek::ui::InputQueue;
using tavek::ui::RemoteKey;

// As the runtime takes input: the rest of a dropped click goes with it.
void take(InputQueue& q, Input in) {
  if (!q.restOfDroppedClick(in)) q.push(std::move(in));
}

void key(InputQueue& q, RemoteKey remote, bool down) {
  Input in;
  in.kind = down ? Input::Kind::keyDown : Input::Kind::keyUp;
  in.remote = remote;
  take(q, std::move(in));
}

// As the window gives a click: where the pointer is before each button.
void click(InputQueue& q, float x) {
  for (const bool down : {true, false}) {
    Input move;
    move.kind = Input::Kind::mouseMove;
    move.position = {x, 100};
    take(q, std::move(move));
    Input button;
    button.kind = Input::Kind::mouseButton;
    button.down = down;
    button.position = {x, 100};
    take(q, std::move(button));
  }
}

// Clicks alternating between two places, a select pressed and let go before each.
void selectsAndClicks(InputQueue& q, int64_t clicks) {
  for (int64_t i = 0; i < clicks; ++i) {
    key(q, RemoteKey::select, true);
    key(q, RemoteKey::select, false);
    click(q, i % 2 ? 300.f : 100.f);
  }
}

// A fresh queue a round, filled by `pile` with N inputs of its kind.
void measure(benchmark::State& state, void (*pile)(InputQueue&, int64_t)) {
  for (auto _ : state) {
    InputQueue q;
    pile(q, state.range(0));
    benchmark::DoNotOptimize(q.empty());
  }
  state.SetComplexityN(state.range(0));
}

// Clicks alternating between two places: past the bound each takes the place of the one before.
void BM_ClickPile(benchmark::State& state) {
  measure(state, [](InputQueue& q, int64_t n) {
    for (int64_t i = 0; i < n; ++i) click(q, i % 2 ? 300.f : 100.f);
  });
}
BENCHMARK(BM_ClickPile)->Range(1 << 10, 1 << 14)->Complexity();

// Behind 40 waiting Backs no click waits to give way: each is dropped, with a select pressed (and
// dropped) and let go (kept) between them.
void BM_ClicksBehindBacks(benchmark::State& state) {
  measure(state, [](InputQueue& q, int64_t n) {
    for (int i = 0; i < 40; ++i) key(q, RemoteKey::back, true);
    selectsAndClicks(q, n);
  });
}
BENCHMARK(BM_ClicksBehindBacks)->Range(1 << 10, 1 << 14)->Complexity();

// Behind 40 waiting clicks, with a select's release (always kept) between each click that follows.
void BM_ClicksBetweenReleases(benchmark::State& state) {
  measure(state, [](InputQueue& q, int64_t n) {
    for (int i = 0; i < 40; ++i) click(q, 100);
    for (int64_t i = 0; i < n; ++i) {
      key(q, RemoteKey::select, false);
      click(q, i % 2 ? 300.f : 100.f);
    }
  });
}
BENCHMARK(BM_ClicksBetweenReleases)->Range(1 << 10, 1 << 14)->Complexity();

// Behind a press whose release never came and 39 Backs, with selects between the clicks.
void BM_ClicksBehindALostRelease(benchmark::State& state) {
  measure(state, [](InputQueue& q, int64_t n) {
    Input press;
    press.kind = Input::Kind::mouseButton;
    press.down = true;
    take(q, std::move(press));
    for (int i = 0; i < 39; ++i) key(q, RemoteKey::back, true);
    selectsAndClicks(q, n);
  });
}
BENCHMARK(BM_ClicksBehindALostRelease)->Range(1 << 10, 1 << 14)->Complexity();

}  // namespace

BENCHMARK_MAIN();
