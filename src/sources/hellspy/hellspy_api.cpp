/*
 * Queries the HellSpy gateway over HTTP and decodes its replies into search hits and playable
 * addresses. search() and streams() build an address from percent-encoded parts and hand it to
 * get(), which validates, sends and decodes. Failed transfers, refused statuses and undecodable
 * bodies leave get() as HellSpyError, while cancellation and a missing base address keep their own
 * exception types. The label helpers then turn a stream's quality text into a rank or a height for
 * comparison. A client's own state is set at construction, so its requests need no particular
 * order.
 */
#include "sources/hellspy/hellspy_api.hpp"

#include <cctype>
#include <charconv>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/text.hpp"
#include "streams/playable_link.hpp"

namespace tavek::hellspy {

namespace {

// Used for the configuration lookup, the HTTP client and the NotConfigured error. The "hellspy"
// given to from() in get() is written out separately and has to be changed along with it.
const char* const kServiceName = "hellspy";

std::string caseText(const HellSpyError::Case& value) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        // Only this case carries detail. The last branch takes whatever is left, so a new
        // alternative in Case would read "decodingError" until it gets a branch of its own.
        if constexpr (std::is_same_v<T, HellSpyError::NetworkError>) return "networkError(" + c.description + ")";
        else if constexpr (std::is_same_v<T, HellSpyError::InvalidURL>) return "invalidURL";
        else if constexpr (std::is_same_v<T, HellSpyError::NoData>) return "noData";
        else return "decodingError";
      },
      value);
}

std::optional<std::string> configuredBase() {
  return platform::Config::shared().service(kServiceName).baseUrl;
}

}  // namespace

// text_ is built from value_, not from the moved-from parameter, which relies on value_ being
// declared first. Building it once lets what() return a pointer that lives as long as the error.
HellSpyError::HellSpyError(Case value) : value_(std::move(value)), text_(caseText(value_)) {}

HellSpyError HellSpyError::networkError(std::exception_ptr underlying, std::string description) {
  return HellSpyError(NetworkError{std::move(underlying), std::move(description)});
}

// There is no underlying exception, so consoleText() recognizes this case by its non-zero status.
HellSpyError HellSpyError::httpStatus(int status) {
  return HellSpyError(NetworkError{nullptr, "HTTP status " + std::to_string(status), status});
}

platform::console::Text HellSpyError::consoleText() const {
  namespace console = platform::console;
  console::Text words;
  bool givesStatus = false;
  if (const auto* network = std::get_if<NetworkError>(&value_)) {
    // The underlying error says itself (a decoding error by its place, never a key's text).
    if (network->underlying) {
      words = console::Text("networkError(", console::Error(network->underlying), ")");
    } else if (network->status != 0) {
      words = console::Text("networkError(HTTP status ", network->status, ")");
      givesStatus = true;
    } else {
      // The description is left out of the console text when there is neither an underlying error
      // nor a status.
      words = console::Text("networkError");
    }
  } else if (is<InvalidURL>()) {
    words = console::Text("invalidURL");
  } else if (is<NoData>()) {
    words = console::Text("noData");
  } else {
    words = console::Text("decodingError");
  }
  console::Text out;
  if (service_) out += console::Text(*service_, ": ");
  out += words;
  // Only the HTTP status branch has already written the number. After a body that did not decode,
  // the reply's facts keep their status, since nothing before them gives it.
  if (reply_) out += console::Text(" (", givesStatus ? reply_->withoutStatus() : *reply_, ")");
  return out;
}

// ---- StreamInfoQuality ---------------------------------------------------------------------

