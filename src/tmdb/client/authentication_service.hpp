/*
 * Describes each TMDb authentication call as a small request type and sends them through a service
 * that returns the decoded replies. A request type fixes the path, the method and the body, so the
 * service methods only fill in values and pick out results. There are two ways to a session: take
 * a request token, send the user to the approval address and then create the session from that
 * token, or hand over a Credential and let the service run all the steps. The service keeps no
 * token or session between calls; callers hold them and pass them back in.
 */
#pragma once
// The authentication area: guest sessions, request tokens, the approval page address, user
// sessions (also from a user name and password) and the check of the API key.
#include <optional>
#include <string>

#include "tmdb/client/service_base.hpp"
#include "tmdb/models/auth.hpp"
#include "tmdb/models/models.hpp"

namespace tavek::tmdb {

struct CreateGuestSessionRequest : DecodableAPIRequest<GuestSession> {
  CreateGuestSessionRequest() : DecodableAPIRequest("/authentication/guest_session/new", "/authentication/guest_session/new") {}
};
struct CreateRequestTokenRequest : DecodableAPIRequest<Token> {
  CreateRequestTokenRequest() : DecodableAPIRequest("/authentication/token/new", "/authentication/token/new") {}
};

struct CreateSessionRequestBody {
  std::string requestToken;
  bool operator==(const CreateSessionRequestBody&) const = default;
  TAVEK_CODABLE(CreateSessionRequestBody, requestToken)
};
// The body alone carries the token; the path is the same for every request.
struct CreateSessionRequest : CodableAPIRequest<CreateSessionRequestBody, Session> {
  using Body = CreateSessionRequestBody;
  explicit CreateSessionRequest(const std::string& requestToken)
      : CodableAPIRequest("/authentication/session/new", "/authentication/session/new", {}, APIRequestMethod::post, {}, Body{requestToken}) {}
};

// All three fields are strings and the request fills them by position, so reordering them here
// without changing the constructor below would still compile and send values under the wrong
// names.
struct ValidateTokenWithLoginRequestBody {
  std::string username;
  std::string password;
  std::string requestToken;
  bool operator==(const ValidateTokenWithLoginRequestBody&) const = default;
  TAVEK_CODABLE(ValidateTokenWithLoginRequestBody, username, password, requestToken)
};
// The reply is again a Token, so it can go straight into createSession.
struct ValidateTokenWithLoginRequest : CodableAPIRequest<ValidateTokenWithLoginRequestBody, Token> {
  using Body = ValidateTokenWithLoginRequestBody;
  ValidateTokenWithLoginRequest(const std::string& username, const std::string& password, const std::string& requestToken)
      : CodableAPIRequest("/authentication/token/validate_with_login", "/authentication/token/validate_with_login", {}, APIRequestMethod::post, {},
                          Body{username, password, requestToken}) {}
};

struct DeleteSessionRequestBody {
  std::string sessionID;
  bool operator==(const DeleteSessionRequestBody&) const = default;
  // The second name is the one used in the coded text: the member sessionID travels as
  // "sessionId".
  TAVEK_CODABLE(DeleteSessionRequestBody, (sessionID, "sessionId"))
};
// The session to end is named in the body of the DELETE request, not in its path.
struct DeleteSessionRequest : CodableAPIRequest<DeleteSessionRequestBody, SuccessResult> {
  using Body = DeleteSessionRequestBody;
  explicit DeleteSessionRequest(const std::string& sessionID)
      : CodableAPIRequest("/authentication/session", "/authentication/session", {}, APIRequestMethod::delete_, {}, Body{sessionID}) {}
};

// Carries no key itself: what is checked is the key that the performing client was made with.
struct ValidateKeyRequest : DecodableAPIRequest<SuccessResult> {
  ValidateKeyRequest() : DecodableAPIRequest("/authentication", "/authentication") {}
};

// Addresses of TMDb's web page on which a user approves a request token.
class AuthenticateURLBuilding {
 public:
  virtual ~AuthenticateURLBuilding() = default;
  virtual std::string authenticateURL(const std::string& requestToken,
                                      const std::optional<std::string>& redirectURL) const = 0;
  virtual std::string authenticateURL(const std::string& requestToken) const = 0;
};

// Holds only the base address. With the base "base/web//?x=1" and the token "abc", the query and
// the trailing slashes are dropped and the result is "base/web/authenticate/abc".
class AuthenticateURLBuilder : public AuthenticateURLBuilding {
 public:
  explicit AuthenticateURLBuilder(std::string baseURL) : baseURL_(std::move(baseURL)) {}
  // base/authenticate/<token>, with "redirect_to" = the redirect address when one is given.
  std::string authenticateURL(const std::string& requestToken,
                              const std::optional<std::string>& redirectURL) const override;
  std::string authenticateURL(const std::string& requestToken) const override {
    // Absent and empty differ: nullopt adds no query, while a present but empty address still adds
    // "?redirect_to=".
    return authenticateURL(requestToken, std::nullopt);
  }
  // The base as it was given; the trimming happens on a copy in each authenticateURL call.
  const std::string& baseURL() const { return baseURL_; }

