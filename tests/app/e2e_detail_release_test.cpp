// A detail that the viewer closes goes away with everything it holds (its view model, its
// pictures' owners): a screen kept alive by a reference cycle would keep its memory for the
// rest of the run, one detail after another.
#include "e2e_fixture.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {
namespace {

TEST_F(WorldTest, ClosedDetailsAreReleased) {
  makeApp();
  struct Case {
    const char* name;
    std::function<ui::ScreenPtr()> make;
    std::string loaded;
  };
  const std::vector<Case> cases = {
      {"movie", [this] { return app->makeMovieDetail(test::World::firstMovieId + 5); }, "A story told by movie 1006."},
      {"series", [this] { return app->makeSeriesDetail(test::World::firstSeriesId + 5); }, "A series numbered 2006."},
      {"person", [this] { return app->makePersonDetail(test::World::firstPersonId + 1); }, "Person 3002 is an actor of the loopback world."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::weak_ptr<ui::Screen> shown;
    bool presented = true;
    ui::Harness h;
    h.show([&] {
      ui::text("home");
      ui::fullScreenCover("detail", presented, [&] {
        auto screen = c.make();
        shown = screen;
        return screen;
      });
    });
    ASSERT_TRUE(h.waitUntil([&] { return h.showsOnTop(c.loaded); }, 30)) << ::testing::PrintToString(h.texts());
    // Pictures and the rest of its work have arrived before it closes.
    h.waitUntil([] { return false; }, 1);
    ASSERT_FALSE(shown.expired());
    h.back();
    ASSERT_FALSE(presented);
    EXPECT_TRUE(h.waitUntil([&] { return shown.expired(); }, 10)) << "the closed detail is still alive";
  }
}

}  // namespace
}  // namespace tavek::app
