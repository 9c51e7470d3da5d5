/*
 * Each service method builds one request object from its arguments and the session's ID and passes
 * it to send, which comes from TMDbServiceBase. Reads return the reply record as it is; changes go
 * through mark, which turns a reply without success into an exception. List reads share one
 * request template, while changes are POST requests whose body flag decides between adding and
 * removing. Every request carries session_id as a query item, so TMDbAPIClient refuses it with
 * NeedsHttps when the base address is not https.
 */
#pragma once
// A signed-in user's account: details, favourites and watch lists, and marking titles.
#include <cstdint>
#include <optional>
#include <string>

#include "tmdb/client/movie_service.hpp"

namespace tavek::tmdb {

// A type of its own, so that a WatchlistSort cannot be passed where favourites are read, although
// both hold the same flag. A default-constructed value means ascending; createdAt(true) describes
// itself as "created_at.desc".
struct FavouriteSort {
  bool descending = false;  // the one order: created_at
  static FavouriteSort createdAt(bool descending) { return {descending}; }
  std::string description() const { return descending ? "created_at.desc" : "created_at.asc"; }
  bool operator==(const FavouriteSort&) const = default;
};
// Same texts as FavouriteSort but no shared code: a change to the spelling of the order has to be
// made in both.
struct WatchlistSort {
  bool descending = false;
  static WatchlistSort createdAt(bool descending) { return {descending}; }
  std::string description() const { return descending ? "created_at.desc" : "created_at.asc"; }
  bool operator==(const WatchlistSort&) const = default;
};

// Account 42 gives "/account/42". The number needs no escaping, because digits and a minus sign
// pass the client's path check.
inline std::string accountBase(std::int64_t accountID) { return "/account/" + std::to_string(accountID); }

// Path and endpoint are the same text because no account number goes into the path; the session
// alone tells whose details are meant.
struct AccountRequest : DecodableAPIRequest<AccountDetails> {
  explicit AccountRequest(const std::string& sessionID)
      : DecodableAPIRequest("/account", "/account", QueryItems().add("session_id", sessionID)) {}
};

// Sort fixes which order type a list accepts and Item what its pages hold, so a derived request
// adds only its two path texts.
template <class Sort, class Item>
struct AccountListRequest : DecodableAPIRequest<PageableListResult<Item>> {
  // The path holds the real account number, the endpoint the same route with {} in its place,
  // which keeps the number out of the route text used for the trace. The base is written with its
  // full template arguments because it depends on Item, and its short name would not be found
  // here.
  AccountListRequest(std::string path, platform::console::Endpoint endpoint, const std::optional<Sort>& sortedBy, const OptionalPage& page,
                     const std::string& sessionID)
      : DecodableAPIRequest<PageableListResult<Item>>(
            std::move(path), endpoint, QueryItems().add("sort_by", sortedBy).add("page", page).add("session_id", sessionID)) {}
};
// For account 42 the path is "/account/42/favorite/movies". The path and its endpoint text are
// separate literals and must be changed together; the American spelling is TMDb's own.
struct FavouriteMoviesRequest : AccountListRequest<FavouriteSort, MovieListItem> {
  FavouriteMoviesRequest(const std::optional<FavouriteSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
                         const std::string& sessionID)
      : AccountListRequest(accountBase(accountID) + "/favorite/movies", "/account/{}/favorite/movies", sortedBy, page, sessionID) {}
};
// The route says "tv" where the types say TVSeries, and the item type must match the route, since
// the reply is decoded as a page of it.
struct FavouriteTVSeriesRequest : AccountListRequest<FavouriteSort, TVSeriesListItem> {
  FavouriteTVSeriesRequest(const std::optional<FavouriteSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
                           const std::string& sessionID)
      : AccountListRequest(accountBase(accountID) + "/favorite/tv", "/account/{}/favorite/tv", sortedBy, page, sessionID) {}
};
// Here the list name comes before the kind of title, as "/watchlist/movies", and the order is a
// WatchlistSort.
struct MovieWatchlistRequest : AccountListRequest<WatchlistSort, MovieListItem> {
  MovieWatchlistRequest(const std::optional<WatchlistSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
                        const std::string& sessionID)
      : AccountListRequest(accountBase(accountID) + "/watchlist/movies", "/account/{}/watchlist/movies", sortedBy, page, sessionID) {}
};
struct TVSeriesWatchlistRequest : AccountListRequest<WatchlistSort, TVSeriesListItem> {
  TVSeriesWatchlistRequest(const std::optional<WatchlistSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
                           const std::string& sessionID)
      : AccountListRequest(accountBase(accountID) + "/watchlist/tv", "/account/{}/watchlist/tv", sortedBy, page, sessionID) {}
};

// AddFavouriteRequest fills this record by position, so the order of the members is part of its
// contract.
struct AddFavouriteRequestBody {
  ShowType showType = ShowType::movie;
  std::int64_t showID = 0;
  bool isFavourite = false;
  bool operator==(const AddFavouriteRequestBody&) const = default;
  // The coding names are given as text, so renaming a member does not change them.
  TAVEK_CODABLE(AddFavouriteRequestBody, (showType, "mediaType"), (showID, "mediaId"), (isFavourite, "favorite"))
};
// One request type serves both directions: movie 550 with isFavourite false and account 42 is
// posted to "/account/42/favorite" as an unmarking.
struct AddFavouriteRequest : CodableAPIRequest<AddFavouriteRequestBody, SuccessResult> {
  using Body = AddFavouriteRequestBody;
  // The title's number and the account's are both 64-bit integers, so swapping them still compiles
  // and would address another account. The title travels in the body, the account in the path.
  AddFavouriteRequest(ShowType showType, std::int64_t showID, bool isFavourite, std::int64_t accountID,
                      const std::string& sessionID)
      : CodableAPIRequest(accountBase(accountID) + "/favorite", "/account/{}/favorite", QueryItems().add("session_id", sessionID),
                          APIRequestMethod::post, {}, Body{showType, showID, isFavourite}) {}
};

// Parallel to the favourite body but with its own flag name, "watchlist", which is why the two are
// not one type.
struct AddToWatchlistRequestBody {
  ShowType showType = ShowType::movie;
  std::int64_t showID = 0;
  bool isInWatchlist = false;
  bool operator==(const AddToWatchlistRequestBody&) const = default;
  TAVEK_CODABLE(AddToWatchlistRequestBody, (showType, "mediaType"), (showID, "mediaId"), (isInWatchlist, "watchlist"))
};
// Despite its name it also removes: isInWatchlist false goes to the same "/watchlist" path by the
// same method.
struct AddToWatchlistRequest : CodableAPIRequest<AddToWatchlistRequestBody, SuccessResult> {
  using Body = AddToWatchlistRequestBody;
  AddToWatchlistRequest(ShowType showType, std::int64_t showID, bool isInWatchlist, std::int64_t accountID,
                        const std::string& sessionID)
      : CodableAPIRequest(accountBase(accountID) + "/watchlist", "/account/{}/watchlist", QueryItems().add("session_id", sessionID),
                          APIRequestMethod::post, {}, Body{showType, showID, isInWatchlist}) {}
};

// Callers can work against this interface without knowing how requests are sent. Every method
// takes the session anew, so an implementation need not remember who is signed in.
class AccountService {
 public:
  virtual ~AccountService() = default;
  virtual AccountDetails details(const Session& session) = 0;
  // The account number is passed beside the session, and nothing here checks that the two belong
  // together.
  virtual PageableListResult<MovieListItem> favouriteMovies(const std::optional<FavouriteSort>& sortedBy,
                                                                              const OptionalPage& page,
                                                                              std::int64_t accountID,
                                                                              const Session& session) = 0;
  virtual PageableListResult<TVSeriesListItem> favouriteTVSeries(
      const std::optional<FavouriteSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
      const Session& session) = 0;
  // Marking and unmarking: a reply whose "success" is false is an error (TMDbError::unknown).
  virtual void addFavouriteMovie(std::int64_t movie, std::int64_t accountID, const Session& session) = 0;
  virtual void removeFavouriteMovie(std::int64_t movie, std::int64_t accountID, const Session& session) = 0;
  virtual void addFavouriteTVSeries(std::int64_t tvSeries, std::int64_t accountID, const Session& session) = 0;
  virtual void removeFavouriteTVSeries(std::int64_t tvSeries, std::int64_t accountID, const Session& session) = 0;
  virtual PageableListResult<MovieListItem> movieWatchlist(const std::optional<WatchlistSort>& sortedBy,
                                                                             const OptionalPage& page,
                                                                             std::int64_t accountID,
                                                                             const Session& session) = 0;
  virtual PageableListResult<TVSeriesListItem> tvSeriesWatchlist(
      const std::optional<WatchlistSort>& sortedBy, const OptionalPage& page, std::int64_t accountID,
      const Session& session) = 0;
  // The success rule for favourites holds for these changes too: returning normally means the
  // reply reported success.
  virtual void addMovieToWatchlist(std::int64_t movie, std::int64_t accountID, const Session& session) = 0;
  virtual void removeMovieFromWatchlist(std::int64_t movie, std::int64_t accountID, const Session& session) = 0;
  virtual void addTVSeriesToWatchlist(std::int64_t tvSeries, std::int64_t accountID, const Session& session) = 0;
  virtual void removeTVSeriesFromWatchlist(std::int64_t tvSeries, std::int64_t accountID, const Session& session) = 0;
};

// Adds no fields to what TMDbServiceBase holds and takes over its constructors, so it is created
// with the same arguments as that base.
class TMDbAccountService : public AccountService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  // Of the session only its ID is used, here and in the methods below.
  AccountDetails details(const Session& session) override { return send(AccountRequest(session.sessionID)); }
  PageableListResult<MovieListItem> favouriteMovies(const std::optional<FavouriteSort>& sortedBy,
                                                                      const OptionalPage& page, std::int64_t accountID,
                                                                      const Session& session) override {
    return send(FavouriteMoviesRequest(sortedBy, page, accountID, session.sessionID));
  }
  PageableListResult<TVSeriesListItem> favouriteTVSeries(const std::optional<FavouriteSort>& sortedBy,
                                                                           const OptionalPage& page,
                                                                           std::int64_t accountID,
                                                                           const Session& session) override {
    return send(FavouriteTVSeriesRequest(sortedBy, page, accountID, session.sessionID));
  }
  void addFavouriteMovie(std::int64_t movie, std::int64_t accountID, const Session& session) override {
    // The literal true is what makes this an addition; the removal below differs in that argument
    // alone.
    mark(AddFavouriteRequest(ShowType::movie, movie, true, accountID, session.sessionID));
  }
  void removeFavouriteMovie(std::int64_t movie, std::int64_t accountID, const Session& session) override {
    mark(AddFavouriteRequest(ShowType::movie, movie, false, accountID, session.sessionID));
  }
  void addFavouriteTVSeries(std::int64_t tvSeries, std::int64_t accountID, const Session& session) override {
    // ShowType tells TMDb which kind of title the number belongs to, since the path is the same
    // for movies and series.
    mark(AddFavouriteRequest(ShowType::tvSeries, tvSeries, true, accountID, session.sessionID));
  }
  void removeFavouriteTVSeries(std::int64_t tvSeries, std::int64_t accountID, const Session& session) override {
    mark(AddFavouriteRequest(ShowType::tvSeries, tvSeries, false, accountID, session.sessionID));
  }
  PageableListResult<MovieListItem> movieWatchlist(const std::optional<WatchlistSort>& sortedBy,
                                                                     const OptionalPage& page, std::int64_t accountID,
                                                                     const Session& session) override {
    return send(MovieWatchlistRequest(sortedBy, page, accountID, session.sessionID));
  }
  PageableListResult<TVSeriesListItem> tvSeriesWatchlist(const std::optional<WatchlistSort>& sortedBy,
                                                                           const OptionalPage& page,
                                                                           std::int64_t accountID,
                                                                           const Session& session) override {
    return send(TVSeriesWatchlistRequest(sortedBy, page, accountID, session.sessionID));
  }
  void addMovieToWatchlist(std::int64_t movie, std::int64_t accountID, const Session& session) override {
    mark(AddToWatchlistRequest(ShowType::movie, movie, true, accountID, session.sessionID));
  }
  void removeMovieFromWatchlist(std::int64_t movie, std::int64_t accountID, const Session& session) override {
    // A removal is an ordinary POST with the flag false, not an HTTP delete.
    mark(AddToWatchlistRequest(ShowType::movie, movie, false, accountID, session.sessionID));
  }
  void addTVSeriesToWatchlist(std::int64_t tvSeries, std::int64_t accountID, const Session& session) override {
    mark(AddToWatchlistRequest(ShowType::tvSeries, tvSeries, true, accountID, session.sessionID));
  }
  void removeTVSeriesFromWatchlist(std::int64_t tvSeries, std::int64_t accountID, const Session& session) override {
    mark(AddToWatchlistRequest(ShowType::tvSeries, tvSeries, false, accountID, session.sessionID));
  }

 private:
  // TMDb answers a change it did not make with "success": false; that is not a success.
  template <class Request>
  void mark(const Request& request) {
    // The client's status check lets any 2xx reply through, so a refusal reported inside such a
    // reply would go unnoticed without this test. Errors thrown by send itself pass through
    // unchanged. Both change requests fit this template because each is answered with a
    // SuccessResult.
    if (!send(request).success) throw TMDbError::unknown();
  }
};

}  // namespace tavek::tmdb
