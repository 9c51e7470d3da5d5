// The stream save of the legacy client: the one operation whose every failure is a
// MyStreamAPIError, so that the results screen and the import can tell a refused save apart.
#include "backend/json_coding.hpp"
#include "platform/concurrency.hpp"
#include "platform/coding.hpp"
#include "streams/media_search_api.hpp"

namespace tavek::streams {

MyStreamResponse MediaSearchAPI::saveStream(const backend::MediaAssetInfo& info) {
  auto request = legacy_detail::makeRequest("POST", scriptURL("ombex_api_stream.php"), "/ombex_api_stream.php");
  request.headers.emplace_back("Content-Type", "application/json");

  platform::HttpResponse response;
  try {
    request.body = backend::coding::encodeText(info);
    response = send(std::move(request));
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const MyStreamAPIError&) {
    throw;
  } catch (...) {
    throw MyStreamAPIError::networkError(std::current_exception());
  }
  const platform::console::Service service("legacyStreams");
  if (response.status < 100 || response.status > 999)
    throw MyStreamAPIError(MyStreamAPIError::InvalidResponse{}).from(service, platform::console::Reply(response));

  std::optional<MyStreamResponse> reply;
  std::exception_ptr decodeFailure;
  try {
    reply = platform::decodeText<MyStreamResponse>(response.body);
  } catch (const platform::DecodingError&) {
    decodeFailure = std::current_exception();
  }

  const bool accepted = response.status >= 200 && response.status <= 299;
  if (accepted && !reply)
    throw MyStreamAPIError::networkError(decodeFailure).from(service, platform::console::Reply(response));
  if (!reply) throw MyStreamAPIError::httpError(response.status).from(service, platform::console::Reply(response));
  // A reply that says it failed is a failure whatever its status; one that says it succeeded
  // counts only with a success status.
  if (accepted && reply->success) return *reply;
  throw MyStreamAPIError::apiError(reply->error.value_or("Unknown error")).from(service, platform::console::Reply(response));
}

}  // namespace tavek::streams
