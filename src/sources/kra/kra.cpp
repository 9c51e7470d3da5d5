#include "sources/kra/kra.hpp"

#include "streams/playable_link.hpp"

namespace tavek::kra {

namespace {

template <class T>
T decodeBody(const std::string& body) {
  try {
    return platform::decodeText<T>(body);
  } catch (const platform::DecodingError& error) {
    throw KraError::decoding(error);
  }
}

[[noreturn]] void refuse(int status, const std::optional<std::string>& msg) {
  if (msg) throw KraError::serviceMessage(*msg);
  throw KraError::refusedStatus(status);
}

// A refused status is an error whatever the body says; a "msg" in it is the reason.
template <class T>
T acceptedReply(int status, const std::string& body) {
  if (status < 200 || status > 299) {
    std::optional<std::string> msg;
    try {
      auto json = platform::parseJson(body);
      if (json.is_object()) {
        auto it = json.find("msg");
        if (it != json.end() && it->is_string()) msg = it->template get<std::string>();
      }
    } catch (const platform::DecodingError&) {
    }
    refuse(status, msg);
  }
  return decodeBody<T>(body);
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
  auto [status, body] = provider_->request(KraRequest(KraRequest::Login{username, password}));
  const bool refused = status < 200 || status > 299;
  std::optional<KraLoginModel> reply;
  try {
    reply = decodeBody<KraLoginModel>(body);
  } catch (const KraError&) {
    // A refusal whose body is no reply of the interface (an error page) is told by its status.
    if (refused) throw KraError::refusedStatus(status);
    throw;
  }
  // A session wins whatever the status says.
  if (reply->sessionId) return *reply->sessionId;
  if (reply->msg) throw KraError::serviceMessage(*reply->msg);
  if (refused) throw KraError::refusedStatus(status);
  throw KraError::noSession();
}

KraUserInfoModel KraService::userInfo(const std::string& sessionId) {
  auto [status, body] = provider_->request(KraRequest(KraRequest::UserInfo{sessionId}));
  return acceptedReply<KraUserInfoModel>(status, body);
}

KraFilePathModel KraService::downloadFile(const std::string& sessionId, const std::string& fileIdent) {
  auto [status, body] = provider_->request(KraRequest(KraRequest::DownloadFile{sessionId, fileIdent}));
  return acceptedReply<KraFilePathModel>(status, body);
}

KraFilesModel KraService::listFiles(const std::string& sessionId, const std::optional<std::string>& folderIdent) {
  auto [status, body] = provider_->request(KraRequest(KraRequest::ListFiles{sessionId, folderIdent}));
  auto reply = decodeBody<KraFilesModel>(body);
  if (status == 401) {
    if (onLoginNeeded_) onLoginNeeded_();
    throw KraError::message("Unauthorized, auto relogin, try again!");
  }
  if (status != 200) refuse(status, reply.msg);
  return reply;
}

bool KraService::logout(const std::string& sessionId) {
  provider_->request(KraRequest(KraRequest::Logout{sessionId}));
  return true;
}

std::function<bool()> KraService::logoutPublisher(const std::string& sessionId) {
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
