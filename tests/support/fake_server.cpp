#include "support/fake_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tavek::test {

namespace {

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<std::string> find(const Fields& fields, const std::string& name, bool ignoreCase) {
  for (const auto& [key, value] : fields) {
    if (ignoreCase ? sameText(key, name) : key == name) return value;
  }
  return std::nullopt;
}

// cpp-httplib keeps the request methods it knows in a function-local static that the first
// request of the process fills. Its other worker threads find the static filled through the
// compiler's inline guard check, which ThreadSanitizer cannot see in the uninstrumented library,
// so the first requests of two servers arriving together look like a race on it. One request to
// a throwaway server fills it before any fake server starts; the joins order it before them.
void fillRequestParserOnce() {
  static const bool filled = [] {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
    std::thread thread([&server] { server.listen_after_bind(); });
    {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(10);
      client.set_read_timeout(10);
      (void)client.Get("/");
    }
    // stop() is a no-op before the accept loop runs; a failed request may have come too early.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    thread.join();
    return true;
  }();
  (void)filled;
}

// The `sent` of the reply the worker thread is writing: cpp-httplib reports a finished write to
// its logger, on the thread that wrote it, after the handler returned.
thread_local std::function<void()> replySent;

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server's end of the connection from the client's `remotePort` to the server's `port`: the
// handler is not given its socket, and the process's own clients hold the other ends (their
// local port is `remotePort`). -1 when none is found.
int serverSocket(int port, int remotePort) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || portOf(local) != port) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || portOf(peer) != remotePort) continue;
    return fd;
  }
  return -1;
}

