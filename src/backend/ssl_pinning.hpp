#pragma once
// Certificate-key pinning for the backend. The transport first verifies the server as usual (trust
// store or configured CA file, host name, validity); only then is the verified chain shown to the
// pinning manager, which accepts it when one of its certificates carries a pinned key. The check
// runs inside the handshake, so a server that fails it never receives a request byte.
// A key hash is Base64(SHA-256(subjectPublicKey bits)): the PKCS#1 RSAPublicKey for RSA, the
// uncompressed point for EC keys (no SubjectPublicKeyInfo header).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "backend/ombex_api_error.hpp"
#include "platform/http.hpp"

namespace tavek::backend {

// The key hash of one DER certificate, or nothing when it cannot be read.
std::optional<std::string> certificateKeyHash(const std::string& der);

class SSLPinningManager {
 public:
  SSLPinningManager(std::string host, const std::vector<std::string>& pinnedPublicKeyHashes);

  const std::set<std::string>& pinnedHashes() const { return pinnedHashes_; }
  const std::string& host() const { return host_; }

  // True when `host` is exactly the expected host and a certificate of the (already verified)
  // chain, leaf first, carries a pinned key. Prints counts and verdicts, never hashes.
  bool validate(const std::vector<std::string>& derChainLeafFirst, const std::string& host) const;

 private:
  std::set<std::string> pinnedHashes_;
  std::string host_;
};

// Owns the backend client's transport, made on first use, with the pinning check installed.
class SSLPinningSessionManager {
 public:
  // `host`: the host every request goes to (the check's challenge host).
  SSLPinningSessionManager(std::shared_ptr<const SSLPinningManager> sslPinningManager, std::string host,
                           platform::HttpClientOptions options = {});
  // A ready transport (the canned-response double): no pinning is installed.
  explicit SSLPinningSessionManager(std::shared_ptr<platform::HttpClient> transport);

  const std::shared_ptr<const SSLPinningManager>& sslPinningManager() const { return manager_; }
  std::shared_ptr<platform::HttpClient> session();

  // Sends through session(); a handshake that our pin check refused is reported as rejected so
  // that callers can tell it from every other TLS or transfer failure.
  struct Outcome {
    std::optional<platform::HttpResponse> response;
    std::optional<platform::HttpError> error;
    bool rejectedByPinning = false;
  };
  Outcome send(const platform::HttpRequest& request);

 private:
  std::shared_ptr<const SSLPinningManager> manager_;
  std::string host_;
  platform::HttpClientOptions options_;
  std::once_flag once_;
  std::shared_ptr<platform::HttpClient> session_;
};

// Connects once to a host and reports the key hashes of the chain it presents (after normal
// verification), so that the values to pin can be obtained. The callback is called exactly once,
// with the hashes or an error, whatever happens.
class CertificateHashExtractor : public std::enable_shared_from_this<CertificateHashExtractor> {
 public:
  using Result = std::variant<std::vector<std::string>, OmbexApiError>;
  using Completion = std::function<void(Result)>;

  explicit CertificateHashExtractor(std::string host, platform::HttpClientOptions options = {});
  // Returns at once; the work runs on its own thread, which keeps the extractor alive.
  void extractHashes(const std::string& host, Completion completion);

 private:
  std::string host_;
  platform::HttpClientOptions options_;
};

}  // namespace tavek::backend
