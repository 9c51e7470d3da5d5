#pragma once
// The client of the HellSpy JSON gateway: a full-text search over the host's video files and the
// playable addresses of one video. No account, no key. The gateway's base address ("https://host/gw")
// comes from the configuration ("hellspy"); without it every request throws platform::NotConfigured.
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/coding.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"

namespace tavek::hellspy {

// The client's error. It has no user text of its own: what() is the case with its detail, e.g.
// "networkError(HTTP status 404)"; consoleText() the same with the underlying error's console text.
class HellSpyError : public std::exception, public platform::ConsoleText {
 public:
  // The transfer failed, the status was not 2xx, or the body did not decode.
  struct NetworkError {
    std::exception_ptr underlying;
    std::string description;
    int status = 0;  // the refused HTTP status, when that was the failure
  };
  struct InvalidURL {};
  struct NoData {};
  struct DecodingError {};
  using Case = std::variant<NetworkError, InvalidURL, NoData, DecodingError>;

  explicit HellSpyError(Case value);
  static HellSpyError networkError(std::exception_ptr underlying, std::string description);
  // A reply whose status is not 2xx.
  static HellSpyError httpStatus(int status);
  static HellSpyError invalidURL() { return HellSpyError(InvalidURL{}); }

  const Case& value() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  const char* what() const noexcept override { return text_.c_str(); }
  // After from(), the service before it and the reply's facts after it, the status once:
  // "hellspy: networkError(HTTP status 410) (17 bytes, text/html)".
  platform::console::Text consoleText() const override;

  // The reply the failure was made of (a refused status, a body that did not decode).
  HellSpyError& from(platform::console::Service service, const platform::console::Reply& reply) {
    service_ = service;
    reply_ = reply;
    return *this;
  }

 private:
  Case value_;
  std::string text_;
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
};

// Ranked by sort order: unknown < sd < hd < fullHD < ultraHD.
enum class StreamInfoQuality { sd, hd, fullHD, ultraHD, unknown };

// "360p", "720p", "1080p", "4k", "unknown".
std::string rawValue(StreamInfoQuality quality);
// Exact, case-sensitive.
std::optional<StreamInfoQuality> streamInfoQualityFromRaw(const std::string& raw);
const std::vector<StreamInfoQuality>& allStreamInfoQualities();
int sortOrder(StreamInfoQuality quality);
inline bool operator<(StreamInfoQuality lhs, StreamInfoQuality rhs) { return sortOrder(lhs) < sortOrder(rhs); }

class HellSpyAPI {
 public:
  bool connectsAheadOfGates() const { return http_ && http_->connectsAheadOfGates(); }
  // Makes the connection of the next search now (platform::HttpClient::preconnect).
  void readySearch() {
    if (http_ && !baseURL_.empty()) http_->preconnect(baseURL_ + "/search", "GET");
  }

  // One search hit. Equal by id alone.
  struct VideoItem {
    std::string structType;
    std::string objectType;
    std::int64_t id = 0;
    std::string title;
    std::string fileHash;
    std::int64_t size = 0;
    std::int64_t duration = 0;
    std::vector<std::string> thumbs;

    friend bool operator==(const VideoItem& lhs, const VideoItem& rhs) { return lhs.id == rhs.id; }
    TAVEK_CODABLE(VideoItem, structType, objectType, id, title, fileHash, size, duration, thumbs)
  };

  // The search reply; "offset" and "limit" are JSON strings.
  struct SearchItemResponse {
    std::vector<VideoItem> items;
    std::string offset;
    std::string limit;
    std::string structType;
    TAVEK_CODABLE(SearchItemResponse, items, offset, limit, structType)
  };

  // A shorter form of the search reply.
  struct SearchResponse {
    std::vector<VideoItem> items;
    TAVEK_CODABLE(SearchResponse, items)
  };

  // The reply for one video: conversions map a height label without its "p" to an address.
  struct VideoResponse {
    std::string title;
    std::int64_t duration = 0;
    std::optional<std::string> download;
    std::map<std::string, std::string> conversions;
    TAVEK_CODABLE(VideoResponse, title, duration, download, conversions)
  };

  // One playable address of a video with its quality label ("720p", "original", ...).
  struct StreamInfo {
    std::string url;
    std::string quality;
    std::string title;

    // The address, when `url` is an absolute http or https address.
    std::optional<platform::Url> streamURL() const;
    // The label lower-cased, matched against the raw values; unknown otherwise.
    StreamInfoQuality streamQuality() const;
    // The height the label names ("2160p" -> 2160, "4k" -> 2160); absent for "original" and
    // other labels. Used to pick the best address.
    std::optional<std::int64_t> height() const;

    bool operator==(const StreamInfo&) const = default;
    TAVEK_CODABLE(StreamInfo, url, quality, title)
  };

  struct Options {
    std::shared_ptr<platform::HttpClient> http;  // the default client when empty
    // "https://host/gw"; from the configuration ("hellspy") when empty.
    std::optional<std::string> baseUrl;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  };

  HellSpyAPI();
  explicit HellSpyAPI(Options options);

  // Empty when the gateway is not configured.
  const std::string& baseURL() const { return baseURL_; }

  // Asks for at most 300 hits. Throws HellSpyError, platform::NotConfigured or platform::Cancelled.
  SearchItemResponse search(const std::string& query) const;
  // The playable addresses of one video: one per conversion ("<key>p"), else the unconverted
  // download ("original"), else none.
  std::vector<StreamInfo> streams(std::int64_t id, const std::string& fileHash) const;

  // Replies larger than this are refused.
  static constexpr std::size_t maxReplyBytes = 8 * 1024 * 1024;

 private:
  // `endpoint`: the words its path below the base is written with, for the request's trace.
  template <class T>
  T get(const std::string& url, platform::console::Endpoint endpoint) const;

  std::shared_ptr<platform::HttpClient> http_;
  std::string baseURL_;
  std::chrono::milliseconds timeout_;
};

}  // namespace tavek::hellspy
