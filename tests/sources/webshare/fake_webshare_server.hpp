#pragma once
// The loopback fake server dressed as the Webshare XML API: endpoints are scripted without the
// "/api" root, every reply is XML, and recorded requests expose their decoded form fields.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::webshare::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> form;
  test::RecordedRequest raw;
  std::optional<std::string> header(const std::string& name) const { return raw.header(name); }
};

class FakeWebshareServer {
 public:
  enum Transport { plainHttp, https };
  // Plain http serves what carries no secret; a log-in and the session go only over https.
  explicit FakeWebshareServer(Transport transport = plainHttp)
      : tls_(transport == https ? test::TlsFixture::localhost() : nullptr),
        server_(tls_ ? std::make_unique<test::FakeServer>(tls_->serverTls()) : std::make_unique<test::FakeServer>()) {}

  std::string baseUrl() const { return server_->url("/api"); }
  // A client that trusts the server's certificate.
  std::shared_ptr<platform::HttpClient> http() const {
    return platform::makeCurlHttpClient(
        server_->clientOptions(tls_ ? std::optional<std::string>(tls_->caFile()) : std::nullopt));
  }

  void reply(const std::string& endpoint, int status, std::string body) {
    test::FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = "text/xml; charset=UTF-8";
    server_->on("POST", "/api" + endpoint, std::move(reply));
  }

  // Answers from a handler, which may hold a reply back (to let something else happen first).
  void replyWith(const std::string& endpoint, test::FakeServer::Handler handler) {
    server_->on("POST", "/api" + endpoint, std::move(handler));
  }
  static test::FakeReply xml(std::string body) {
    test::FakeReply reply;
    reply.body = std::move(body);
    reply.contentType = "text/xml; charset=UTF-8";
    return reply;
  }
  bool waitForRequests(std::size_t count) const { return server_->waitForRequests(count); }

  std::size_t requestCount() const { return server_->requestCount(); }
  test::CheckedList<ReceivedRequest> requests() const {
    test::CheckedList<ReceivedRequest> out;
    for (const auto& raw : server_->requests()) {
      ReceivedRequest request{raw.method, raw.path, raw.body, {}, raw};
      for (const auto& [name, value] : raw.formFields()) request.form[name] = value;
      out.push_back(std::move(request));
    }
    return out;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r.path);
    return out;
  }

 private:
  std::shared_ptr<const test::TlsFixture> tls_;
  std::unique_ptr<test::FakeServer> server_;
};

}  // namespace tavek::webshare::testing
