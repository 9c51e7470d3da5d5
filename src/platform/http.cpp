/*
 * Holds the transport-independent half of the HTTP layer: error wording, header lookup, URL
 * encoding, and the state that a transport consults around a send. Failure watches and send gates
 * each form a per-thread nest: a constructor puts its scope innermost and the destructor restores
 * the one before, so scopes must end on their own thread in reverse order. Watches count in the
 * whole nest, while only the innermost gate is seen. The sent-request observer is instead shared
 * by the process, behind a mutex with an atomic flag in front.
 */
#include "platform/http.hpp"

#include <atomic>
#include <cctype>

#include "platform/concurrency.hpp"

namespace tavek::platform {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative value, which a plain char above
    // 0x7F may be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Gives what() its text. The same sentences stand in consoleText() and, in lower case and without
// the full stop, in cause(), so a new reason needs a case in all three. `other` breaks out to the
// general sentence at the end.
std::string reasonText(HttpError::Reason reason) {
  switch (reason) {
    case HttpError::Reason::refused: return "The server refused the connection.";
    case HttpError::Reason::timeout: return "The server did not answer in time.";
    case HttpError::Reason::tls: return "A secure connection to the server could not be made.";
    case HttpError::Reason::cancelled: return "The request was cancelled.";
    case HttpError::Reason::tooLarge: return "The server's answer is too large.";
    case HttpError::Reason::invalidUrl: return "The address is not valid.";
    case HttpError::Reason::insecureRedirect: return "The server redirected to an insecure address.";
    case HttpError::Reason::caFileUnusable: return "No request goes out while the CA file cannot be used.";
    case HttpError::Reason::other: break;
  }
  return "The server could not be reached.";
}

// Returns -1 for a character that is no hex digit, which percentDecode relies on to leave a
// malformed escape alone. 'c' gives 'c' - 'a' + 10 = 12.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct SentRequestObservers {
  std::mutex mutex;
  std::shared_ptr<const detail::SentRequestObserver> observer;
  // Read without the lock by every request: a program without an observer pays one load.
  std::atomic<bool> set{false};
};

SentRequestObservers& sentRequestObservers() {
  static SentRequestObservers state;
  return state;
}

std::shared_ptr<const detail::SentRequestObserver> sentRequestObserver() {
  auto& state = sentRequestObservers();
  std::lock_guard lock(state.mutex);
  // The returned copy shares ownership, so an observer that is replaced while a call to it runs
  // lives until that call ends.
  return state.observer;
}

thread_local TransportFailureWatch* innermostWatch = nullptr;
thread_local std::shared_ptr<const SendGate> innermostGate;

}  // namespace

void detail::setSentRequestObserver(SentRequestObserver observer) {
  auto& state = sentRequestObservers();
  std::lock_guard lock(state.mutex);
  // An empty function is stored as null, so that the flag and the pointer agree on whether there
  // is anything to call.
  state.observer = observer ? std::make_shared<const SentRequestObserver>(std::move(observer)) : nullptr;
  state.set = state.observer != nullptr;
}

// Relaxed order is enough because the flag is only a hint: the observer itself is read under the
// mutex, and observeSentRequest tests it again for null.
bool detail::observingSentRequests() { return sentRequestObservers().set.load(std::memory_order_relaxed); }

void detail::observeSentRequest(const HttpRequest& request, std::string_view path) {
  // Called outside the lock: an observer may send a request of its own.
  if (const auto observer = sentRequestObserver()) (*observer)(request, path);
}

