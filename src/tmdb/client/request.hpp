#pragma once
// Request objects: one per TMDb endpoint call, each a small type whose constructor computes the
// path, the query items, the method and the body from its arguments. The API client adds the key,
// the headers and the base address.
//
//   struct MovieRequest : DecodableAPIRequest<Movie> {
//     MovieRequest(std::int64_t id, const std::optional<std::string>& language)
//         : DecodableAPIRequest("/movie/" + std::to_string(id), "/movie/{}", QueryItems().add("language", language)) {}
//   };
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/coding.hpp"
#include "platform/console.hpp"

namespace tavek::tmdb {

enum class APIRequestMethod { get, post, delete_ };

namespace APIRequestQueryItem {
// A query item's name as it travels ("page").
using Name = std::string;
}  // namespace APIRequestQueryItem

// A fresh random UUID text (version 4).
std::string makeRequestID();

// A request's identifier given by the caller (a replayed or logged request keeps its own); a
// distinct type so that it can lead the constructor's arguments without being taken for a path.
struct RequestID {
  explicit RequestID(std::string uuid) : uuid(std::move(uuid)) {}
  std::string uuid;
};

// The text form of a query value: text unchanged, integers in decimal, truth values
// "true"/"false", anything with description() (the sort orders) as that text.
inline std::string queryText(const std::string& value) { return value; }
inline std::string queryText(const char* value) { return value; }
inline std::string queryText(bool value) { return value ? "true" : "false"; }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
std::string queryText(T value) {
  return std::to_string(value);
}
template <class T>
  requires requires(const T& v) {
    { v.description() } -> std::convertible_to<std::string>;
  }
std::string queryText(const T& value) {
  return value.description();
}

// Query items name -> value text. An absent optional adds nothing.
class QueryItems {
 public:
  QueryItems() = default;
  template <class T>
  QueryItems&& add(const APIRequestQueryItem::Name& name, const T& value) && {
    items_[name] = queryText(value);
    return std::move(*this);
  }
  template <class T>
  QueryItems&& add(const APIRequestQueryItem::Name& name, const std::optional<T>& value) && {
    if (value) items_[name] = queryText(*value);
    return std::move(*this);
  }
  template <class T>
  void set(const APIRequestQueryItem::Name& name, const T& value) {
    items_[name] = queryText(value);
  }
  template <class T>
  void set(const APIRequestQueryItem::Name& name, const std::optional<T>& value) {
    if (value) items_[name] = queryText(*value);
  }
  const std::map<std::string, std::string>& items() const { return items_; }
  operator const std::map<std::string, std::string>&() const { return items_; }

 private:
  std::map<std::string, std::string> items_;
};

// A record with no fields; encodes as "{}". No request sends one.
struct EmptyBody {
  bool operator==(const EmptyBody&) const = default;
  static const platform::FieldTable& tavekCodingFields() {
    static const platform::FieldTable table{std::initializer_list<platform::FieldInfo>{}};
    return table;
  }
};

template <class Body, class ResponseType>
class CodableAPIRequest {
 public:
  using BodyType = Body;
  using Response = ResponseType;

  // `endpoint`: the words `path` is written with ("/movie/{}/credits"), for the request's trace.
  // Every request names it: there is no constructor without one.
  CodableAPIRequest(std::string path, platform::console::Endpoint endpoint,
                    std::map<std::string, std::string> queryItems = {}, APIRequestMethod method = APIRequestMethod::get,
                    std::map<std::string, std::string> headers = {}, std::optional<Body> body = std::nullopt)
      : CodableAPIRequest(RequestID(makeRequestID()), std::move(path), endpoint, std::move(queryItems), method,
                          std::move(headers), std::move(body)) {}
  CodableAPIRequest(RequestID id, std::string path, platform::console::Endpoint endpoint,
                    std::map<std::string, std::string> queryItems = {}, APIRequestMethod method = APIRequestMethod::get,
                    std::map<std::string, std::string> headers = {}, std::optional<Body> body = std::nullopt)
      : id_(std::move(id.uuid)),
        path_(std::move(path)),
        endpoint_(endpoint),
        queryItems_(std::move(queryItems)),
        method_(method),
        headers_(std::move(headers)),
        body_(std::move(body)) {}

  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }
  platform::console::Endpoint endpoint() const { return endpoint_; }
  const std::map<std::string, std::string>& queryItems() const { return queryItems_; }
  APIRequestMethod method() const { return method_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::optional<Body>& body() const { return body_; }

  // Two requests built from the same arguments are equal; the identifier is not compared.
  friend bool operator==(const CodableAPIRequest& a, const CodableAPIRequest& b) {
    return a.path_ == b.path_ && a.queryItems_ == b.queryItems_ && a.method_ == b.method_ &&
           a.headers_ == b.headers_ && a.body_ == b.body_;
  }

 private:
  std::string id_;
  std::string path_;
  platform::console::Endpoint endpoint_;
  std::map<std::string, std::string> queryItems_;
  APIRequestMethod method_;
  std::map<std::string, std::string> headers_;
  std::optional<Body> body_;
};

// A request without a body.
template <class ResponseType>
class DecodableAPIRequest : public CodableAPIRequest<EmptyBody, ResponseType> {
 public:
  DecodableAPIRequest(RequestID id, std::string path, platform::console::Endpoint endpoint,
                      std::map<std::string, std::string> queryItems = {}, APIRequestMethod method = APIRequestMethod::get,
                      std::map<std::string, std::string> headers = {})
      : CodableAPIRequest<EmptyBody, ResponseType>(std::move(id), std::move(path), endpoint, std::move(queryItems),
                                                   method, std::move(headers)) {}
  DecodableAPIRequest(std::string path, platform::console::Endpoint endpoint,
                      std::map<std::string, std::string> queryItems = {}, APIRequestMethod method = APIRequestMethod::get,
                      std::map<std::string, std::string> headers = {})
      : CodableAPIRequest<EmptyBody, ResponseType>(std::move(path), endpoint, std::move(queryItems), method,
                                                   std::move(headers)) {}
};

// One path segment from outside text (an identifier): percent-encoded, so it can neither leave
// its segment nor add a query (a whole "." or ".." is escaped too); identifiers made of letters,
// digits, "-", ".", "_" and "~" stay.
std::string pathSegment(std::string_view text);

}  // namespace tavek::tmdb