std::string rawValue(StreamInfoQuality quality) {
  switch (quality) {
    case StreamInfoQuality::sd: return "360p";
    case StreamInfoQuality::hd: return "720p";
    case StreamInfoQuality::fullHD: return "1080p";
    case StreamInfoQuality::ultraHD: return "4k";
    case StreamInfoQuality::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new quality is not handled.
  return "unknown";
}

// streamInfoQualityFromRaw() searches this list, so a new quality missing here could be written as
// text but not read back.
const std::vector<StreamInfoQuality>& allStreamInfoQualities() {
  static const std::vector<StreamInfoQuality> all = {StreamInfoQuality::sd, StreamInfoQuality::hd,
                                                     StreamInfoQuality::fullHD, StreamInfoQuality::ultraHD,
                                                     StreamInfoQuality::unknown};
  return all;
}

std::optional<StreamInfoQuality> streamInfoQualityFromRaw(const std::string& raw) {
  for (auto quality : allStreamInfoQualities())
    if (rawValue(quality) == raw) return quality;
  return std::nullopt;
}

// The rank is separate from the declaration order: unknown is declared last but ranks lowest, so
// any recognized quality beats it.
int sortOrder(StreamInfoQuality quality) {
  switch (quality) {
    case StreamInfoQuality::unknown: return 0;
    case StreamInfoQuality::sd: return 1;
    case StreamInfoQuality::hd: return 2;
    case StreamInfoQuality::fullHD: return 3;
    case StreamInfoQuality::ultraHD: return 4;
  }
  return 0;
}

// ---- StreamInfo ----------------------------------------------------------------------------

std::optional<platform::Url> HellSpyAPI::StreamInfo::streamURL() const {
  return streams::playableLink(url);
}

StreamInfoQuality HellSpyAPI::StreamInfo::streamQuality() const {
  // "4K" becomes "4k" and matches ultraHD. "480p" and "original" match no raw value and give
  // unknown, though height() still reads 480 from the first.
  return streamInfoQualityFromRaw(platform::toLower(quality)).value_or(StreamInfoQuality::unknown);
}

std::optional<std::int64_t> HellSpyAPI::StreamInfo::height() const {
  const std::string label = platform::toLower(quality);
  if (label == "4k" || label == "uhd") return 2160;
  // At least two characters are needed, so a bare "p" is refused and the digit range below is
  // never empty.
  if (label.size() < 2 || label.back() != 'p') return std::nullopt;
  std::int64_t value = 0;
  const char* begin = label.data();
  const char* end = label.data() + label.size() - 1;
  auto [ptr, error] = std::from_chars(begin, end, value);
  // "720p" is read as 720, ending exactly before the "p". "7a0p" stops early at the "a", "-5p"
  // fails the sign test, and a number too large for 64 bits sets the error.
  if (error != std::errc() || ptr != end || value <= 0) return std::nullopt;
  return value;
}

// ---- HellSpyAPI ----------------------------------------------------------------------------

HellSpyAPI::HellSpyAPI() : HellSpyAPI(Options{}) {}

HellSpyAPI::HellSpyAPI(Options options)
    : http_(platform::forService(kServiceName, options.http ? std::move(options.http) : platform::defaultHttpClient())),
      baseURL_(options.baseUrl ? std::move(*options.baseUrl) : configuredBase().value_or("")),
      timeout_(options.timeout) {
  while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
}

template <class T>
T HellSpyAPI::get(const std::string& url, platform::console::Endpoint endpoint) const {
  // Tested before the address is parsed, so a missing configuration is reported as such and not as
  // an invalid address.
  if (baseURL_.empty()) throw platform::NotConfigured(kServiceName);
  if (!platform::Url::parse(url)) throw HellSpyError::invalidURL();
  platform::HttpRequest request;
  request.url = url;
  request.endpoint = endpoint;
  request.maxResponseBytes = maxReplyBytes;
  request.timeout = timeout_;
  platform::HttpResponse response;
  try {
    response = http_->send(request);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const platform::HttpError& error) {
    // The HTTP layer can also report cancellation as an HttpError; converting it leaves callers a
    // single type to catch.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    if (error.reason() == platform::HttpError::Reason::invalidUrl) throw HellSpyError::invalidURL();
    throw HellSpyError::networkError(std::current_exception(), error.what());
  }
  // An error page that happens to decode is still an error page.
  if (response.status < 200 || response.status > 299)
    throw HellSpyError::httpStatus(response.status).from("hellspy", platform::console::Reply(response));
  try {
    return platform::decodeText<T>(response.body);
  } catch (const platform::DecodingError& error) {
    // The caught exception is kept inside the new one, so consoleText() can print the decoding
    // error together with the reply's facts.
    throw HellSpyError::networkError(std::current_exception(), error.what())
        .from("hellspy", platform::console::Reply(response));
  }
}

// The offset is fixed at 0, so there is no paging: hits after the first 300 cannot be reached from
// here.
HellSpyAPI::SearchItemResponse HellSpyAPI::search(const std::string& query) const {
  // Every character outside the unreserved set is encoded, so a title can never end the query
  // item or add one of its own.
  return get<SearchItemResponse>(baseURL_ + "/search?query=" + platform::percentEncode(query) +
                                 "&offset=0&limit=300",
                                 "/search");
}

std::vector<HellSpyAPI::StreamInfo> HellSpyAPI::streams(std::int64_t id, const std::string& fileHash) const {
  // The hash comes from a reply; as one encoded path segment it can only name the video.
  auto reply = get<VideoResponse>(baseURL_ + "/video/" + std::to_string(id) + "/" + platform::percentEncodeSegment(fileHash),
                                  "/video/{}/{}");
  std::vector<StreamInfo> list;
  // The unconverted download is only a fallback: once there is a single conversion, it is not
  // listed.
  if (reply.conversions.empty()) {
    if (reply.download) list.push_back(StreamInfo{*reply.download, "original", reply.title});
    return list;
  }
  // The map runs in text order, so keys "480", "720" and "1080" come out as "1080p", "480p",
  // "720p". Callers that want the best address must compare heights, not positions.
  for (const auto& [key, address] : reply.conversions) list.push_back(StreamInfo{address, key + "p", reply.title});
  return list;
}

}  // namespace tavek::hellspy
