#pragma once
// The one HTTP transport. Every status is a result; only transport failures throw HttpError.
// TLS verification is always on.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.hpp"

namespace tavek::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";    // any method text
  std::string url{};
  HttpHeaders headers{};         // (default initialisers let callers use designated initialisers)
  std::string body{};
  // The whole transfer (connecting, redirects and the full reply) ends within `timeout`. Beside
  // it, each connection must be made within `connectTimeout` and the transfer ends when no byte
  // moves either way for `idleTimeout`; absent, the client's defaults hold (HttpClientOptions).
  std::chrono::milliseconds timeout{60000};
  std::optional<std::chrono::milliseconds> connectTimeout{};
  std::optional<std::chrono::milliseconds> idleTimeout{};
  // Far above any real API reply; a parse of a reply this size stays within a few tens of MB.
  std::size_t maxResponseBytes = 8 * 1024 * 1024;
  bool followRedirects = true;   // never https -> http; credentials never go to another host
  // For bodies too large to keep (downloads): when set, the body of a 2xx reply is handed over
  // in pieces as they arrive instead of being kept in HttpResponse::body, and maxResponseBytes
  // does not limit it. `expected` is the announced length, or -1 when the server gave none.
  // Returning false stops the transfer (HttpError, Reason::other).
  std::function<bool(std::string_view piece, std::int64_t expected)> onBodyPiece{};
  // The config.json name of the service the request is for, by which the console names its
  // failures (service_log.hpp). Several services may share one address, so the name is given by
  // whoever makes the service's client (forService).
  std::string service{};
  // What the request is for where no service asks it ("a picture", "a download"): its failures
  // are named by these words when `service` is empty; with neither, by the host alone.
  console::Purpose purpose{};
  // The words its path below the service's base is written with ("/video/{}/{}"), by which a
  // trace prints that path: the endpoint's words, and every other segment by its size; or
  // console::Endpoint::replyLink() where the address is a link a reply gave. Set where the path is
  // built: every request of a service carries one (the tests fail one that goes without).
  console::Endpoint endpoint{};
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;           // names as received
  std::string body;
  std::string effectiveUrl;      // after redirects
  // Case-insensitive header lookup (first match).
  std::optional<std::string> header(const std::string& name) const;
};

class HttpError : public std::exception {
 public:
  // caFileUnusable: a plain http request held back because the configured CA file cannot be used
  // (the trust is read before any request goes out; an https one fails as tls).
  enum class Reason { refused, timeout, tls, cancelled, tooLarge, invalidUrl, insecureRedirect, caFileUnusable, other };
  HttpError(Reason reason, std::string detail, bool tlsCheckRejected = false);
  Reason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }
  // True when the handshake failed because HttpClientOptions::tlsChainCheck said no (the chain
  // itself verified); false for every other failure, TLS ones included.
  bool tlsCheckRejected() const { return tlsCheckRejected_; }
  // True when the transport has already said on the console why requests like this one fail
  // (an unusable CA file, once for each host): whoever catches it adds no line of its own.
  bool told() const { return told_; }
  void setTold() { told_ = true; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The reason, as the transport's own list words it ("The server refused the connection."), and
  // as the service log says it ("the server refused the connection").
  console::Text consoleText() const;
  console::Words cause() const;
 private:
  Reason reason_;
  std::string detail_;
  std::string message_;
  bool tlsCheckRejected_ = false;
  bool told_ = false;
};

// Called inside the TLS handshake, after normal verification succeeded, with the verified chain
// as DER certificates (leaf first). Returning false aborts the handshake before any request byte
// is sent; the transfer then fails with HttpError(Reason::tls) and tlsCheckRejected() is true.
using TlsChainCheck = std::function<bool(const std::vector<std::string>& derChainLeafFirst)>;

struct HttpClientOptions {
  std::optional<std::string> caFile;                      // extra trust (tests)
  std::map<std::string, std::string> resolveToLoopback;   // "host:port" -> "127.0.0.1" (tests)
  TlsChainCheck tlsChainCheck;                            // certificate-key pinning
  std::string userAgent = "Tavek/1.0";
  // The limits of every request that names none of its own: a host that does not take the
  // connection, or takes it and then goes quiet, costs seconds, not the whole-transfer limit.
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds idleTimeout{15000};
  // A host that keeps a transfer alive with a byte now and then is as good as silent: a transfer
  // that moves fewer than `lowSpeedBytesPerSecond` over `lowSpeedWindow` (whole seconds; never
  // shorter than an idle limit the request sets itself) fails like an idle one (Reason::timeout,
  // a transport failure). A floor of 0 turns the check off.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedWindow{15};
};

// Notes, on the calling thread, the transfers that failed for a transport reason (no connection,
// time-out, no data within the idle limit, too slow, reset, TLS), so that a caller who sees only a
// service's own error can still tell a host that is gone from an answer it did not like; and,
// apart, the replies with a server-error status (5xx): a host that cannot answer now. Scopes
// nest; a failure counts in every scope open on the thread.
class TransportFailureWatch {
 public:
  TransportFailureWatch();
  ~TransportFailureWatch();
  TransportFailureWatch(const TransportFailureWatch&) = delete;
  TransportFailureWatch& operator=(const TransportFailureWatch&) = delete;
  bool sawFailure() const { return failures_ > 0; }
  bool sawServerError() const { return serverErrors_ > 0; }
  // Called by the transport when a transfer on this thread fails for a transport reason.
  static void note();
  // Called by the transport when a reply on this thread has a 5xx status.
  static void noteServerError();

 private:
  TransportFailureWatch* outer_;
  int failures_ = 0;
  int serverErrors_ = 0;
};

