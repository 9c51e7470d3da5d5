// The detail view models' stream-link role and the wrapper the results screen keeps: the link
// passes through unchanged (answer, none, error); the wrapper answers the coordinator it was
// given; its further operations reach Trakt and the backend through that coordinator.
#include "detail/web_share_searchable.hpp"

#include <stdexcept>

#include "detail/movie_detail_view_model.hpp"
#include "detail_fixture.hpp"

namespace tavek::detail {
namespace {

using test::FakeReply;
using testing::stream;

class WebShareSearchableTest : public testing::DetailTest {};

TEST_F(WebShareSearchableTest, TheLinkPassesThroughTheWrapperUnchanged) {
  auto model = std::make_shared<MovieDetailViewModel>(42, app);
  AnyWebShareSearchable wrapper(model, app);
  EXPECT_EQ(wrapper.getWebshareDownloadLink(stream("x"))->text(), "https://files.example/x");
  EXPECT_EQ(wrapper.getWebshareDownloadLink(stream("none")), std::nullopt);
  try {
    wrapper.getWebshareDownloadLink(stream("bad"));
    FAIL() << "the error was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "link refused");
  }
}

TEST_F(WebShareSearchableTest, TheWrapperAnswersTheCoordinatorItWasGiven) {
  auto other = std::make_shared<DetailApp>(*app);
  other->selectedLanguage = [] { return std::string("sk"); };
  auto model = std::make_shared<MovieDetailViewModel>(42, app);
  AnyWebShareSearchable wrapper(model, other);
  EXPECT_EQ(wrapper.app, other);
  EXPECT_EQ(static_cast<const WebShareSearchable&>(*model).app(), app);

  // The seasons are asked in the wrapper's coordinator's language.
  server.on("GET", "/v1/titles/7/seasons",
            FakeReply::json(R"({"title_id": 7, "title_name": "Dark", "title_type": "tv", "seasons": []})"));
  const backend::TitleSeasonsResponse seasons = wrapper.getSeasons(7);
  EXPECT_EQ(seasons.title, "Dark");
  ASSERT_EQ(server.requests("GET", "/v1/titles/7/seasons").size(), 1u);
  EXPECT_EQ(server.requests("GET", "/v1/titles/7/seasons")[0].queryValue("language"), "sk");
}

TEST_F(WebShareSearchableTest, SummariesComeFromTraktAndErrorsReachTheCaller) {
  server.on("GET", "/shows/tt0903747",
            FakeReply::json(R"({"title": "Breaking Bad", "year": 2008, "ids": {"trakt": 1, "imdb": "tt0903747"}})"));
  server.on("GET", "/movies/tt0113277", FakeReply::json(R"({"title": "Heat", "year": 1995, "ids": {"trakt": 5}})"));
  server.on("GET", "/movies/tt404", FakeReply::withStatus(404));
  auto model = std::make_shared<MovieDetailViewModel>(42, app);
  AnyWebShareSearchable wrapper(model, app);

  EXPECT_EQ(wrapper.getShowSummary("tt0903747").title, "Breaking Bad");
  EXPECT_EQ(wrapper.getMovieSummary("tt0113277").year, 1995);
  // The role's own operations do the same over the view model's coordinator.
  const WebShareSearchable& role = *model;
  EXPECT_EQ(role.getMovieSummary("tt0113277").title, "Heat");
  EXPECT_NE(server.requests("GET", "/movies/tt0113277")[0].queryValue("extended"), "full");  // not extended
  EXPECT_ANY_THROW(wrapper.getMovieSummary("tt404"));

  // Without a coordinator there is no service to ask: an error, not a crash.
  AnyWebShareSearchable orphan(model, nullptr);
  EXPECT_ANY_THROW(orphan.getShowSummary("tt0903747"));
  EXPECT_ANY_THROW(orphan.getSeasons(7));
}

}  // namespace
}  // namespace tavek::detail