// Whether the client has shut its side of the connection (or it broke): what a transfer
// cancelled on the client does, over TLS as over plain HTTP.
bool closedByClient(int fd) {
  pollfd watch{fd, POLLRDHUP, 0};
  return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string decodeComponent(const std::string& text) {
  std::string plus = text;
  for (auto& c : plus) {
    if (c == '+') c = ' ';
  }
  return platform::percentDecode(plus);
}

Fields parseForm(const std::string& text) {
  Fields fields;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty()) {
      std::size_t equals = part.find('=');
      if (equals == std::string::npos) {
        fields.emplace_back(decodeComponent(part), "");
      } else {
        fields.emplace_back(decodeComponent(part.substr(0, equals)), decodeComponent(part.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const { return find(headers, name, true); }
std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const { return find(query, name, false); }
Fields RecordedRequest::formFields() const { return parseForm(body); }
std::optional<std::string> RecordedRequest::formValue(const std::string& name) const {
  return find(formFields(), name, false);
}

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

FakeReply FakeReply::text(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = "text/plain; charset=utf-8";
  return reply;
}

FakeReply FakeReply::withStatus(int status) {
  FakeReply reply;
  reply.status = status;
  return reply;
}

FakeReply FakeReply::redirect(std::string location, int status) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

FakeReply FakeReply::dropConnection() {
  FakeReply reply;
  reply.failure = Failure::dropConnection;
  return reply;
}

FakeReply FakeReply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

FakeReply FakeReply::withHeader(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

struct FakeServer::State {
  std::unique_ptr<httplib::Server> server;
  std::optional<ServerTls> tls;
  int port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request arrived, or the server is stopping
  bool stopping = false;
  bool workersReady = false;  // the accept loop has made its pool of worker threads
  std::vector<RecordedRequest> requests;
  struct Script {
    std::vector<FakeReply> replies;
    std::size_t next = 0;
    Handler handler;
  };
  std::map<std::pair<std::string, std::string>, Script> scripts;
  Handler fallback;

  FakeReply replyFor(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto it = scripts.find({request.method, request.path});
      // A HEAD is answered like the GET it stands for (cpp-httplib leaves the body out).
      if (it == scripts.end() && request.method == "HEAD") it = scripts.find({"GET", request.path});
      if (it == scripts.end()) {
        handler = fallback;
      } else if (it->second.handler) {
        handler = it->second.handler;
      } else {
        auto& script = it->second;
        FakeReply reply = script.replies[std::min(script.next, script.replies.size() - 1)];
        if (script.next < script.replies.size()) ++script.next;
        return reply;
      }
    }
    if (!handler) return FakeReply::withStatus(404);
    return handler(request);
  }

  void handle(const httplib::Request& raw, httplib::Response& response) {
    const auto arrived = std::chrono::steady_clock::now();
    RecordedRequest request;
    request.method = raw.method;
    request.path = raw.path;
    if (auto q = raw.target.find('?'); q != std::string::npos) request.rawQuery = raw.target.substr(q + 1);
    request.query = parseForm(request.rawQuery);
    for (const auto& [name, value] : raw.headers) {
      // cpp-httplib adds the peer's addresses as pseudo headers; the client never sent them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      request.headers.emplace_back(name, value);
    }
    request.body = raw.body;
    request.remotePort = raw.remote_port;
    request.arrived = arrived;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    changed.notify_all();

    FakeReply reply;
    try {
      reply = replyFor(request);
    } catch (const std::exception& error) {
      reply = FakeReply::text(std::string("fake server handler failed: ") + error.what(), 500);
    }
    replySent = reply.failure == FakeReply::Failure::none ? std::move(reply.sent) : nullptr;
    if (reply.delay > std::chrono::milliseconds::zero()) {
      // Measured from the arrival: the time the reply takes to make is part of the delay, as a
      // host's latency is, so timing figures can take arrival + delay as the moment it leaves.
      // The connection is looked at every few milliseconds meanwhile, for a client that gives up.
      const int fd = reply.abandoned ? serverSocket(port, raw.remote_port) : -1;
      const auto until = arrived + reply.delay;
      std::unique_lock lock(mutex);
      while (!stopping && std::chrono::steady_clock::now() < until) {
        changed.wait_until(lock, fd < 0 ? until : std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                           [&] { return stopping; });
        if (fd >= 0 && closedByClient(fd)) {
          lock.unlock();
          replySent = nullptr;
          reply.abandoned();
          response.status = 499;  // nobody reads it
          return;
        }
      }
    }

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.failure == FakeReply::Failure::dropConnection) {
      // Promise a body, then give up: the client sees the connection close mid-reply.
      response.set_content_provider(
          1024, reply.contentType, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.endless) {
      std::string chunk = reply.body.empty() ? std::string(64 * 1024, 'x') : reply.body;
      response.set_chunked_content_provider(
          reply.contentType, [this, chunk, pause = reply.chunkPause](std::size_t offset, httplib::DataSink& sink) {
            std::unique_lock lock(mutex);
            if (offset > 0 && pause.count() > 0) changed.wait_for(lock, pause, [this] { return stopping; });
            if (stopping) return false;
            lock.unlock();
            return sink.write(chunk.data(), chunk.size());
          });
      return;
    }
    if (!reply.body.empty() && compressible(reply.contentType) && acceptsGzip(raw.get_header_value("Accept-Encoding"))) {
      sendGzipped(response, reply.body, reply.contentType);
      return;
    }
    if (!reply.body.empty() || reply.status != 204) response.set_content(reply.body, reply.contentType);
  }

  // cpp-httplib would compress a text reply with brotli at its highest level, which takes
  // milliseconds a reply and would count against the client in every timing figure; production
  // servers compress on the fly at a fast level. Such replies are gzipped here (level 1) and sent
  // with their length, which cpp-httplib passes through as it is.
  static bool compressible(const std::string& contentType) {
    const std::string type = contentType.substr(0, contentType.find(';'));
    return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/xml" ||
           type == "application/javascript" || type == "image/svg+xml";
  }

  static bool acceptsGzip(const std::string& acceptEncoding) {
    std::string lower;
    for (char c : acceptEncoding) {
      if (c != ' ') lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::size_t start = 0;
    while (start <= lower.size()) {
      const std::size_t end = std::min(lower.find(',', start), lower.size());
      const std::string item = lower.substr(start, end - start);
      const std::string coding = item.substr(0, item.find(';'));
      // "q=0" refuses a coding; "q=0.5" does not.
      const std::size_t q = item.find(";q=");
      const bool refused = q != std::string::npos && std::strtod(item.c_str() + q + 3, nullptr) <= 0;
      if ((coding == "gzip" || coding == "*") && !refused) return true;
      start = end + 1;
    }
    return false;
  }

  static void sendGzipped(httplib::Response& response, const std::string& body, const std::string& contentType) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      response.set_content(body, contentType);
      return;
    }
    auto packed = std::make_shared<std::string>(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed->data());
    stream.avail_out = static_cast<uInt>(packed->size());
    const int result = deflate(&stream, Z_FINISH);
    packed->resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
      response.set_content(body, contentType);
      return;
    }
    response.set_header("Content-Encoding", "gzip");
    response.set_content_provider(packed->size(), contentType,
                                  [packed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(packed->data() + offset, length);
                                  });
  }
};

FakeServer::FakeServer() : state_(std::make_shared<State>()) { start(); }

FakeServer::FakeServer(ServerTls tls) : state_(std::make_shared<State>()) {
  state_->tls = std::move(tls);
  start();
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::start() {
  fillRequestParserOnce();
  auto& state = *state_;
  if (state.tls) {
    state.server = std::make_unique<httplib::SSLServer>(state.tls->certificateChainFile.c_str(),
                                                        state.tls->privateKeyFile.c_str());
  } else {
    state.server = std::make_unique<httplib::Server>();
  }
  if (!state.server->is_valid()) throw std::runtime_error("fake server: the TLS certificate or key cannot be used");
  State* raw = state_.get();
  // Every kept-alive connection holds a worker; keep plenty, and let idle ones go soon so that
  // stop() does not wait long for a client that still holds a connection.
  state.server->new_task_queue = [raw] {
    auto* pool = new httplib::ThreadPool(64);
    {
      std::lock_guard lock(raw->mutex);
      raw->workersReady = true;
    }
    raw->changed.notify_all();
    return pool;
  };
  state.server->set_keep_alive_timeout(1);
  state.server->set_keep_alive_max_count(100000);
  // A reply goes out as headers and body in separate writes; without this, Nagle's algorithm holds
  // the body until the client's delayed acknowledgement (about 40 ms), which timing figures would
  // count as the code's own.
  state.server->set_tcp_nodelay(true);
  state.server->set_logger([](const httplib::Request&, const httplib::Response&) {
    if (auto sent = std::exchange(replySent, nullptr)) sent();
  });
  auto handler = [raw](const httplib::Request& request, httplib::Response& response) { raw->handle(request, response); };
  state.server->Get(".*", handler);
  state.server->Post(".*", handler);
  state.server->Put(".*", handler);
  state.server->Patch(".*", handler);
  state.server->Delete(".*", handler);
  state.server->Options(".*", handler);
  // cpp-httplib (built as a library here) listens with a backlog of 5: a screenful of pictures
  // asked at once overflows it, and a connection whose handshake the kernel dropped is tried
  // again only a second later, which no real host makes its clients wait. listen() on the
  // listening socket again sets a longer queue.
  auto listening = std::make_shared<int>(-1);
  state.server->set_socket_options([listening](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listening = socket;
  });
  state.port = state.server->bind_to_any_port("127.0.0.1");
  if (*listening >= 0) ::listen(*listening, 128);
  if (state.port <= 0) throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
  state.thread = std::thread([raw] { raw->server->listen_after_bind(); });
  // stop() is a no-op before the accept loop runs, and the loop's worker threads count as the
  // server's own for tests that look at which threads some work leaves behind: wait for both
  // (the pool is made after the loop is marked running, and slowly under ThreadSanitizer).
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.workersReady; });
}

void FakeServer::stop() {
  auto& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.changed.notify_all();
  if (state.server) state.server->stop();
  if (state.thread.joinable()) state.thread.join();
}

int FakeServer::port() const { return state_->port; }
bool FakeServer::isHttps() const { return state_->tls.has_value(); }
std::string FakeServer::host() const { return state_->tls ? state_->tls->host : "127.0.0.1"; }

std::string FakeServer::baseUrl() const {
  return std::string(isHttps() ? "https://" : "http://") + host() + ":" + std::to_string(port());
}

std::string FakeServer::url(const std::string& pathAndQuery) const { return baseUrl() + pathAndQuery; }

std::pair<std::string, std::string> FakeServer::loopbackMapping() const {
  return {host() + ":" + std::to_string(port()), "127.0.0.1"};
}

platform::HttpClientOptions FakeServer::clientOptions(std::optional<std::string> caFile) const {
  platform::HttpClientOptions options;
  options.caFile = std::move(caFile);
  if (host() != "127.0.0.1") options.resolveToLoopback.insert(loopbackMapping());
  return options;
}

void FakeServer::on(const std::string& method, const std::string& path, FakeReply reply) {
  onSequence(method, path, {std::move(reply)});
}

void FakeServer::onSequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake server: a sequence needs at least one reply");
  std::lock_guard lock(state_->mutex);
  state_->scripts[{method, path}] = State::Script{std::move(replies), 0, nullptr};
}

void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[{method, path}] = State::Script{{}, 0, std::move(handler)};
}

void FakeServer::setFallback(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

FakeServer::Recorded FakeServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return Recorded(state_->requests.begin(), state_->requests.end());
}

FakeServer::Recorded FakeServer::requests(const std::string& method, const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  Recorded matching;
  for (const auto& request : state_->requests) {
    if (request.method == method && request.path == path) matching.push_back(request);
  }
  return matching;
}

std::size_t FakeServer::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

void FakeServer::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

bool FakeServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count || state_->stopping; }) &&
         state_->requests.size() >= count;
}

int closedPort() {
  FakeServer server;
  const int port = server.port();
  server.stop();
  return port;
}

}  // namespace tavek::test
