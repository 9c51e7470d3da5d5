#pragma once
// The Kra API's reply records, its request service (with an optional hook for signing in again
// when a listing is refused as unauthorised) and the facade the log-in service uses. Every call
// blocks its (background) thread and returns or throws KraError / platform::HttpError.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding.hpp"
#include "platform/url.hpp"
#include "sources/kra/kra_request.hpp"

namespace tavek::kra {

struct KraLoginModel {
  std::optional<std::string> msg;
  std::optional<std::string> sessionId;
  std::int64_t response = 0;
  bool operator==(const KraLoginModel&) const = default;
  TAVEK_CODABLE(KraLoginModel, msg, (sessionId, "session_id"), (response, "success"))
};

struct KraUserInfoData {
  std::optional<std::int64_t> daysLeft;
  std::int64_t objectQuota = 0;
  std::int64_t bytesQuota = 0;
  bool mailing = false;
  std::string username;
  std::int64_t objects = 0;
  std::int64_t bytes = 0;
  std::string email;
  std::string subscribedUntil;

  // `daysLeft` in decimal; absent with it.
  std::optional<std::string> daysLeftText() const;
  bool operator==(const KraUserInfoData&) const = default;
  TAVEK_CODABLE(KraUserInfoData, (daysLeft, "days_left"), (objectQuota, "object_quota"), (bytesQuota, "bytes_quota"),
                mailing, username, objects, bytes, email, (subscribedUntil, "subscribed_until"))
};

struct KraUserInfoModel {
  std::optional<std::string> msg;
  KraUserInfoData data;
  std::int64_t success = 0;
  bool operator==(const KraUserInfoModel&) const = default;
  TAVEK_CODABLE(KraUserInfoModel, msg, data, success)
};

struct KraFile {
  std::int64_t size = 0;
  std::string name;
  bool shared = false;
  std::string ident;
  bool folder = false;
  std::string created;
  bool password = false;
  bool operator==(const KraFile&) const = default;
  TAVEK_CODABLE(KraFile, size, name, shared, ident, folder, created, password)
};

struct KraFilesModel {
  std::optional<std::string> msg;
  std::int64_t success = 0;
  std::vector<KraFile> data;
  bool operator==(const KraFilesModel&) const = default;
  TAVEK_CODABLE(KraFilesModel, msg, success, data)
};

struct KraFilePathData {
  std::string link;
  bool operator==(const KraFilePathData&) const = default;
  TAVEK_CODABLE(KraFilePathData, link)
};

struct KraFilePathModel {
  std::optional<std::string> msg;
  std::optional<KraFilePathData> data;
  std::int64_t success = 0;

  // The link as an absolute http or https address; absent without one.
  std::optional<platform::Url> linkURL() const;
  bool operator==(const KraFilePathModel&) const = default;
  TAVEK_CODABLE(KraFilePathModel, msg, data, success)
};

class KraServiceProtocol {
 public:
  virtual ~KraServiceProtocol() = default;
  // The session identifier.
  virtual std::string login(const std::string& username, const std::string& password) = 0;
  virtual KraUserInfoModel userInfo(const std::string& sessionId) = 0;
  virtual KraFilePathModel downloadFile(const std::string& sessionId, const std::string& fileIdent) = 0;
  // Absent folder: the account's top folder.
  virtual KraFilesModel listFiles(const std::string& sessionId, const std::optional<std::string>& folderIdent) = 0;
  // True for any HTTP reply.
  virtual bool logout(const std::string& sessionId) = 0;
  // A deferred log-out: nothing is sent until the returned function is called.
  virtual std::function<bool()> logoutPublisher(const std::string& sessionId) = 0;
};

class KraService : public KraServiceProtocol {
 public:
  explicit KraService(std::shared_ptr<Provider> provider, std::function<void()> onLoginNeeded = nullptr);

  std::string login(const std::string& username, const std::string& password) override;
  // A status outside 2xx is a refusal even when the body decodes.
  KraUserInfoModel userInfo(const std::string& sessionId) override;
  KraFilePathModel downloadFile(const std::string& sessionId, const std::string& fileIdent) override;
  // 401 calls onLoginNeeded (once) and fails with "Unauthorized, auto relogin, try again!".
  KraFilesModel listFiles(const std::string& sessionId, const std::optional<std::string>& folderIdent) override;
  bool logout(const std::string& sessionId) override;
  std::function<bool()> logoutPublisher(const std::string& sessionId) override;

  const std::shared_ptr<Provider>& provider() const { return provider_; }

 private:
  std::shared_ptr<Provider> provider_;
  std::function<void()> onLoginNeeded_;
};

// The facade: forwards to its service (by default a KraService over the shared provider).
class Kra {
 public:
  explicit Kra(std::shared_ptr<KraServiceProtocol> service = nullptr);

  std::string login(const std::string& username, const std::string& password) { return service_->login(username, password); }
  KraUserInfoModel userInfo(const std::string& sessionId) { return service_->userInfo(sessionId); }
  KraFilePathModel downloadFile(const std::string& sessionId, const std::string& fileIdent) {
    return service_->downloadFile(sessionId, fileIdent);
  }
  KraFilesModel listFiles(const std::string& sessionId, const std::optional<std::string>& folderIdent) {
    return service_->listFiles(sessionId, folderIdent);
  }
  bool logout(const std::string& sessionId) { return service_->logout(sessionId); }

  const std::shared_ptr<KraServiceProtocol>& service() const { return service_; }

 private:
  std::shared_ptr<KraServiceProtocol> service_;
};

}  // namespace tavek::kra
