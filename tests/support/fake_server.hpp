#pragma once
// A loopback HTTP/HTTPS server for tests. It listens on 127.0.0.1 on a free port, records every
// request, and answers from scripted replies per (method, path) or from a handler function.
// Replies can be delayed (a delay ends early when the server stops, or when the client closes the
// connection, which the reply's `abandoned` hears) or fail by dropping the connection half-way. Methods: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS (cpp-httplib answers
// other method names with 400 before any handler runs, so they are not recorded). Text replies
// go out gzip-compressed at a fast level when the client accepts that (our transport does and
// decodes them), as production servers compress on the fly.
//
//   test::FakeServer server;                                   // or FakeServer(tls.serverTls())
//   server.on("GET", "/3/movie/1", test::FakeReply::json(R"({"id":1})"));
//   auto client = platform::makeCurlHttpClient(server.clientOptions());
//   client->send({.url = server.url("/3/movie/1?api_key=k")});
//   EXPECT_EQ(server.requests()[0].queryValue("api_key"), "k");
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.hpp"

namespace tavek::test {

// Recorded requests: reading one that never arrived (a slow run) throws std::out_of_range, which
// fails that one test instead of crashing the test binary. Assert the count first all the same.
template <class T>
class CheckedList : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  const T& operator[](std::size_t i) const { return this->at(i); }
  T& operator[](std::size_t i) { return this->at(i); }
  const T& front() const { return this->at(0); }
  const T& back() const { return this->at(this->size() - 1); }
  T& front() { return this->at(0); }
  T& back() { return this->at(this->size() - 1); }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;      // decoded path, without the query
  std::string rawQuery;  // as sent, without '?'
  Fields query;          // decoded ('+' is a space), in the order sent
  Fields headers;        // as received (cpp-httplib keeps them sorted by name)
  std::string body;
  int remotePort = 0;    // the client's port: equal ports mean a reused connection
  // When the server had it whole, before its handler ran: a reply's delay counts from here.
  std::chrono::steady_clock::time_point arrived{};

  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
  std::optional<std::string> queryValue(const std::string& name) const;
  Fields formFields() const;  // the body read as application/x-www-form-urlencoded
  std::optional<std::string> formValue(const std::string& name) const;
};

struct FakeReply {
  enum class Failure {
    none,
    dropConnection,  // sends the status line and headers, then closes before the promised body
  };
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Fields headers;
  std::chrono::milliseconds delay{0};  // from the request's arrival to the answer; ends early when the server stops
  Failure failure = Failure::none;
  bool endless = false;  // streams `body` (chunked) over and over until the client gives up
  std::chrono::milliseconds chunkPause{0};  // with `endless`: the wait before each further chunk
  // Called once the whole reply has been written to the connection (not for a dropped one).
  std::function<void()> sent;
  // Called when the client closes the connection while the reply waits out its delay (a cancelled
  // transfer): the reply is then not sent, and `sent` is not called.
  std::function<void()> abandoned;

  static FakeReply json(std::string body, int status = 200);
  static FakeReply text(std::string body, int status = 200);
  static FakeReply withStatus(int status);
  static FakeReply redirect(std::string location, int status = 302);
  static FakeReply dropConnection();
  FakeReply after(std::chrono::milliseconds wait) &&;
  FakeReply withHeader(std::string name, std::string value) &&;
};

// The certificate chain and key an HTTPS server presents (PEM files).
struct ServerTls {
  std::string certificateChainFile;  // leaf first, then intermediates
  std::string privateKeyFile;
  std::string host = "localhost";    // the name the certificate is for; used in url()
};

class FakeServer {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  FakeServer();                         // plain HTTP
  explicit FakeServer(ServerTls tls);   // HTTPS
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const;
  bool isHttps() const;
  std::string host() const;  // "127.0.0.1" for HTTP, the certificate's host for HTTPS
  // "http://127.0.0.1:PORT" or "https://localhost:PORT".
  std::string baseUrl() const;
  std::string url(const std::string& pathAndQuery) const;
  // "host:PORT" -> "127.0.0.1", for HttpClientOptions::resolveToLoopback.
  std::pair<std::string, std::string> loopbackMapping() const;
  // Client options that reach this server (the mapping; add the CA file for HTTPS yourself or
  // pass it here).
  platform::HttpClientOptions clientOptions(std::optional<std::string> caFile = std::nullopt) const;

  // Scripted replies. A later call for the same method and path replaces the earlier one.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  // Successive replies for successive requests; the last one repeats.
  void onSequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
  void on(const std::string& method, const std::string& path, Handler handler);
  // Answers everything that no script matches (default: 404 with an empty body).
  void setFallback(Handler handler);

  using Recorded = CheckedList<RecordedRequest>;
  Recorded requests() const;
  Recorded requests(const std::string& method, const std::string& path) const;
  std::size_t requestCount() const;
  void clearRequests();
  // Blocks until at least `count` requests arrived (or the timeout passed); returns whether they did.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Stops listening, ends pending delays, and waits for the server's threads.
  void stop();

 private:
  struct State;
  void start();
  std::shared_ptr<State> state_;
};

// A loopback port that nothing listens on: bound once by a server that is then stopped.
int closedPort();

}  // namespace tavek::test
