#pragma once
// A loopback stand-in for the Webshare XML API: records every request (path, headers, form)
// and answers each path with a scripted status and body.
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavek::webshare::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> form;  // decoded
  std::multimap<std::string, std::string> headers;
  std::optional<std::string> header(const std::string& name) const {
    auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
};

struct ScriptedReply {
  int status = 200;
  std::string body;
};

class FakeWebshareServer {
 public:
  using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

  FakeWebshareServer() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeWebshareServer() {
    server_.stop();
    thread_.join();
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

  void reply(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    handlers_[path] = [status, body = std::move(body)](const ReceivedRequest&) { return ScriptedReply{status, body}; };
  }
  void reply(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
  }

  static std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest received{req.method, req.path, req.body, {}, {}};
    for (const auto& [name, value] : req.headers) received.headers.emplace(name, value);
    std::size_t start = 0;
    while (start < req.body.size()) {
      std::size_t amp = req.body.find('&', start);
      std::string pair = req.body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      std::size_t eq = pair.find('=');
      received.form[pair.substr(0, eq)] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(received);
      // Scripts name endpoints without the API root's "/api".
      std::string endpoint = req.path.rfind("/api", 0) == 0 ? req.path.substr(4) : req.path;
      auto found = handlers_.find(endpoint);
      if (found != handlers_.end()) handler = found->second;
    }
    ScriptedReply reply = handler ? handler(received) : ScriptedReply{404, "not scripted"};
    res.status = reply.status;
    res.set_content(reply.body, "text/xml; charset=UTF-8");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace tavek::webshare::testing
