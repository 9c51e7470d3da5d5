// The debounced search, its cancellation, and choosing a hit.
#include <gtest/gtest.h>

#include "support.hpp"

namespace tavek::search {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleCapture;

// Types into the search view model and follows one search from the pause after a keystroke to the
// request, the results and the recording in the history. The 200 ms typing pause and the 2 s
// recording pause run on the simulated scheduler, while the reply arrives in real time; a test
// therefore advances the scheduler first and then waits for isLoading to drop. SetUp() gives the
// fake server a film, a series and a person before it makes the model with Czech as its language.
class SearchTest : public testing::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    server.on("GET", "/3/search/multi",
              test::FakeReply::json(testing::multiPage(testing::movieHit(1, "Matrix CZ", "The Matrix") + "," +
                                                       testing::seriesHit(1, "Matrix seriál", "Matrix Series") +
                                                       "," + testing::personHit(2, "Keanu", "Acting"))));
    makeModel("cs");
  }
};

TEST_F(SearchTest, TypingWithinThePauseMakesOneRequestForTheWholeTrimmedText) {
  model->searchTextChanged("a");
  // Loading shows from the first keystroke, before any request is made, which is why its end can
  // serve as the sign that the search is over.
  EXPECT_TRUE(model->isLoading);
  scheduler->advance(150ms);
  model->searchTextChanged("ab");
  // Each change starts the 200 ms anew: 150 and 199 ms both fall short, so "a" and "ab" are never
  // sent although 349 ms have passed since the first keystroke.
  scheduler->advance(199ms);
  model->searchTextChanged(" abc ");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.queryValue("query"), "abc");
  EXPECT_EQ(request.queryValue("language"), "cs");
  // The tab leaves these two parameters out, while SearchService sends both.
  EXPECT_FALSE(request.queryValue("page"));
  EXPECT_FALSE(request.queryValue("include_adult"));
  EXPECT_EQ(model->searchText, " abc ") << "the field keeps its spaces";
  ASSERT_EQ(model->searchResults.size(), 3u);
  EXPECT_EQ(model->searchResults[0].title, "The Matrix");
  EXPECT_EQ(model->searchResults[1].title, "Matrix seriál");
  EXPECT_EQ(model->content(), SearchViewModel::Content::results);
}

TEST_F(SearchTest, BlankTextClearsWithoutARequest) {
  model->searchTextChanged("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  // Blank text takes effect at once, without the pause: the old results go and no search is left
  // waiting. The request counted below is the one for "matrix".
  model->searchTextChanged(" \n\t ");
  EXPECT_FALSE(model->isLoading);
  EXPECT_TRUE(model->searchResults.empty());
  EXPECT_EQ(model->content(), SearchViewModel::Content::noResults) << "the raw text is not empty";
  scheduler->advance(5s);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(model->isRecordingPending());
}

TEST_F(SearchTest, AFailedSearchIsPrintedAndLeavesNoResults) {
  // A successful search comes first, so that there are results for the failed one to clear.
  model->searchTextChanged("matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  server.on("GET", "/3/search/multi", test::FakeReply::withStatus(401));
  ConsoleCapture console;
  model->searchTextChanged("matrixx");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  EXPECT_TRUE(model->searchResults.empty());
  auto lines = console.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Search failed: ", 0), 0u) << lines.back();
  // A failure is not an empty result: the tab says what failed until the next search starts.
  EXPECT_EQ(model->content(), SearchViewModel::Content::failed);
  // Has to stop the test when there is no error text, as the next check dereferences it.
  ASSERT_TRUE(model->searchError);
  // The console names the service and the reply's facts besides what the tab says.
  EXPECT_EQ(lines.back().rfind("Search failed: tmdb: " + *model->searchError + " (status 401, ", 0), 0u) << lines.back();
  model->searchTextChanged("  ");
  EXPECT_FALSE(model->searchError);
  EXPECT_EQ(model->content(), SearchViewModel::Content::noResults) << "blank text still searches nothing";
}

TEST_F(SearchTest, LeavingCancelsTheSearchAndComingBackStartsItAgain) {
  model->searchTextChanged("matrix");
  // Leaves before the 200 ms are over, so the request is never made. isLoading stays true because
  // the search was put off, not finished; appear() starts it again with a pause of its own.
  model->disappear();
  scheduler->advance(1s);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(model->isLoading);
  model->appear();
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(model->searchResults.size(), 3u);
}

TEST_F(SearchTest, ALanguageChangeSearchesTheTextAgainAndRecordsNothing) {
  model->languageChanged("sk");
  scheduler->advance(1s);
  EXPECT_EQ(server.requestCount(), 0u) << "an empty field searches nothing";
  // Set directly and not through searchTextChanged(), so the one search that follows is the
  // language change's doing.
  model->searchText = "matrix";
  model->languageChanged("en");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].queryValue("language"), "en");
  // Longer than the 2 s after which a typed query would be recorded, so an empty history means
  // that no recording was waiting.
  scheduler->advance(3s);
  EXPECT_TRUE(model->searchHistory.empty());
}

TEST_F(SearchTest, SelectingAHitRecordsTheTrimmedQueryAtOnceAndOpensTheMatchingCover) {
  model->searchTextChanged("Matrix ");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  // Index 1 is the series, so the show's cover opens and the other two stay unset. The query is
  // recorded from the text in the field, less its trailing blank.
  model->select(model->searchResults[1]);
  ASSERT_EQ(model->searchHistory.size(), 1u);
  EXPECT_EQ(model->searchHistory[0].query, "Matrix");
  EXPECT_FALSE(model->isRecordingPending()) << "the waiting recording is dropped";
  EXPECT_TRUE(model->selectedTVShow);
  EXPECT_FALSE(model->selectedMovie);
  EXPECT_FALSE(model->selectedPerson);
  // Runs past the 2 s pause to see that the dropped recording does not come back as a second
  // entry.
  scheduler->advance(3s);
  EXPECT_EQ(model->searchHistory.size(), 1u);
}

TEST_F(SearchTest, TypedQueriesAreRecordedAfterTheirPauseOnlyWhenTheyFoundSomething) {
  model->searchTextChanged("mat");
  scheduler->advance(1000ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  model->searchTextChanged("matrix");  // within 2 s: "mat" is never recorded
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  // The recording pause counts from the keystroke, not from the reply: 200 and 1800 ms make the 2
  // s for "matrix". "mat" had only one second before it was replaced.
  scheduler->advance(1800ms);
  ASSERT_EQ(model->searchHistory.size(), 1u);
  EXPECT_EQ(model->searchHistory[0].query, "matrix");

  // From here on the server answers with an empty page, a successful search without hits.
  server.on("GET", "/3/search/multi", test::FakeReply::json(testing::multiPage("")));
  model->searchTextChanged("zzz");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  scheduler->advance(2s);
  EXPECT_EQ(model->searchHistory.size(), 1u) << "a query that found nothing is not recorded";
}

TEST_F(SearchTest, ChoosingAHistoryEntryMakesOneRequest) {
  model->addToHistory("Matrix");
  // Choosing an entry both fills the field and starts a search; the two together must lead to one
  // request, not to one each.
  model->selectHistoryItem(model->searchHistory[0]);
  EXPECT_EQ(model->searchText, "Matrix");
  scheduler->advance(200ms);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading; }));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace tavek::search
