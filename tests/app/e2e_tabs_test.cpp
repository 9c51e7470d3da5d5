// The search and settings tabs of the whole application against the loopback world.
#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "search/search_view_model.hpp"

namespace tavek::app {
namespace {

TEST_F(WorldTest, SearchTabFindsATitleOpensItsDetailAndKeepsTheQuery) {
  makeApp();
  app->setTab(AppCoordinator::Tab::search);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  ASSERT_TRUE(h.focusOn("Movies, series and people"));
  h.typeIntoFocused("matrix");
  // The reply arrives through the loopback server some time after the typing, so the row is polled
  // for, up to 30 s, instead of checked at once.
  ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::button, "The Matrix").has_value(); }, 30));
  EXPECT_TRUE(h.find(ui::Role::button, "Keanu Matrix"));
  ASSERT_EQ(world->server("tmdb").requests("GET", "/3/search/multi").empty(), false);
  // Takes the last request because typing may send earlier ones for a partial query; only the
  // final one has to carry the whole word.
  EXPECT_EQ(world->server("tmdb").requests("GET", "/3/search/multi").back().queryValue("query"), "matrix");

  ASSERT_TRUE(h.focusOn("The Matrix"));
  // Nothing beside a result row: Right stays on it rather than going up to the tab bar.
  h.right();
  EXPECT_EQ(h.focusedLabel(), "The Matrix");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::search);
  h.select();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  ASSERT_TRUE(h.waitUntil([&] { return h.showsOnTop("A story told by movie 1001."); }, 30)) << "the movie's own detail loads";
  // Exactly one request: neither listing the film as a result nor opening it may load its detail a
  // second time.
  EXPECT_EQ(world->server("tmdb").requests("GET", "/3/movie/" + std::to_string(test::World::firstMovieId)).size(), 1u);

  const auto stored = store->value(search::SearchViewModel::historyKey);
  ASSERT_TRUE(stored && stored->is_array());
  const auto& history = *stored;
  // One entry for the whole word, so prefixes such as "matr" must not be stored as searches of
  // their own.
  ASSERT_EQ(history.size(), 1u);
  // The quotes are part of the text looked for, so only a complete JSON string matches: "matrix"
  // does, "The Matrix" does not.
  EXPECT_NE(history.dump().find("\"matrix\""), std::string::npos) << history.dump();
  h.back();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root);
  EXPECT_TRUE(h.find(ui::Role::button, "The Matrix")) << "the results stay after the detail closes";
}

TEST_F(WorldTest, SettingsSignInToWebshareShowsTheAccountNameAndSendsNoPassword) {
  makeApp();
  app->setTab(AppCoordinator::Tab::settings);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  ASSERT_TRUE(h.focusOn("Webshare account"));
  h.select();
  ASSERT_TRUE(h.find(ui::Role::title, "Sign in to WebShare"));
  ASSERT_EQ(h.focusedLabel(), "User name");
  h.typeIntoFocused("viewer");
  // No key press moves the focus between the two entries: finishing the user name has to lead on
  // to the password, and finishing that has to submit the form.
  h.typeIntoFocused("hunter2");
  ASSERT_TRUE(h.waitUntil([&] { return !h.find(ui::Role::title, "Sign in to WebShare"); }, 30))
      << describe(world->requestLog());

  auto row = h.find(ui::Role::button, "Webshare account");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value, "viewer");
  EXPECT_EQ(app->webshareService()->username(), "viewer");
  const auto asked = world->requestsTo("webshare");
  // Stops the test here if fewer than two requests came, since the next lines index the first two.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0].path, "/api/salt/");
  EXPECT_EQ(asked[1].path, "/api/login/");
  for (const auto& r : asked) EXPECT_EQ(r.body.find("hunter2"), std::string::npos) << r.path;
}

}  // namespace
}  // namespace tavek::app