 private:
  std::string baseURL_;
};

class AuthenticationService {
 public:
  virtual ~AuthenticationService() = default;
  virtual GuestSession guestSession() = 0;
  virtual Token requestToken() = 0;
  // The default redirect applies to calls through this interface; the override below declares
  // none, so calls through the concrete class must pass both arguments.
  virtual std::string authenticateURL(const Token& token, const std::optional<std::string>& redirectURL = {}) const = 0;
  virtual Session createSession(const Token& requestToken) = 0;
  // Request token, validation with the user name and password, session: strictly in turn.
  virtual Session createSession(const Credential& credential) = 0;
  virtual bool deleteSession(const Session& session) = 0;
  // False on any failure; never throws.
  virtual bool validateKey() = 0;
};

// Joins the interface to the sending helper of TMDbServiceBase. The address builder must not be
// null, as authenticateURL uses it without a check.
class TMDbAuthenticationService : public AuthenticationService, public TMDbServiceBase {
 public:
  TMDbAuthenticationService(std::shared_ptr<APIClient> apiClient,
                            std::shared_ptr<const AuthenticateURLBuilding> authenticateURLBuilder)
      : TMDbServiceBase(std::move(apiClient)), authenticateURLBuilder_(std::move(authenticateURLBuilder)) {}

  GuestSession guestSession() override { return send(CreateGuestSessionRequest()); }
  Token requestToken() override { return send(CreateRequestTokenRequest()); }
  std::string authenticateURL(const Token& token, const std::optional<std::string>& redirectURL) const override {
    return authenticateURLBuilder_->authenticateURL(token.requestToken, redirectURL);
  }
  Session createSession(const Token& token) override { return send(CreateSessionRequest(token.requestToken)); }
  Session createSession(const Credential& credential) override {
    // Every sign-in starts from a fresh token. An exception in one step leaves the later ones
    // unsent.
    Token token = requestToken();
    Token validated = send(ValidateTokenWithLoginRequest(credential.username, credential.password, token.requestToken));
    // The session is made from the token in the validation's reply, not from the first one.
    return createSession(validated);
  }
  // A decoded reply without success gives false; an exception from send goes on to the caller.
  bool deleteSession(const Session& session) override { return send(DeleteSessionRequest(session.sessionID)).success; }
  bool validateKey() override {
    try {
      return apiClient()->perform(ValidateKeyRequest()).success;
    } catch (...) {
      // So false can also mean that no answer came, not only that the key was refused.
      return false;
    }
  }
  const std::shared_ptr<const AuthenticateURLBuilding>& authenticateURLBuilder() const { return authenticateURLBuilder_; }

 private:
  std::shared_ptr<const AuthenticateURLBuilding> authenticateURLBuilder_;
};

}  // namespace tavek::tmdb