// Whether this error is a transport failure (refused, time-out, TLS).
bool isTransportFailure(const HttpError& error);

// Whether a failure needs no console line: a cancellation the program made itself (Cancelled, or
// a transfer it aborted), or a transport failure the console was already told about.
bool needsNoLine(const std::exception& error);
bool needsNoLine(const std::exception_ptr& error);

// Holds back the requests sent on a thread until it opens, while their connections are made: a
// caller that knows which host it asks next readies that connection (TCP and TLS) while the host
// before answers, and the request still leaves only after that answer. Once open, a gate stays
// open. Only a client whose connectsAheadOfGates() is true looks at gates.
class SendGate {
 public:
  void open();
  bool isOpen() const;
  // Waits until the gate opens, `first` or `second` is requested, or `until` passes; true when
  // the gate is open.
  bool waitOpen(std::stop_token first, std::stop_token second, std::chrono::steady_clock::time_point until) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any opened_;
  bool open_ = false;
};

// The sends on this thread wait for `gate` while the scope lives (scopes nest).
class SendGateScope {
 public:
  explicit SendGateScope(std::shared_ptr<const SendGate> gate);
  ~SendGateScope();
  SendGateScope(const SendGateScope&) = delete;
  SendGateScope& operator=(const SendGateScope&) = delete;

 private:
  std::shared_ptr<const SendGate> outer_;
};

// The gate of the innermost SendGateScope on this thread; null outside one.
std::shared_ptr<const SendGate> currentSendGate();

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Blocks the calling thread. Cancelled when `stop` or the current task's token (see
  // currentStopToken()) is requested: the transfer aborts at once with Reason::cancelled.
  virtual HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) = 0;
  // Whether send() under a closed SendGate makes its connection first and then waits for the
  // gate; a client that does not ignores gates (its caller then has to wait for the gate).
  virtual bool connectsAheadOfGates() const { return false; }
  // Makes a connection (TCP and TLS) to the origin of `url` and holds it, blocking the calling
  // thread, until the client's next request of `method` (GET without a body, or POST) to that
  // origin takes it, the host's idle limit nears, or `stop` or the current task's token is
  // requested; the request then runs on this thread while its caller waits. For a caller that
  // knows which host it will ask next but not yet what. Nothing is ever sent on a connection that
  // no request took. Cancelling either end stops the transfer at once: the taker's request, when
  // this caller was cancelled before it went out, goes anew on a connection of its own, and fails
  // as cancelled once it had. A client that cannot do this returns at once. `service` names the
  // connection's failures as HttpRequest::service does.
  virtual void preconnect(const std::string& /*url*/, const std::string& /*method*/, std::stop_token /*stop*/ = {},
                          const std::string& /*service*/ = {}) {}
};

// A client for one service: every request it sends, and every connection it readies, is for
// `service` (a config.json name) unless the request names a service of its own. Made where the
// service's client is made. An empty `client` means defaultHttpClient() at each request.
std::shared_ptr<HttpClient> forService(std::string service, std::shared_ptr<HttpClient> client);

// libcurl implementation; connections are reused across threads.
std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options = {});

// Many transfers at once without a thread each: they run on a few libcurl multi handles, taken
// in turn, each driven by a thread of the group's own, so that the TLS handshakes of many new
// connections proceed side by side; transfers on one handle share its connections (one
// connection when the host speaks HTTP/2). Each follows the rules of HttpClient::send: the same
// limits (connect, idle, whole transfer, size), redirect checks and verification.
class HttpTransfers {
 public:
  // Called once, on the group's thread, with the reply or with the error (an HttpError;
  // Reason::cancelled once `stop` is requested). Keep it short: hand real work to another thread.
  using Completion = std::function<void(HttpResponse response, std::exception_ptr error)>;
  // Ends the transfers under way without calling their completions.
  virtual ~HttpTransfers() = default;
  virtual void start(HttpRequest request, std::stop_token stop, Completion done) = 0;
};
std::shared_ptr<HttpTransfers> makeCurlHttpTransfers(HttpClientOptions options = {});

namespace detail {
// For the tests of the libcurl transport: how many of the caches that a client's handles share
// were made and not yet freed (one that handles still used when its client ended is never
// freed), and a call on the background thread just before a client closes the handles that went
// past their host's limit (nullptr for none).
int curlSharesAlive();
void setBeforeExpiredHandlesClose(std::function<void()> hook);
// A call on a transfer group's thread just before the group, idle, closes the connections its
// hosts no longer keep (nullptr for none).
void setBeforeIdleGroupCloses(std::function<void()> hook);
// For the tests: called with every request a libcurl client or transfer group is asked to send,
// on the asking thread before the request leaves, with its address's path (no query); nullptr for
// none.
using SentRequestObserver = std::function<void(const HttpRequest& request, std::string_view path)>;
void setSentRequestObserver(SentRequestObserver observer);
// The transport's side: whether an observer is set (one atomic read), and the call of it.
bool observingSentRequests();
void observeSentRequest(const HttpRequest& request, std::string_view path);
}  // namespace detail
// The process-wide default client (options from Config::shared(): caFile).
std::shared_ptr<HttpClient> defaultHttpClient();
// Replaces the process-wide client (tests); nullptr goes back to the one built from Config.
void setDefaultHttpClient(std::shared_ptr<HttpClient> client);

// Percent-encoding of everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percentEncode(const std::string& text);
std::string percentDecode(const std::string& text);
// One URL path segment from outside text: percentEncode, and the dot segments "." and "..",
// which a client or server would resolve by climbing the path, written as "%2E" escapes.
std::string percentEncodeSegment(const std::string& text);
// "a=1&b=2" with each name and value percent-encoded, in the given order.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace tavek::platform
