/*
 * Replies of the Kra API become records here, or KraErrors that name the reply they came from.
 * Each KraService call hands a KraRequest to the Provider. userInfo and downloadFile check the
 * status before they decode, through acceptedReply, while login and listFiles decode first because
 * they weigh the body together with the status. The session identifier that login returns is not
 * kept here: the caller passes it to the later calls.
 */
#include "sources/kra/kra.hpp"

#include "streams/playable_link.hpp"

namespace tavek::kra {

namespace {

// A failure made of a reply says whose reply it was and what it was.
KraError told(KraError error, const platform::HttpResponse& reply) {
  return std::move(error.from("kra", platform::console::Reply(reply)));
}

template <class T>
T decodeBody(const platform::HttpResponse& reply) {
  // Decoding failures leave as KraError, the type login catches to tell an error page by its
  // status.
  try {
    return platform::decodeText<T>(reply.body);
  } catch (const platform::DecodingError& error) {
    throw told(KraError::decoding(error), reply);
  }
}

[[noreturn]] void refuse(const platform::HttpResponse& reply, const std::optional<std::string>& msg) {
  if (msg) throw told(KraError::serviceMessage(*msg), reply);
  throw told(KraError::refusedStatus(reply.status), reply);
}

// A refused status is an error whatever the body says; a "msg" in it is the reason.
template <class T>
T acceptedReply(const platform::HttpResponse& reply) {
  if (reply.status < 200 || reply.status > 299) {
    std::optional<std::string> msg;
    // Only a JSON object with a string "msg" gives a reason. A body that is not JSON raises no
    // error of its own, and refuse then tells the status.
    try {
      auto json = platform::parseJson(reply.body);
      if (json.is_object()) {
        auto it = json.find("msg");
        if (it != json.end() && it->is_string()) msg = it->template get<std::string>();
      }
    } catch (const platform::DecodingError&) {
    }
    refuse(reply, msg);
  }
  return decodeBody<T>(reply);
}

}  // namespace

std::optional<std::string> KraUserInfoData::daysLeftText() const {
  if (!daysLeft) return std::nullopt;
  return std::to_string(*daysLeft);
}

std::optional<platform::Url> KraFilePathModel::linkURL() const {
  if (!data) return std::nullopt;
  return streams::playableLink(data->link);
}

KraService::KraService(std::shared_ptr<Provider> provider, std::function<void()> onLoginNeeded)
    : provider_(std::move(provider)), onLoginNeeded_(std::move(onLoginNeeded)) {}

std::string KraService::login(const std::string& username, const std::string& password) {
  const auto response = provider_->exchange(KraRequest(KraRequest::Login{username, password}));
  const bool refused = response.status < 200 || response.status > 299;
  std::optional<KraLoginModel> reply;
  try {
    reply = decodeBody<KraLoginModel>(response);
  } catch (const KraError&) {
    // A refusal whose body is no reply of the interface (an error page) is told by its status.
    if (refused) throw told(KraError::refusedStatus(response.status), response);
    throw;
  }
  // A session wins whatever the status says.
  if (reply->sessionId) return *reply->sessionId;
  // Without a session the service's msg comes first, then a bad status, then noSession: a 403 with
  // a msg tells the msg, a 200 with neither ends as noSession.
  if (reply->msg) throw told(KraError::serviceMessage(*reply->msg), response);
  if (refused) throw told(KraError::refusedStatus(response.status), response);
  throw told(KraError::noSession(), response);
}

KraUserInfoModel KraService::userInfo(const std::string& sessionId) {
  return acceptedReply<KraUserInfoModel>(provider_->exchange(KraRequest(KraRequest::UserInfo{sessionId})));
}

KraFilePathModel KraService::downloadFile(const std::string& sessionId, const std::string& fileIdent) {
  return acceptedReply<KraFilePathModel>(
      provider_->exchange(KraRequest(KraRequest::DownloadFile{sessionId, fileIdent})));
}

KraFilesModel KraService::listFiles(const std::string& sessionId, const std::optional<std::string>& folderIdent) {
  const auto response = provider_->exchange(KraRequest(KraRequest::ListFiles{sessionId, folderIdent}));
  auto reply = decodeBody<KraFilesModel>(response);
  if (response.status == 401) {
    // The hook does not rescue this call: the listing is not sent again, and the error is thrown
    // once the hook returns.
    if (onLoginNeeded_) onLoginNeeded_();
    throw told(KraError::message("Unauthorized, auto relogin, try again!"), response);
  }
  // This is stricter than acceptedReply: a 201 is refused here but would pass there.
  if (response.status != 200) refuse(response, reply.msg);
  return reply;
}

bool KraService::logout(const std::string& sessionId) {
  provider_->request(KraRequest(KraRequest::Logout{sessionId}));
  return true;
}

std::function<bool()> KraService::logoutPublisher(const std::string& sessionId) {
  // The request is built now, so a missing configuration throws here and not when the function is
  // called. The function holds its own session and request, so it may outlive this service.
  auto request = provider_->makeRequest(KraRequest(KraRequest::Logout{sessionId}));
  auto session = provider_->session();
  return [session, request] {
    session->send(request);
    return true;
  };
}

Kra::Kra(std::shared_ptr<KraServiceProtocol> service)
    : service_(service ? std::move(service)
                       : std::make_shared<KraService>(KraProviderFactory::shared().kraProvider())) {}

}  // namespace tavek::kra
