/*
 * Checks how the actor screen's model loads a person with their film and series credits, and what
 * it derives from them. The loading tests serve three JSON replies from the fixture's loopback
 * server, start a load and drain the main queue until the loading flag falls, then read the
 * model's public fields. The last test makes no request: it places a person in the model directly
 * and fixes the clock, so that ages can be worked out by hand.
 */
#include "detail/actor_detail_view_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "detail_fixture.hpp"
#include "support/fake_clock.hpp"

namespace tavek::detail::testing {
namespace {

using nlohmann::json;
using test::FakeReply;

json movie(std::int64_t id, const std::string& title, std::optional<std::string> date = std::nullopt) {
  json m{{"id", id}, {"title", title}};
  // Without a date the key is left out altogether, which is how the tests make an undated title.
  if (date) m["release_date"] = *date;
  return m;
}
json series(std::int64_t id, const std::string& name, std::optional<std::string> date = std::nullopt) {
  json s{{"id", id}, {"name", name}};
  if (date) s["first_air_date"] = *date;
  return s;
}
template <class Item>
std::vector<std::int64_t> ids(const std::vector<Item>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

class ActorDetailViewModelTest : public DetailTest {
 protected:
  void servePerson(const json& movieCredits, const json& tvCredits) {
    // The paths carry the same id 5 that model() passes to the view model. Registering a path
    // again replaces its reply, which the test of failed credits depends on.
    server.on("GET", "/3/person/5",
              FakeReply::json(json{{"id", 5}, {"name", "Al Pacino"}, {"birthday", "1940-04-25"}}.dump()));
    server.on("GET", "/3/person/5/movie_credits", FakeReply::json(movieCredits.dump()));
    server.on("GET", "/3/person/5/tv_credits", FakeReply::json(tvCredits.dump()));
  }
  std::shared_ptr<ActorDetailViewModel> model() { return std::make_shared<ActorDetailViewModel>(5, app); }
  void load(ActorDetailViewModel& m) {
    m.loadActorDetails();
    ASSERT_TRUE(drainUntil([&] { return !m.isLoading; }));
  }
};

TEST_F(ActorDetailViewModelTest, ListsAreSortedNewestFirstAndCrewHoldsEachTitleOnce) {
  const json movieCredits = {
      {"id", 5},
      // 7 earlier, 3 undated, 9 later, 12 undated; 9 twice (two parts in one film).
      {"cast", {movie(7, "Seven", "1990-01-01"), movie(3, "Three"), movie(9, "Nine", "2001-06-01"), movie(12, "Twelve"),
                movie(9, "Nine", "2001-06-01")}},
      // Director and writer of the same film: the first entry stays.
      {"crew", {movie(20, "As director", "1980-01-01"), movie(20, "As writer", "1980-01-01"), movie(21, "Other")}}};
  const json tvCredits = {{"id", 5},
                          {"cast", {series(1, "Old", "1970-01-01"), series(2, "New", "2020-01-01")}},
                          {"crew", {series(4, "Crew"), series(4, "Crew again"), series(6, "Six")}}};
  servePerson(movieCredits, tvCredits);
  auto m = model();
  m->loadActorDetails();
  m->loadActorDetails();  // a load runs: nothing more is asked
  ASSERT_TRUE(drainUntil([&] { return !m->isLoading; }));

  // One load takes three requests: the person, the film credits and the series credits. A second
  // load running beside it would have made six.
  EXPECT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(server.requests("GET", "/3/person/5/tv_credits")[0].queryValue("language"), "cs");
  ASSERT_TRUE(m->person);
  EXPECT_FALSE(m->errorMessage);
  // Dated titles come first, newest first: 9 (2001), then 7 (1990). The undated ones follow by
  // falling id, 12 before 3, although they were served the other way round. Acting credits keep
  // both entries for 9; only crew lists drop repeats.
  EXPECT_EQ(ids(m->movieActingCredits), (std::vector<std::int64_t>{9, 9, 7, 12, 3}));
  EXPECT_EQ(ids(m->movieCrewCredits), (std::vector<std::int64_t>{20, 21}));
  EXPECT_EQ(m->movieCrewCredits[0].title, "As director");
  EXPECT_EQ(ids(m->tvActingCredits), (std::vector<std::int64_t>{2, 1}));
  // Neither series has a date, so the higher id leads: 6, then 4.
  EXPECT_EQ(ids(m->tvCrewCredits), (std::vector<std::int64_t>{6, 4}));
  EXPECT_EQ(m->tvCrewCredits[1].name, "Crew");
}

TEST_F(ActorDetailViewModelTest, FailedSeriesCreditsKeepThePersonAndTheEarlierLists) {
  const json movieCredits = {{"id", 5}, {"cast", {movie(1, "One")}}, {"crew", json::array()}};
  const json tvCredits = {{"id", 5}, {"cast", {series(2, "Two")}}, {"crew", json::array()}};
  servePerson(movieCredits, tvCredits);
  auto m = model();
  load(*m);
  ASSERT_EQ(m->movieActingCredits.size(), 1u);

  // This reply succeeds and would put film 8 in the list. Film 1 must stay all the same, because
  // the credits are taken over only when both requests have succeeded.
  server.on("GET", "/3/person/5/movie_credits",
            FakeReply::json(json{{"id", 5}, {"cast", {movie(8, "Eight")}}, {"crew", json::array()}}.dump()));
  server.on("GET", "/3/person/5/tv_credits", FakeReply::withStatus(404));
  // Cleared so that a person found after the second load can only have come from that load.
  m->person.reset();
  load(*m);
  EXPECT_TRUE(m->person);
  EXPECT_EQ(ids(m->movieActingCredits), std::vector<std::int64_t>{1});
  EXPECT_EQ(ids(m->tvActingCredits), std::vector<std::int64_t>{2});
  EXPECT_EQ(m->errorMessage, "Failed to load actor details: Not found");
}

TEST_F(ActorDetailViewModelTest, FactsAndAge) {
  using namespace std::chrono;
  auto clock = std::make_shared<test::FakeClock>();
  clock->setNow(sys_days{year(2024) / 6 / 15} + hours(12));
  // The age depends on the local date, so the birthdays below are built from the same local date
  // as the clock gives, not from a fixed 15 June. The cases then hold in whatever time zone the
  // test runs.
  const auto today = localDate(clock->now());
  ActorDetailViewModel m(5, app, clock);

  // No person has been set yet, so these are the texts for missing data. The loop below shows that
  // an empty string counts as data and is returned as it is.
  EXPECT_EQ(m.birthYear(), "N/A");
  EXPECT_EQ(m.placeOfBirth(), "N/A");
  EXPECT_EQ(m.knownForDepartment(), "Acting");
  EXPECT_FALSE(m.age());
  EXPECT_EQ(m.biography(), platform::localized("biography_not_available"));

  struct Case {
    const char* name;
    platform::CivilDate birthday;
    std::optional<platform::CivilDate> deathday;
    int age;
  };
  const auto yearsAgo = [&](int years, int dayOffset) {
    // The day offset is added to a day count, so it carries over month ends. With today at
    // 2024-06-15, yearsAgo(40, 1) is 1984-06-16: the 40th birthday is still a day away and the age
    // is 39.
    return platform::CivilDate{sys_days{year(int(today.year()) - years) / today.month() / today.day()} + days(dayOffset)};
  };
  const std::vector<Case> cases = {
      {"birthday tomorrow", yearsAgo(40, 1), std::nullopt, 39},
      {"birthday today", yearsAgo(40, 0), std::nullopt, 40},
      {"died before the birthday", year(1950) / 5 / 10, year(2000) / 5 / 9, 49},
      {"died on the birthday", year(1950) / 5 / 10, year(2000) / 5 / 10, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tmdb::Person person;
    person.birthday = c.birthday;
    // With a date of death the age stops there and today no longer matters: born 1950-05-10 and
    // died 2000-05-09 gives 49, one day later gives 50.
    person.deathday = c.deathday;
    person.placeOfBirth = "";
    person.biography = "";
    m.person = person;
    EXPECT_EQ(m.age(), c.age);
    EXPECT_EQ(m.placeOfBirth(), "");  // an empty text is not replaced
    EXPECT_EQ(m.biography(), "");
  }
  // The person of the last case is still set, so this depends on the order of the table.
  EXPECT_EQ(m.birthYear(), "1950");
}

}  // namespace
}  // namespace tavek::detail::testing
