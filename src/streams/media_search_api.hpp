#pragma once
// Client of the backend's older stream API: a few scripts in one folder of the legacy host, spoken
// to with JSON bodies, URL queries and one HTML form. It looks up the legacy identifier of a title,
// saves the facts of a newly matched file, lists titles with matched files page by page, and checks
// whether a file is known.
//
// The folder's address comes from the configuration ("legacyStreams", e.g.
// "https://legacy.example/tavek/"); without it every operation throws platform::NotConfigured.
// Transport failures (platform::HttpError) pass through unchanged except where saveStream wraps
// them; replies that do not fit their record throw platform::DecodingError.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "backend/media_asset.hpp"
#include "backend/records.hpp"
#include "platform/http.hpp"
#include "streams/legacy_records.hpp"
#include "streams/trakt_ids.hpp"

namespace tavek::streams {

// A failure of the form submission, in the shape its callers expect: a domain text, a code
// (0 or the HTTP status) and, for a refused status, the status again.
class FormSubmissionError : public std::exception {
 public:
  FormSubmissionError(std::string domain, int code, std::optional<int> statusCode = std::nullopt)
      : domain_(std::move(domain)), code_(code), statusCode_(statusCode) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  std::optional<int> statusCode() const { return statusCode_; }
  const char* what() const noexcept override { return domain_.c_str(); }

 private:
  std::string domain_;
  int code_;
  std::optional<int> statusCode_;
};

class MediaSearchAPI {
 public:
  // Reads the folder addresses from the configuration (absent addresses fail on use, not here).
  MediaSearchAPI();
  // An explicit folder address (a final "/" is added when missing) and transport.
  MediaSearchAPI(std::optional<std::string> baseURL, std::shared_ptr<platform::HttpClient> http,
                 std::optional<std::string> baseURL2 = std::nullopt);
  virtual ~MediaSearchAPI() = default;

  // The production folder (with its final slash), prefix of every script address.
  const std::optional<std::string>& baseURL() const { return baseURL_; }
  // The test folder; configured as extra["testBaseUrl"] of "legacyStreams". Nothing reads it.
  const std::optional<std::string>& baseURL2() const { return baseURL2_; }

  // The legacy identifier of a title from its identifiers, with the backend's record of the title
  // as a fallback for IMDb, TMDb and Trakt numbers. `type` is "movie" or "tvShow".
  // Absent ids: APIError(invalidIDs) before any request. A refused status or a reply whose
  // success is false: MyStreamAPIError (apiError with the reply's text, else httpError).
  virtual MediaSearchResponse searchMedia(const std::optional<TraktIds>& ids,
                                          const std::optional<backend::ExternalIdSearchResult>& external,
                                          const std::string& type);
  // Whether the legacy API knows a file by its identifier at its host; false without a request
  // when the identifier is absent.
  virtual bool existsIdent(const std::optional<std::string>& ident);
  // The title lookup itself (see searchMedia for its failures).
  virtual MediaSearchResponse searchMedias(const MediaSearchRequest& request);
  // Saves the facts of a matched file. Every failure is a MyStreamAPIError (networkError wraps
  // transport, encoding and decoding failures), except NotConfigured and a task cancellation.
  virtual MyStreamResponse saveStream(const backend::MediaAssetInfo& info);

  // One page of titles with matched files of one provider and type ("movie").
  MediaStreamsResponse getMediaStreams(std::int64_t page, std::int64_t perPage, std::int64_t providerId,
                                       const std::string& type);
  // Submits a whole title entry as a form; returns the reply's "success" text.
  std::string submitMediaEntry(const MediaEntry& entry);

 private:
  std::string scriptURL(const char* script) const;
  platform::HttpResponse send(platform::HttpRequest request) const;

  std::optional<std::string> baseURL_;
  std::optional<std::string> baseURL2_;
  std::shared_ptr<platform::HttpClient> http_;
};

// Kept for the shape of the legacy module: a save in progress has no state of its own.
class SaveStreamInfo {};

namespace legacy_detail {
// Prints "API Error Response: " and what a reader can act on of a reply that did not decode: the
// service, the status, the body's size and content type, and where decoding failed. Never the
// body: the server may echo the request line (its query, the token in the path) into it.
void logUndecodableReply(const platform::HttpResponse& response, const platform::DecodingError& error);
// The request every legacy call sends: 60 s timeout, no credentials.
// `endpoint`: the words of the script's path below the configured address, for the trace.
platform::HttpRequest makeRequest(std::string method, std::string url, platform::console::Endpoint endpoint);
}  // namespace legacy_detail

}  // namespace tavek::streams
