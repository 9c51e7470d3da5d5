/*
 * Turns certificates into key hashes and uses them in two ways during a TLS handshake. The session
 * manager builds one HTTP client on first use and installs a chain check that asks the pinning
 * manager whether to go on, so a refusal surfaces as a failed send. The extractor installs a check
 * that records the hashes and then refuses on purpose, and reads that failure as success. Both
 * checks get the chain as DER strings.
 */
#include "backend/ssl_pinning.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/concurrency.hpp"
#include "platform/digest.hpp"
#include "platform/log.hpp"

namespace tavek::backend {

std::optional<std::string> certificateKeyHash(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  // The parser advances the pointer it is given, which is why a local one is passed. With nullptr
  // first it allocates a new object, which must be freed below.
  X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  if (!certificate) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = X509_pubkey_digest(certificate, EVP_sha256(), digest, &length) == 1 && length == 32;
  // Released before the result is tested, so both the failing and the successful path free it.
  X509_free(certificate);
  if (!ok) return std::nullopt;
  return platform::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The set drops duplicate pins. An empty list is accepted, but validate() then finds no match and
// refuses every chain.
SSLPinningManager::SSLPinningManager(std::string host, const std::vector<std::string>& pins)
    : pinnedHashes_(pins.begin(), pins.end()), host_(std::move(host)) {}

namespace {

// The lines that name a certificate's key hash or the pinned set stay unprinted: the pins are
// deployment secrets. Every other step is traced.
// A step's trace, in the quoted form of a trace.
void pinningLine(const platform::console::Part& a, const platform::console::Part& b = {},
                 const platform::console::Part& c = {}, const platform::console::Part& d = {},
                 const platform::console::Part& e = {}) {
  platform::logLine("\"", a, b, c, d, e, "\"");
}

// A host the backend's address names, as the console names hosts Tavek asks.
platform::console::Authority hostPart(const std::string& host) { return platform::console::Authority("https://" + host); }

}  // namespace

bool SSLPinningManager::validate(const std::vector<std::string>& chain, const std::string& host) const {
  pinningLine("🔍 SSL Pinning: Validating host '", hostPart(host), "' against expected host '", hostPart(host_), "'");
  // The comparison is exact and case-sensitive: "Api" and "api" are different hosts here, and a
  // mismatch ends the check before any certificate is read.
  if (host != host_) {
    // The console names hosts in lower case: names that differ in case alone say so.
    const auto expected = hostPart(host_), got = hostPart(host);
    pinningLine("❌ SSL Pinning: Host mismatch - expected '", expected, "', got '", got,
                expected.text() == got.text() ? platform::console::Words("' (the names differ in letter case)")
                                              : platform::console::Words("'"));
    return false;
  }
  pinningLine("🔍 SSL Pinning: Found ", chain.size(), " certificates in chain");
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto hash = certificateKeyHash(chain[i]);
    // An unreadable certificate is passed over, not treated as the verdict, so a later one in the
    // chain can still match.
    if (!hash) {
      pinningLine("❌ SSL Pinning: Could not extract hash from certificate ", i);
      continue;
    }
    // Pins are compared as text, so a pin must be in exactly the Base64 form certificateKeyHash()
    // produces. One match anywhere suffices: a pinned issuer key keeps working when the leaf's key
    // changes.
    if (pinnedHashes_.count(*hash)) {
      pinningLine("✅ SSL Pinning: Hash match found!");
      return true;
    }
    pinningLine("⚠️ SSL Pinning: Hash does not match pinned hashes");
  }
  pinningLine("❌ SSL Pinning: No matching hash found in certificate chain");
  // Also reached with an empty chain, which is therefore refused.
  return false;
}

SSLPinningSessionManager::SSLPinningSessionManager(std::shared_ptr<const SSLPinningManager> manager, std::string host,
                                                   platform::HttpClientOptions options)
    : manager_(std::move(manager)), host_(std::move(host)), options_(std::move(options)) {}

SSLPinningSessionManager::SSLPinningSessionManager(std::shared_ptr<platform::HttpClient> transport)
    : session_(std::move(transport)) {
  // Uses up the flag so that session() skips its own set-up; otherwise the first call would
  // replace the supplied transport with a curl client.
  std::call_once(once_, [] {});
}

std::shared_ptr<platform::HttpClient> SSLPinningSessionManager::session() {
  // Concurrent first callers wait here until one has built the client. If building throws, the
  // flag stays unset and the next call tries again, which is why options_ is copied and not moved.
  std::call_once(once_, [this] {
    auto options = options_;
    if (manager_) {
      // Captures the manager and host by value, so the check does not depend on this object
      // outliving the client. Without a manager no check is installed.
      options.tlsChainCheck = [manager = manager_, host = host_](const std::vector<std::string>& chain) {
        const bool accepted = manager->validate(chain, host);
        if (accepted) {
          pinningLine("✅ SSL Pinning: Certificate validation successful for ", hostPart(host));
        } else {
          pinningLine("🚨 SSL Pinning FAILED: Certificate does not match pinned hash for ", hostPart(host),
                            " - possible MITM attack!");
        }
        return accepted;
      };
    }
    session_ = platform::makeCurlHttpClient(std::move(options));
  });
  return session_;
}

// Sets either response or error. Exceptions other than HttpError pass through to the caller.
SSLPinningSessionManager::Outcome SSLPinningSessionManager::send(const platform::HttpRequest& request) {
  auto client = session();
  Outcome outcome;
  try {
    outcome.response = client->send(request);
  } catch (const platform::HttpError& e) {
    outcome.error = e;
    outcome.rejectedByPinning = manager_ && e.tlsCheckRejected();
  }
  return outcome;
}

CertificateHashExtractor::CertificateHashExtractor(std::string host, platform::HttpClientOptions options)
    : host_(std::move(host)), options_(std::move(options)) {}

// The object must be owned by a shared_ptr, or shared_from_this() throws. A refused host is
// reported on the caller's own thread before this returns; otherwise completion runs on the
// background task.
void CertificateHashExtractor::extractHashes(const std::string& host, Completion completion) {
  // Characters that would change the address built below are refused, so "host/path" and
  // "user@host" fail. A colon is allowed, so "host:8443" passes.
  bool plainHost = !host.empty() && host.find_first_of("/?#@ \t\r\n") == std::string::npos;
  if (!plainHost) {
    completion(OmbexApiError::invalidURL());
    return;
  }
  // A cancellable task of the process (joined before it ends); a completion that throws is
  // logged there, never taken to std::terminate.
  platform::runInBackground([self = shared_from_this(), host, completion = std::move(completion)]() {
    // Stays empty until the check has run, which separates "chain seen" from "failed before that".
    // It is shared because the check, moved into the client, writes it and this task reads it.
    auto hashes = std::make_shared<std::optional<std::vector<std::string>>>();
    auto options = self->options_;
    options.tlsChainCheck = [hashes](const std::vector<std::string>& chain) {
      std::vector<std::string> found;
      for (const auto& der : chain) {
        // Unreadable certificates are left out, so the list can be shorter than the chain, or even
        // empty, and still count as a result.
        if (auto hash = certificateKeyHash(der)) found.push_back(*hash);
      }
      *hashes = std::move(found);
      return false;  // we only wanted the chain: end the handshake, send nothing
    };
    platform::HttpRequest request;
    request.url = "https://" + host + "/";
    request.followRedirects = false;
    request.timeout = std::chrono::seconds(30);
    std::optional<OmbexApiError> failure;
    try {
      platform::makeCurlHttpClient(std::move(options))->send(request);
    } catch (const platform::HttpError& e) {
      if (e.reason() == platform::HttpError::Reason::cancelled) return;  // stopping: no completion
      // The check's own refusal also arrives here as an error; with hashes recorded it is the
      // expected end and is not reported.
      if (!*hashes) {
        platform::logLine("Connection completed with: ", platform::console::Error(e));
        failure = e.reason() == platform::HttpError::Reason::tls ? OmbexApiError::sslPinningFailed()
                  : e.reason() == platform::HttpError::Reason::invalidUrl
                      ? OmbexApiError::invalidURL()
                      : OmbexApiError::networkError(e.what()).withConsoleUnderlying(platform::console::Error(e).text());
      }
    } catch (const platform::Cancelled&) {
      return;
    } catch (const std::exception& e) {
      if (!*hashes)
        failure = OmbexApiError::networkError(e.what()).withConsoleUnderlying(platform::console::Error(e).text());
    }
    // Runs outside the try block, so an exception from completion is not mistaken for a network
    // error. If send() returned without the check having run, there are neither hashes nor a
    // failure, and invalidResponse is reported.
    if (*hashes) {
      completion(std::move(**hashes));
    } else {
      completion(failure.value_or(OmbexApiError::invalidResponse()));
    }
  });
}

}  // namespace tavek::backend