void SendGate::open() {
  {
    // The flag changes under the mutex so that a waiter cannot test it, find it closed and then
    // miss the notification before it sleeps.
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool SendGate::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool SendGate::waitOpen(std::stop_token first, std::stop_token second,
                        std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mutex_);
  // The second token wakes the wait through the first one's: condition_variable_any watches one.
  std::stop_source either;
  // A token already requested runs its callback right here in the constructor, so the wait below
  // then returns without blocking. Both callbacks are declared after `either` and so are destroyed
  // before it, which keeps their reference valid.
  std::stop_callback byFirst(first, [&either] { either.request_stop(); });
  std::stop_callback bySecond(second, [&either] { either.request_stop(); });
  // The result is the predicate's last value, not the cause of waking: a gate that is open gives
  // true even when a stop was requested or the time has passed.
  return opened_.wait_until(lock, either.get_token(), until, [this] { return open_; });
}

// A null `gate` hides the outer one for as long as this scope lives, so sends inside it see no
// gate.
SendGateScope::SendGateScope(std::shared_ptr<const SendGate> gate) : outer_(std::move(innermostGate)) {
  innermostGate = std::move(gate);
}

SendGateScope::~SendGateScope() { innermostGate = std::move(outer_); }

std::shared_ptr<const SendGate> currentSendGate() { return innermostGate; }

TransportFailureWatch::TransportFailureWatch() : outer_(innermostWatch) { innermostWatch = this; }

TransportFailureWatch::~TransportFailureWatch() { innermostWatch = outer_; }

void TransportFailureWatch::note() {
  // Walks outwards from the innermost watch, so an inner scope does not hide a failure from the
  // outer ones. Without a watch on this thread it does nothing.
  for (auto* watch = innermostWatch; watch; watch = watch->outer_) ++watch->failures_;
}

void TransportFailureWatch::noteServerError() {
  for (auto* watch = innermostWatch; watch; watch = watch->outer_) ++watch->serverErrors_;
}

bool isTransportFailure(const HttpError& error) {
  switch (error.reason()) {
    case HttpError::Reason::refused:
    case HttpError::Reason::timeout:
    case HttpError::Reason::tls: return true;
    // Cancellation, size, address, redirect and CA file errors land here, and so does `other`,
    // though its message says the server could not be reached.
    default: return false;
  }
}

bool needsNoLine(const std::exception& error) {
  if (dynamic_cast<const Cancelled*>(&error)) return true;
  const auto* http = dynamic_cast<const HttpError*>(&error);
  return http && (http->reason() == HttpError::Reason::cancelled || http->told());
}

bool needsNoLine(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    // Rethrowing is how the object behind an exception_ptr is reached. Anything not derived from
    // std::exception, like a null pointer, counts as needing a line.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return needsNoLine(e);
  } catch (...) {
    return false;
  }
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// what() returns only the fixed sentence for the reason; `detail` has to be read through detail().
HttpError::HttpError(Reason reason, std::string detail, bool tlsCheckRejected)
    : reason_(reason), detail_(std::move(detail)), message_(reasonText(reason)),
      tlsCheckRejected_(tlsCheckRejected) {}

console::Text HttpError::consoleText() const {
  switch (reason_) {
    case Reason::refused: return console::Text("The server refused the connection.");
    case Reason::timeout: return console::Text("The server did not answer in time.");
    case Reason::tls: return console::Text("A secure connection to the server could not be made.");
    case Reason::cancelled: return console::Text("The request was cancelled.");
    case Reason::tooLarge: return console::Text("The server's answer is too large.");
    case Reason::invalidUrl: return console::Text("The address is not valid.");
    case Reason::insecureRedirect: return console::Text("The server redirected to an insecure address.");
    case Reason::caFileUnusable: return console::Text("No request goes out while the CA file cannot be used.");
    case Reason::other: break;
  }
  return console::Text("The server could not be reached.");
}

console::Words HttpError::cause() const {
  switch (reason_) {
    case Reason::refused: return "the server refused the connection";
    case Reason::timeout: return "the server did not answer in time";
    case Reason::tls: return "a secure connection to the server could not be made";
    case Reason::cancelled: return "the request was cancelled";
    case Reason::tooLarge: return "the server's answer is too large";
    case Reason::invalidUrl: return "the address is not valid";
    case Reason::insecureRedirect: return "the server redirected to an insecure address";
    case Reason::caFileUnusable: return "no request goes out while the CA file cannot be used";
    case Reason::other: break;
  }
  return "the server could not be reached";
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte. '/' is 0x2F: the high half
// gives '2', the low half 'F', hence "%2F". A '%' is escaped too, so encoding twice changes the
// text again.
std::string percentEncode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::string percentEncodeSegment(const std::string& text) {
  // percentEncode leaves dots as they are, so these two need their own path: ".." becomes
  // "%2E%2E". Longer runs such as "..." have no special meaning and pass through.
  if (text == "." || text == "..") {
    std::string dots;
    for (std::size_t i = 0; i < text.size(); ++i) dots += "%2E";
    return dots;
  }
  return percentEncode(text);
}

// Decodes in a single pass: "%2541" gives "%41", not "A". A '+' stays a plus and does not become a
// space.
std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%4" the test is 0 + 2 < 2, so the '%' is copied as
    // it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);  // a stray '%' stays as it is
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // After the first pair `out` holds at least its '=', so the separator is right even when a
    // name and value are both empty.
    if (!out.empty()) out.push_back('&');
    out += percentEncode(name);
    out.push_back('=');
    out += percentEncode(value);
  }
  return out;
}

}  // namespace tavek::platform
