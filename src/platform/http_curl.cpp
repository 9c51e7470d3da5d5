// The libcurl transport.
//
// Each transfer borrows a (multi, easy) handle pair from the client's pool for its whole run and
// gives it back afterwards, so the connections that a pair keeps alive are reused by whichever
// thread borrows it next; a transfer takes a pair that last talked to its origin when one is free.
// (libcurl does not support one connection cache used by concurrent threads, which is why the
// cache is per pair and not in the share handle.) DNS answers and TLS sessions are shared between
// the pairs through a locked share handle.
//
// The trusted certificates (the system bundle and the configured extra file) are read once into
// one store that every TLS context uses; libcurl itself loads none, so a new connection costs a
// handshake and no parse of the bundle.
//
// The transfer runs on the multi interface so that a cancellation can wake the wait at once
// (curl_multi_wakeup) instead of waiting for the next progress tick.
//
// Redirects are followed here, not by libcurl, so that every hop is checked: never from https to
// http, and credentials never go to another host.
//
// A host that announces how long it keeps an idle connection ("Keep-Alive: timeout=N") closes the
// connections it kept about then, all that went idle together at once. A connection idle for
// about that long is not used again: libcurl would find it closing under the request, try the next
// kept one, which is closing too, and give up after a few.
//
// A caller that knows which host it asks next, but not yet what, has the connection made ahead
// (preconnect): the transfer waits, connected, in libcurl's pre-request callback until a GET or
// POST to its origin takes it, and the callback then gives it the taker's target and headers
// before libcurl writes the request (a POST placeholder reads its body through a callback, so the
// taker's body and length go as any POST's do). libcurl cannot hand a finished connection from one
// transfer to another, and ending a transfer before its request closes the connection; hence this.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <optional>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <system_error>
#include <vector>

#include "platform/ca_file.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "platform/http_fields.hpp"
#include "platform/log.hpp"
#include "platform/service_log.hpp"

namespace tavek::platform {

namespace {

constexpr int maxRedirects = 10;
// libcurl's own limit on how long a connection may idle and still be used.
constexpr long defaultMaxIdleSeconds = 118;
constexpr std::size_t maxPooledHandles = 16;
// The origins a pooled pair remembers having talked to (its multi handle keeps a few connections).
constexpr std::size_t rememberedOrigins = 4;

void ensureCurlInitialized() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialized;
}

std::string lowercase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The idle time a host allows, from its "Keep-Alive: timeout=N, max=M"; absent when it says none.
std::optional<long> keepAliveTimeout(const HttpHeaders& headers) {
  for (const auto& item : headerValues(headers, "Keep-Alive")) {
    const auto [name, argument] = headerDirective(item);
    if (name != "timeout") continue;
    if (const auto seconds = deltaSeconds(argument)) return static_cast<long>(std::min<std::int64_t>(*seconds, defaultMaxIdleSeconds));
  }
  return std::nullopt;
}

// Header names whose values are credentials. They are dropped when a redirect leads to another host.
bool isSensitiveHeader(const std::string& name) {
  const std::string n = lowercase(name);
  if (n == "authorization" || n == "proxy-authorization" || n == "cookie") return true;
  for (const char* part : {"api-key", "apikey", "api_key", "token", "secret", "password", "session",
                           "auth"}) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

bool isToken(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool hasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

// A parsed absolute URL, with the parts the redirect rules look at.
struct ParsedUrl {
  std::string full;
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string origin;  // scheme://host:port, what a kept connection is for
  std::string path;    // as sent, without the query
};

struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || !value) return {};
    std::string result(value);
    curl_free(value);
    return result;
  }
};

ParsedUrl parsedFrom(const CurlUrl& url) {
  ParsedUrl parsed;
  parsed.full = url.get(CURLUPART_URL);
  parsed.scheme = lowercase(url.get(CURLUPART_SCHEME));
  parsed.host = lowercase(url.get(CURLUPART_HOST));
  parsed.origin = parsed.scheme + "://" + parsed.host + ":" + url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parsed.path = url.get(CURLUPART_PATH);
  if (parsed.full.empty() || parsed.host.empty() || (parsed.scheme != "http" && parsed.scheme != "https")) {
    throw HttpError(HttpError::Reason::invalidUrl, "only absolute http and https addresses are accepted");
  }
  return parsed;
}

ParsedUrl parseUrl(const std::string& text) {
  if (hasLineBreak(text)) throw HttpError(HttpError::Reason::invalidUrl, "line break in the address");
  CurlUrl url;
  if (curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    throw HttpError(HttpError::Reason::invalidUrl, "the address cannot be parsed");
  }
  return parsedFrom(url);
}

ParsedUrl resolveRedirect(const std::string& base, const std::string& location) {
  if (hasLineBreak(location)) throw HttpError(HttpError::Reason::invalidUrl, "line break in a redirect");
  CurlUrl url;
  if (curl_url_set(url.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.handle, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    throw HttpError(HttpError::Reason::invalidUrl, "the redirect address cannot be parsed");
  }
  return parsedFrom(url);
}

// The service whose configured base address (its own, a mirror or another base it names in
// "extra") holds the address, the longest such base, and the length of that base's path.
std::optional<std::pair<std::string_view, std::size_t>> configuredBaseOf(const ParsedUrl& url) {
  const Config config = Config::sharedSnapshot();
  std::optional<std::pair<std::string_view, std::size_t>> best;  // service, length of its base path
  for (const std::string_view name : knownServiceNames()) {
    const ServiceConfig service = config.service(std::string(name));
    std::vector<std::string> bases = service.mirrors;
    if (service.baseUrl) bases.push_back(*service.baseUrl);
    for (const auto& [key, value] : service.extra)
      if (key.ends_with("BaseUrl")) bases.push_back(value);
    for (const auto& text : bases) {
      ParsedUrl base;
      try {
        base = parseUrl(text);
      } catch (const HttpError&) {
        continue;
      }
      std::string_view path = base.path;
      while (!path.empty() && path.back() == '/') path.remove_suffix(1);
      if (base.origin != url.origin || !url.path.starts_with(path) ||
          (url.path.size() > path.size() && url.path[path.size()] != '/'))
        continue;
      if (!best || path.size() > best->second) best.emplace(name, path.size());
    }
  }
  return best;
}

// What a request trace shows of where a request goes: "<service> <path below its base>" (its
// endpoint's words, every other segment by its size; "(a link a reply gave)" for such a link) for
// a request below a configured service's base address, a mirror or another base it names in
// "extra" (the longest base that holds it), as what the user put in a base path (a token) is not
// the console's to print; any other request by what it is for where no service asks it, as its
// failure line names it ("a picture (another host)"), else by its host. Never the query.
console::Text tracedTarget(const ParsedUrl& url, const HttpRequest& request) {
  const auto best = configuredBaseOf(url);
  // Below no configured base, the path is nobody's to print: it may be a token the user put in a
  // base that this request no longer lies under.
  if (!best) {
    if (request.service.empty() && !request.purpose.empty()) return serviceLabel({}, url.full, {}, request.purpose);
    return console::Text(console::Host(url.full));
  }
  // A link a reply gave holds the reply's words (a token, a file name): none of the source's.
  if (request.endpoint.followsReplyLink())
    return console::Text(console::Service::named(best->first), " (a link a reply gave)");
  return console::Text(console::Service::named(best->first), " ",
                       console::RequestPath(url.path.substr(best->second), request.endpoint));
}

HttpError::Reason reasonFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return HttpError::Reason::refused;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Reason::timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::Reason::invalidUrl;
    case CURLE_ABORTED_BY_CALLBACK: return HttpError::Reason::cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return HttpError::Reason::tls;
    default: return HttpError::Reason::other;
  }
}

// Failures of the connection itself rather than of what was asked or answered: the host is gone,
// slow or unreachable for now.
bool isTransportCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return true;
    default: return false;
  }
}

// What one hop of a transfer collects.
struct Transfer {
  std::size_t maxBytes = 0;
  std::chrono::milliseconds idleLimit{0};  // the longest silence allowed
  // When bytes last moved either way (the start, a header line, body bytes, upload progress):
  // what the idle limit is measured from.
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;
  bool headOnly = false;  // a HEAD's Content-Length describes a body that never comes
  bool tooLarge = false;
  bool tlsCheckRejected = false;
  HttpHeaders headers;
  std::string body;
  CURL* easy = nullptr;
  const std::function<bool(std::string_view, std::int64_t)>* sink = nullptr;
  bool sinkStopped = false;
};

// The transfer running on this thread; the TLS check (which runs inside curl_multi_perform on
// this thread) marks its rejection here.
thread_local Transfer* activeTransfer = nullptr;

// Whether the body of the reply being received goes to the request's receiver (2xx replies only).
bool sinksBody(const Transfer& transfer) {
  if (!transfer.sink || !*transfer.sink) return false;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->lastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->headers.clear();  // a new response (after 100 Continue, for one)
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!transfer->headOnly && !sinksBody(*transfer) && lowercase(name) == "content-length") {
    std::size_t announced = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
    if (error == std::errc() && announced > transfer->maxBytes) {
      transfer->tooLarge = true;
      return 0;  // stop before reading a byte of a body we would throw away
    }
  }
  transfer->headers.emplace_back(std::move(name), std::string(value));
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (sinksBody(*transfer)) {
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if ((*transfer->sink)(std::string_view(data, length), static_cast<std::int64_t>(expected))) return length;
    transfer->sinkStopped = true;
    return 0;
  }
  if (transfer->body.size() + length > transfer->maxBytes) {
    transfer->tooLarge = true;
    return 0;
  }
  transfer->lastActivity = std::chrono::steady_clock::now();
  transfer->body.append(data, length);
  return length;
}

// Bytes moving either way count as activity: a large request body still going out, or reply
// bytes that a decoder holds back before it hands out any body.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (uploaded != transfer->uploaded || downloaded != transfer->downloaded) {
    transfer->uploaded = uploaded;
    transfer->downloaded = downloaded;
    transfer->lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

struct Cancellation {
  std::stop_token caller;
  std::stop_token task;
  bool requested() const { return caller.stop_requested() || task.stop_requested(); }
};

struct HandlePair {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::deque<std::string> origins;  // most recent first
  // In the pool: since when it is free, and the idle time past which no transfer would take one
  // of its connections again (CurlHttpClient::deadAfter()).
  std::chrono::steady_clock::time_point freeSince{};
  std::chrono::seconds deadAfter{0};
};

// Why the CA file cannot be used, as the console says it once (the file is the user's).
thread_local console::Text caFileProblem;

// A path that is no regular file is refused by what it is.
[[noreturn]] void refuseCaFile(const std::string& path, mode_t mode) {
  const char* kind = "a device";
  if (S_ISFIFO(mode)) {
    kind = "a FIFO";
    caFileProblem = console::Text("The CA file ", console::File(path), " is not a regular file (a FIFO)");
  } else if (S_ISSOCK(mode)) {
    kind = "a socket";
    caFileProblem = console::Text("The CA file ", console::File(path), " is not a regular file (a socket)");
  } else if (S_ISDIR(mode)) {
    kind = "a folder";
    caFileProblem = console::Text("The CA file ", console::File(path), " is not a regular file (a folder)");
  } else {
    caFileProblem = console::Text("The CA file ", console::File(path), " is not a regular file (a device)");
  }
  throw HttpError(HttpError::Reason::tls, "the CA file " + path + " is not a regular file (" + kind + ")");
}

// Where the PEM reader is in a CA file, kept from the lines it asks for, so that the console names
// a damaged block by its place (the how-manieth block, the line it begins on), never by what it
// holds. A block begins and ends where the reader takes one to: each piece the reader gets (a line,
// or 254 bytes of a longer one, up to its first NUL) is looked at as it looks at it, outside a block
// for "-----BEGIN …-----" (a first piece's byte-order mark and every trailing byte up to a space
// left out), inside one for "-----END ". Lines are counted in the file's own bytes, which a piece
// cut at a NUL hides: the stream says how far it really read.
struct BlockPlaces {
  std::FILE* stream = nullptr;
  long taken = 0;   // bytes of the file the pieces so far took
  long line = 1;    // the line the next piece begins on
  bool inBlock = false;
  bool firstLook = true;  // the next piece is the first the reader looks at for a block
  int blocks = 0;   // begun so far
  long lastBlockLine = 0;

  static long seen(BIO* bio, int operation, const char* text, std::size_t asked, int, long, int result,
                   std::size_t* length) {
    if (operation != (BIO_CB_GETS | BIO_CB_RETURN) || result <= 0 || !length || *length == 0) return result;
    auto& places = *reinterpret_cast<BlockPlaces*>(BIO_get_callback_arg(bio));
    std::string_view piece(text, *length);
    // How many bytes the piece took: all that shows, unless it ends short of a full buffer and of
    // a line's end (a NUL within it, or the file's end), which only the stream's position tells.
    long bytes = static_cast<long>(piece.size());
    if (piece.back() != '\n' && piece.size() + 1 < asked) {
      const long at = std::ftell(places.stream);
      if (at > places.taken && at - places.taken < static_cast<long>(asked)) bytes = at - places.taken;
    }
    const long pieceLine = places.line;
    if (text[bytes - 1] == '\n') ++places.line;
    places.taken += bytes;
    if (!places.inBlock) {
      if (std::exchange(places.firstLook, false) && piece.size() > 3 && piece.starts_with("\xEF\xBB\xBF")) {
        piece.remove_prefix(3);
      }
      while (!piece.empty() && static_cast<signed char>(piece.back()) <= ' ') piece.remove_suffix(1);
      if (piece.starts_with("-----BEGIN ") && piece.ends_with("-----")) {
        places.inBlock = true;
        ++places.blocks;
        places.lastBlockLine = pieceLine;
      }
    } else if (piece.starts_with("-----END ")) {
      places.inBlock = false;
      places.firstLook = true;
    }
    return result;
  }
};

}  // namespace

detail::CaFileTrust::~CaFileTrust() {
  if (blocks_) sk_X509_INFO_pop_free(blocks_, X509_INFO_free);
}

void detail::CaFileTrust::addTo(X509_STORE* store) const {
  for (int i = 0; i < sk_X509_INFO_num(blocks_); ++i) {
    const X509_INFO* block = sk_X509_INFO_value(blocks_, i);
    if (block->x509) X509_STORE_add_cert(store, block->x509);
    if (block->crl) X509_STORE_add_crl(store, block->crl);
  }
  ERR_clear_error();
}

std::size_t detail::CaFileTrust::objects() const {
  std::size_t count = 0;
  for (int i = 0; i < sk_X509_INFO_num(blocks_); ++i) {
    const X509_INFO* block = sk_X509_INFO_value(blocks_, i);
    count += (block->x509 ? 1 : 0) + (block->crl ? 1 : 0);
  }
  return count;
}

// The trust of the CA file, read before any lock is taken. Only a regular file is read (a
// link to one is followed): a FIFO nobody writes would hold the open and the read forever, and a
// device such as /dev/zero reads forever, so anything else is refused by what it is before a read.
// Nor is it opened: opening a device may do something (a watchdog starts, a serial line raises
// its signals), and opening a FIFO lets go a writer waiting on it. The descriptor is opened
// without waiting and looked at again, for a path that changed in between.
detail::CaFileTrust detail::readCaFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) refuseCaFile(path, info.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    const std::string why = std::generic_category().message(error);
    caFileProblem = console::Text("The CA file ", console::File(path), " cannot be read (", console::SystemMessage(why), ")");
    throw HttpError(HttpError::Reason::tls, "the CA file " + path + " cannot be read (" + why + ")");
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const mode_t mode = info.st_mode;
    ::close(fd);
    refuseCaFile(path, mode);
  }
  // Read as OpenSSL's own loading of a file reads it: through a C stream (as BIO_new_file), whose
  // lines the PEM reader measures up to their first NUL, so that a line that starts with a NUL ends
  // the file there and what follows a NUL within a line is passed over. A reader that measures lines
  // by their bytes (a buffer BIO) trusts certificates behind such a line that OpenSSL's loading
  // never reads, and reads a file of zeros to its end. The stream reads 64 KiB a call: its own
  // 4 KiB take 55 calls for the system's bundle, the descriptor alone one a byte.
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block(kBlock);  // outlives the stream, which is closed first
  FILE* stream = ::fdopen(fd, "r");
  if (!stream) {
    ::close(fd);
    throw HttpError(HttpError::Reason::tls, "no memory for the CA file " + path);
  }
  std::unique_ptr<BIO, decltype(&BIO_free_all)> file(BIO_new_fp(stream, BIO_CLOSE), &BIO_free_all);
  if (!file || std::setvbuf(stream, block.data(), _IOFBF, block.size()) != 0) {
    if (!file) std::fclose(stream);
    throw HttpError(HttpError::Reason::tls, "no memory for the CA file " + path);
  }
  // Read as X509_STORE_load_file reads a CA file: every block of a kind it knows, a certificate in
  // the trusted form with its trust settings, a revocation list; and all or nothing, for a damaged
  // block anywhere refuses the whole file. The pass phrase is its own, "": a key in the file asks
  // nobody for one.
  BlockPlaces places{.stream = stream};
  BIO_set_callback_arg(file.get(), reinterpret_cast<char*>(&places));
  BIO_set_callback_ex(file.get(), &BlockPlaces::seen);
  static char noPassPhrase[] = "";
  STACK_OF(X509_INFO)* blocks = PEM_X509_INFO_read_bio(file.get(), nullptr, nullptr, noPassPhrase);
  file.reset();
  ERR_clear_error();
  if (!blocks) {
    // By its place only: what a damaged block holds may be anything, a key pasted in by mistake.
    caFileProblem = console::Text("The CA file ", console::File(path), " holds a damaged block");
    std::string place;
    if (places.blocks > 0) {
      caFileProblem += console::Text(" (block ", places.blocks, ", from line ", places.lastBlockLine, ")");
      place = " (block " + std::to_string(places.blocks) + ", from line " + std::to_string(places.lastBlockLine) + ")";
    }
    throw HttpError(HttpError::Reason::tls, "the CA file " + path + " holds a damaged block" + place);
  }
  CaFileTrust trust(blocks);
  // A file of revocation lists alone is taken, as OpenSSL's loading takes it: it trusts nothing
  // more, and the system's certificates are still there.
  if (trust.objects() == 0) {
    caFileProblem = console::Text("The CA file ", console::File(path), " holds no certificate");
    throw HttpError(HttpError::Reason::tls, "the CA file " + path + " holds no certificate");
  }
  return trust;
}

namespace {

// The system's trust (the bundle libcurl was built to use, else OpenSSL's default places) and
// the CA file's, in one store. The CA file's goes in first: a certificate the system trusts too
// keeps the trust settings the file gives it (a trusted form's), as the file alone would.
X509_STORE* makeTrustStore(const std::optional<detail::CaFileTrust>& extra) {
  X509_STORE* store = X509_STORE_new();
  if (!store) throw HttpError(HttpError::Reason::tls, "no certificate store");
  if (extra) extra->addTo(store);
  std::string bundle;
  std::string folder;
  if (CURL* probe = curl_easy_init()) {
    char* value = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &value) == CURLE_OK && value) bundle = value;
    value = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &value) == CURLE_OK && value) folder = value;
    curl_easy_cleanup(probe);
  }
  bool loaded = false;
  if (!bundle.empty()) loaded = X509_STORE_load_file(store, bundle.c_str()) == 1;
  // Without a bundle, a hashed folder: read lazily, one file per issuer looked up.
  if (!loaded && !folder.empty()) loaded = X509_STORE_load_path(store, folder.c_str()) == 1;
  if (!loaded) X509_STORE_set_default_paths(store);
  ERR_clear_error();  // a missing system file leaves the extra trust, which may be enough
  return store;
}

// One store for each extra file, built once for the whole process and shared by every client
// (each holds a reference): parsing the system bundle takes tens of milliseconds of CPU, which
// every client would otherwise pay again. The extra file is read outside the lock, so that a
// request never waits behind another's read of it. Returns a new reference.
X509_STORE* sharedTrustStore(const std::optional<std::string>& caFile) {
  struct Stores {
    std::mutex mutex;
    std::map<std::optional<std::string>, X509_STORE*> byFile;
    std::set<std::string> reported;  // files whose failure the console has named
    ~Stores() {
      for (auto& [file, store] : byFile) X509_STORE_free(store);
    }
  };
  static Stores stores;
  {
    std::lock_guard lock(stores.mutex);
    if (const auto found = stores.byFile.find(caFile); found != stores.byFile.end() && found->second) {
      X509_STORE_up_ref(found->second);
      return found->second;
    }
  }
  std::optional<detail::CaFileTrust> extra;
  try {
    if (caFile) extra.emplace(detail::readCaFile(*caFile));
  } catch (const HttpError&) {
    // Each request then fails with a general "secure connection" error, which names no file:
    // the console names it, once, before any request's line for a host (logLine waits for nothing).
    std::lock_guard lock(stores.mutex);
    if (stores.reported.insert(*caFile).second) {
      logLine(caFileProblem.empty() ? console::Text("The CA file ", console::File(*caFile), " cannot be used")
                                    : caFileProblem,
              ": no request goes out, HTTPS or plain http, until the file is mended or \"caFile\" is taken out "
              "of config.json");
    }
    throw;
  }
  std::lock_guard lock(stores.mutex);
  auto& shared = stores.byFile[caFile];
  if (!shared) shared = makeTrustStore(extra);
  X509_STORE_up_ref(shared);
  return shared;
}

// While the CA file is unusable every request fails, plain http ones too: the trust is read before
// any request goes out, whatever its scheme. The file is named once (above); each host
// then gets one line of its own, so that the console says which services are cut off and why
// without a line for every request, and the error says that it was told.
HttpError toldForHost(HttpError error, const std::string& host, const std::optional<std::string>& caFile) {
  if (!caFile) return error;
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> told;
  // Kept by what the line says: hosts the configuration does not name are all "another host".
  const console::Authority where("https://" + host);
  bool first = false;
  {
    std::lock_guard lock(mutex);
    first = told.emplace(*caFile, where.text()).second;
  }
  if (first)
    logLine(where, ": no request goes out while the CA file ", console::File(*caFile), " cannot be used");
  error.setTold();
  return error;
}

// The address a hop's request was sent to when a redirect led to the hop (`redirectedBy`, the
// status that did; 0 for the first hop), by which the console names the hop; empty for the first
// hop, whatever connection it took. Carried, never inferred from the hop's address: a request
// that takes a connection made ahead goes out on a transfer begun for another address.
std::string_view redirectedFrom(int redirectedBy, const HttpRequest& request) {
  return redirectedBy == 0 ? std::string_view() : std::string_view(request.url);
}

// A transfer that failed on the way (no connection, time-out, connection lost, TLS): the console
// names the service and the cause once while that cause lasts (service_log.hpp), and the error
// says that it was told, so that the service's client, a screen or a row adds no line of its own
// (in the viewer's language or not) each time it asks again.
HttpError toldOnTheWay(HttpError error, const ParsedUrl& target, const HttpRequest& request, int redirectedBy) {
  reportServiceFailure(request.service, target.full, error.cause(), redirectedFrom(redirectedBy, request),
                       request.purpose);
  error.setTold();
  return error;
}

class CurlHttpTransfers;

std::atomic<int> sharesAlive{0};
std::mutex beforeExpiredCloseMutex;
std::function<void()> beforeExpiredClose;
std::mutex beforeIdleGroupCloseMutex;
std::function<void()> beforeIdleGroupClose;

// The DNS answers (and TLS sessions) that a client's handles share. A handle uses them until its
// cleanup is over, and handles past their host's limit are cleaned up in the background: the
// client and those cleanups own this together, so it ends after the last handle that used it.
class CurlShare {
 public:
  explicit CurlShare(bool tlsSessions) : handle_(curl_share_init()) {
    if (!handle_) throw HttpError(HttpError::Reason::other, "libcurl could not be initialised");
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (tlsSessions) curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    sharesAlive.fetch_add(1);
  }
  ~CurlShare() {
    if (curl_share_cleanup(handle_) == CURLSHE_OK) sharesAlive.fetch_sub(1);
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* handle() const { return handle_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlShare*>(user)->mutexes_[static_cast<std::size_t>(data) % lockCount].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlShare*>(user)->mutexes_[static_cast<std::size_t>(data) % lockCount].unlock();
  }

  static constexpr std::size_t lockCount = CURL_LOCK_DATA_LAST;
  CURLSH* handle_;
  std::array<std::mutex, lockCount> mutexes_;
};

class CurlHttpClient final : public HttpClient {
  friend class CurlHttpTransfers;

 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {
    ensureCurlInitialized();
    for (const auto& [hostPort, address] : options_.resolveToLoopback) {
      if (address != "127.0.0.1" && address != "::1" && address != "[::1]") {
        throw HttpError(HttpError::Reason::invalidUrl, "host mappings may only point at the loopback address");
      }
      std::string entry = hostPort + ":" + address;
      resolve_ = curl_slist_append(resolve_, entry.c_str());
    }
    // Loopback never goes through a proxy from the environment (a test's mapped host names
    // included); the environment's own exceptions stay in force.
    const char* fromEnvironment = std::getenv("no_proxy");
    if (!fromEnvironment || !*fromEnvironment) fromEnvironment = std::getenv("NO_PROXY");
    noProxy_ = fromEnvironment && *fromEnvironment ? std::string(fromEnvironment) + "," : std::string();
    noProxy_ += "localhost,127.0.0.1,::1";
    for (const auto& mapping : options_.resolveToLoopback) {
      const std::string& hostPort = mapping.first;
      std::string host = hostPort.substr(0, hostPort.rfind(':'));
      if (!host.empty()) noProxy_ += "," + host;
    }
    // A resumed TLS session skips certificate verification, and with it the chain check; with a
    // check in force every new connection does a full handshake.
    share_ = std::make_shared<CurlShare>(!options_.tlsChainCheck);
  }

  ~CurlHttpClient() override {
    for (auto& pair : pool_) {
      curl_easy_cleanup(pair.easy);
      curl_multi_cleanup(pair.multi);
    }
    curl_slist_free_all(resolve_);
    if (store_) X509_STORE_free(store_);
  }

  HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
    // The caller's token, and the current task's as well: cancelling the task always ends the
    // transfer, whatever token the caller passed.
    Cancellation cancellation{stop, currentStopToken()};
    Hop hop = firstHop(request);
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    // One trace for each hop, written as it goes out (HopTrace), whichever connection takes it.
    HopTrace trace{&hop, 0, &request};
    std::optional<HttpResponse> first;
    if (auto gate = currentSendGate(); gate && !gate->isOpen()) {
      first = sendAhead(*gate, hop, request, cancellation, deadline, trace);
    } else if ((hop.method == "GET" && hop.body.empty()) || hop.method == "POST") {
      first = takeParked(hop, request, cancellation, deadline, trace);
    }
    int redirectedBy = 0;  // the status that led to this hop, 0 for the first
    for (int count = 0;; ++count) {
      HttpResponse response = count == 0 && first ? std::move(*first)
                                                  : perform(hop.url, hop.method, hop.headers, hop.body, request,
                                                            deadline, cancellation, nullptr, redirectedBy, &trace);
      redirectedBy = response.status;
      if (!followRedirect(request, response, count, hop)) return response;
      trace = HopTrace{&hop, redirectedBy, &request};
    }
  }

  bool connectsAheadOfGates() const override { return true; }

  void preconnect(const std::string& url, const std::string& method, std::stop_token stop,
                  const std::string& service) override {
    Cancellation own{stop, currentStopToken()};
    if (own.requested() || (method != "GET" && method != "POST")) return;
    ParsedUrl target;
    try {
      target = parseUrl(url);
      trustStore();
    } catch (const HttpError&) {
      return;  // a request to it would fail the same way, and say so
    }
    const auto holdFor = holdLimit(target);
    if (holdFor <= std::chrono::milliseconds::zero()) return;
    auto parked = std::make_shared<Parked>();
    parked->method = method;
    parked->key = parkingKey(target.origin, method);
    {
      std::lock_guard lock(parkedMutex_);
      if (!parked_.emplace(parked->key, parked).second) return;  // one is ready already
    }
    // The caller's cancellation lets the connection go, whether or not a request has taken it: the
    // transfer runs on the caller's thread, which a cancelled task must not keep. A taker whose
    // request had not gone out yet sends it anew on a connection of its own; the taker's own
    // cancellation ends the transfer too (takeParked).
    auto abandon = [this, &parked] {
      std::lock_guard lock(parkedMutex_);
      parked->stopper.request_stop();
      parked->changed.notify_all();
    };
    std::stop_callback abandonForCaller(own.caller, abandon);
    std::stop_callback abandonForTask(own.task, abandon);

    HttpRequest placeholder;
    placeholder.url = target.full;
    placeholder.service = service;
    const auto now = std::chrono::steady_clock::now();
    // libcurl's own limit only backs up the taker's, which counts from the taking.
    const auto deadline = now + holdFor + std::chrono::minutes(10);
    GateHold hold{nullptr, nullptr, nullptr, now + holdFor, {}, std::nullopt, false, false};
    hold.parked = parked.get();
    hold.client = this;
    const Cancellation cancellation{parked->stopper.get_token(), std::stop_token{}};
    hold.cancellation = &cancellation;
    TransportFailureWatch watch;
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    try {
      response = perform(target, method, {}, {}, placeholder, deadline, cancellation, &hold);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(parkedMutex_);
      unpark(*parked);
      if (!parked->hop) return;  // nobody took it: nothing was sent on it
      parked->unused = !response && (!hold.openedAt || hold.diedUnused);
      if (response) response->effectiveUrl = parked->hop->url.full;
      parked->response = std::move(response);
      parked->error = error;
      parked->sawFailure = watch.sawFailure();
      parked->sawServerError = watch.sawServerError();
      parked->finished = true;
    }
    parked->changed.notify_all();
  }

  // One request of a transfer: the first, or a redirect's.
  struct Hop {
    ParsedUrl url;
    std::string method;
    HttpHeaders headers;
    std::string body;
  };

  // A hop's trace: the first by its service and the path below that service's base, a redirect's
  // by its status and the scheme and host it points to (the path a server sent may echo a token).
  // It names no query: search words and keys travel there.
  static void traceHop(const Hop& hop, int redirectedBy, const HttpRequest& request) {
    struct Method {
      std::string_view name;
      console::Words words;
    };
    static constexpr Method kMethods[] = {{"GET", "GET"}, {"POST", "POST"},     {"HEAD", "HEAD"},
                                          {"PUT", "PUT"}, {"DELETE", "DELETE"}, {"PATCH", "PATCH"}};
    console::Part method("a request");
    for (const Method& known : kMethods)
      if (hop.method == known.name) method = known.words;
    if (redirectedBy == 0)
      logDebug("Request: ", method, " ", tracedTarget(hop.url, request));
    else
      logDebug("Request: ", method, " ", redirectedService(request), "after ", console::Redirect(redirectedBy, hop.url.full));
  }

  // Whose request a redirect's hop continues, as its first hop was traced (by the configured base
  // it lay under) or else as the request names its service, or what it is for where no service
  // asks it: traces of several services' requests interleave, and the hop's own address may lie
  // under no base.
  static console::Text redirectedService(const HttpRequest& request) {
    std::optional<console::Service> service;
    try {
      if (const auto best = configuredBaseOf(parseUrl(request.url))) service = console::Service::named(best->first);
    } catch (const HttpError&) {
    }
    if (!service && !request.service.empty()) service = console::Service::named(request.service);
    if (service) return console::Text(*service, " ");
    if (!request.purpose.empty()) return console::Text(request.purpose, " ");
    return {};
  }

  // The trace of one hop, written once, as the hop's request goes out on a connection that is up
  // (TCP and TLS): from libcurl's pre-request callback on a connection of its own, new or reused,
  // or a group's (onTracedPrerequest), or, held on a connection made ahead (by a gate or by
  // preconnect()), as it is let go on it. A hop whose connection could not be made (refused, a
  // name that does not resolve, a TLS handshake that fails) sent nothing and has none, nor has one
  // readied and then dropped (its gate never opened, it was cancelled first). libcurl sends a
  // request again on a new connection when the reused one it went out on turns out closed before
  // any reply (the host closed it as the request crossed), and calls the callback again; and a
  // held request whose connection the host had dropped is sent anew the same way: one request,
  // one trace.
  struct HopTrace {
    const Hop* hop = nullptr;
    int redirectedBy = 0;  // the status that led to the hop, 0 for the first
    const HttpRequest* request = nullptr;
    bool written = false;

    void sent() {
      if (written) return;
      written = true;
      if (debugLogging()) traceHop(*hop, redirectedBy, *request);
    }
  };

  static int onTracedPrerequest(void* data, char*, char*, int, int) {
    static_cast<HopTrace*>(data)->sent();
    return CURL_PREREQFUNC_OK;
  }

  // A connection made ahead by preconnect(): connected, it waits for a request of its method to its
  // origin to take it. Its fields are guarded by parkedMutex_.
  struct Parked {
    std::string method;  // GET or POST: what may take it
    std::string key;     // in parked_
    std::condition_variable changed;
    const Hop* hop = nullptr;  // the taker's first hop, once taken (the taker waits for `finished`)
    const HttpRequest* request = nullptr;
    HopTrace* trace = nullptr;
    std::chrono::steady_clock::time_point takenAt;
    // Ends the transfer: the caller of preconnect() before the taking, the taker after.
    std::stop_source stopper;
    bool finished = false;
    bool unused = false;  // it ended before the taker's request went out: the taker sends it anew
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool sawFailure = false;
    bool sawServerError = false;
  };

  // A first hop made under a closed gate, or a parked connection: connected now, sent when the
  // gate opens or a request takes it.
  struct GateHold {
    const SendGate* gate = nullptr;
    const Cancellation* cancellation = nullptr;
    Transfer* transfer = nullptr;
    std::chrono::steady_clock::time_point holdUntil;
    std::chrono::steady_clock::duration budget{};  // the request's own limit, from the opening
    std::optional<std::chrono::steady_clock::time_point> openedAt;
    bool expired = false;     // the gate stayed shut past holdUntil: the connection was let go
    bool diedUnused = false;  // the held connection was gone when the request went out
    Parked* parked = nullptr;
    CurlHttpClient* client = nullptr;
    HopTrace* trace = nullptr;  // of the request the gate holds
    // The taker's own headers: they replace the placeholder's when it is taken.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> takerHeaders{nullptr, &curl_slist_free_all};
    std::size_t bodySent = 0;  // of a POST taker's body, which libcurl reads through onTakerBody
  };

  static std::string parkingKey(const std::string& origin, const std::string& method) { return method + " " + origin; }

  // Takes `parked` out of parked_ if it is still there (no request took it). Under parkedMutex_.
  void unpark(const Parked& parked) {
    if (auto found = parked_.find(parked.key); found != parked_.end() && found->second.get() == &parked)
      parked_.erase(found);
  }

  static size_t onTakerBody(char* buffer, size_t size, size_t count, void* data) {
    auto& hold = *static_cast<GateHold*>(data);
    if (!hold.parked || !hold.parked->hop) return 0;
    const std::string& body = hold.parked->hop->body;
    const std::size_t length = std::min(size * count, body.size() - hold.bodySent);
    std::memcpy(buffer, body.data() + hold.bodySent, length);
    hold.bodySent += length;
    return length;
  }

  static int onPrerequest(void* data, char*, char*, int, int) {
    auto& hold = *static_cast<GateHold*>(data);
    if (hold.parked) return hold.client->awaitTaker(hold);
    if (!hold.gate->waitOpen(hold.cancellation->caller, hold.cancellation->task, hold.holdUntil)) {
      hold.expired = !hold.cancellation->requested();
      return CURL_PREREQFUNC_ABORT;  // the connection is closed; nothing was sent on it
    }
    const auto now = std::chrono::steady_clock::now();
    hold.openedAt = now;
    hold.transfer->lastActivity = now;  // the wait was no silence of the host's
    hold.trace->sent();
    return CURL_PREREQFUNC_OK;
  }

  // Waits in the pre-request callback of a parked connection until a request takes it; the request
  // then goes out on it as if it had been the connection's own.
  int awaitTaker(GateHold& hold) {
    Parked& parked = *hold.parked;
    {
      std::unique_lock lock(parkedMutex_);
      parked.changed.wait_until(lock, hold.holdUntil, [&] { return parked.hop || parked.stopper.stop_requested(); });
      if (!parked.hop || parked.stopper.stop_requested()) {
        unpark(parked);
        hold.expired = !parked.stopper.stop_requested();
        return CURL_PREREQFUNC_ABORT;  // the connection is closed; nothing was sent on it
      }
    }
    const Hop& hop = *parked.hop;
    const HttpRequest& request = *parked.request;
    HopTrace& trace = *parked.trace;
    CURL* easy = hold.transfer->easy;
    CurlUrl url;
    curl_url_set(url.handle, CURLUPART_URL, hop.url.full.c_str(), 0);
    const std::string query = url.get(CURLUPART_QUERY);
    const std::string requestTarget = url.get(CURLUPART_PATH) + (query.empty() ? "" : "?" + query);
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, requestTarget.c_str());
    HttpHeaders own = hop.headers;
    if (parked.method == "POST") {
      // The placeholder's body was of unknown length; the taker's is known now, and goes whole, as
      // any other POST's does.
      std::erase_if(own, [](const auto& header) {
        const std::string name = lowercase(header.first);
        return name == "content-length" || name == "transfer-encoding";
      });
      own.emplace_back("Content-Length", std::to_string(hop.body.size()));
    }
    curl_slist* headers = headerLines(own);
    // libcurl would otherwise announce the placeholder's body of unknown length as chunked.
    if (parked.method == "POST") headers = curl_slist_append(headers, "Transfer-Encoding:");
    hold.takerHeaders.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    setLowSpeedLimit(easy, request);
    hold.transfer->maxBytes = request.maxResponseBytes;
    hold.transfer->sink = &request.onBodyPiece;
    hold.transfer->idleLimit = request.idleTimeout.value_or(options_.idleTimeout);
    hold.budget = request.timeout;
    hold.openedAt = parked.takenAt;
    hold.transfer->lastActivity = std::chrono::steady_clock::now();
    trace.sent();
    return CURL_PREREQFUNC_OK;
  }

  // The first hop of a GET or a POST, sent on a connection parked for its method and origin when
  // there is one: the request waits for that transfer, which runs on the thread that parked it.
  // Nothing when there is none, or when the connection ended before the request went out on it.
  std::optional<HttpResponse> takeParked(const Hop& hop, const HttpRequest& request, const Cancellation& cancellation,
                                         std::chrono::steady_clock::time_point& deadline, HopTrace& trace) {
    std::shared_ptr<Parked> parked;
    {
      std::lock_guard lock(parkedMutex_);
      const auto found = parked_.find(parkingKey(hop.url.origin, hop.method));
      if (found == parked_.end()) return std::nullopt;
      parked = std::move(found->second);
      parked_.erase(found);
      parked->hop = &hop;
      parked->request = &request;
      parked->trace = &trace;
      parked->takenAt = std::chrono::steady_clock::now();
    }
    parked->changed.notify_all();
    {
      auto relay = [&parked] { parked->stopper.request_stop(); };
      std::stop_callback relayForCaller(cancellation.caller, relay);
      std::stop_callback relayForTask(cancellation.task, relay);
      std::unique_lock lock(parkedMutex_);
      parked->changed.wait(lock, [&] { return parked->finished; });
    }
    if (parked->unused) {
      if (cancellation.requested()) throw HttpError(HttpError::Reason::cancelled, "cancelled before sending");
      return std::nullopt;
    }
    if (parked->sawFailure) TransportFailureWatch::note();
    if (parked->sawServerError) TransportFailureWatch::noteServerError();
    deadline = parked->takenAt + request.timeout;
    if (parked->error) std::rethrow_exception(parked->error);
    return std::move(parked->response);
  }

  // How long a connection may wait for its request: a host drops a connection that stays silent
  // about as long as it keeps idle ones (its Keep-Alive timeout, when it said one).
  std::chrono::milliseconds holdLimit(const ParsedUrl& target) {
    const auto seconds = announcedKeepAlive(target);
    if (!seconds) return std::chrono::seconds(5);
    return std::max(std::chrono::milliseconds::zero(), std::chrono::seconds(*seconds) - std::chrono::milliseconds(500));
  }

  // The first hop of a send under the closed `gate`: its connection is made at once, and the
  // request leaves when the gate opens. The request's time limit counts from the opening, and
  // `deadline` moves to match. A connection that could not be held (the gate stayed shut too long,
  // the host dropped it) costs nothing but the time it saved: the request then goes the usual way.
  HttpResponse sendAhead(const SendGate& gate, const Hop& hop, const HttpRequest& request,
                         const Cancellation& cancellation, std::chrono::steady_clock::time_point& deadline,
                         HopTrace& trace) {
    const auto now = std::chrono::steady_clock::now();
    const auto budget = deadline - now;
    if (const auto holdFor = holdLimit(hop.url); holdFor > std::chrono::milliseconds::zero()) {
      GateHold hold{&gate, &cancellation, nullptr, now + holdFor, budget, std::nullopt, false, false};
      hold.trace = &trace;
      try {
        HttpResponse response =
            perform(hop.url, hop.method, hop.headers, hop.body, request, deadline + holdFor, cancellation, &hold);
        deadline = hold.openedAt.value_or(std::chrono::steady_clock::now()) + budget;
        return response;
      } catch (const HttpError&) {
        if (cancellation.requested() || !(hold.expired || hold.diedUnused)) throw;
      }
    }
    if (!gate.waitOpen(cancellation.caller, cancellation.task, std::chrono::steady_clock::time_point::max()))
      throw HttpError(HttpError::Reason::cancelled, "cancelled before sending");
    deadline = std::chrono::steady_clock::now() + budget;
    return perform(hop.url, hop.method, hop.headers, hop.body, request, deadline, cancellation, nullptr, 0, &trace);
  }


  // Checks what the request may send and makes its first hop.
  Hop firstHop(const HttpRequest& request) {
    if (!isToken(request.method)) throw HttpError(HttpError::Reason::other, "invalid method");
    for (const auto& [name, value] : request.headers) {
      if (!isToken(name) || hasLineBreak(value)) throw HttpError(HttpError::Reason::other, "invalid header");
    }
    ParsedUrl url = parseUrl(request.url);
    if (detail::observingSentRequests()) detail::observeSentRequest(request, url.path);
    try {
      trustStore();  // before the first connection needs it (a CA file that cannot be read fails here)
    } catch (const HttpError& error) {
      // A plain http request would use no trust: what holds it back is the file, not security.
      throw toldForHost(url.scheme == "http" ? HttpError(HttpError::Reason::caFileUnusable, error.detail()) : error,
                        url.host, options_.caFile);
    }
    return Hop{std::move(url), request.method, request.headers, request.body};
  }

  // Whether `response` (the reply to hop number `count`) is a redirect to follow; `hop` then
  // becomes the next request. Throws for a redirect that must not be followed.
  static bool followRedirect(const HttpRequest& request, const HttpResponse& response, int count, Hop& hop) {
    const int status = response.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    auto location = response.header("Location");
    if (!request.followRedirects || !redirect || !location || location->empty()) return false;
    if (count >= maxRedirects) throw HttpError(HttpError::Reason::other, "too many redirects");

    ParsedUrl next = resolveRedirect(hop.url.full, *location);
    if (hop.url.scheme == "https" && next.scheme != "https") {
      throw HttpError(HttpError::Reason::insecureRedirect, "redirect from https to http refused");
    }
    if (status != 307 && status != 308) {
      // As browsers do: the redirected request is a GET without the body (HEAD stays HEAD).
      if (hop.method != "HEAD" && (status == 303 || hop.method == "POST")) hop.method = "GET";
      if (hop.method == "GET" || hop.method == "HEAD") {
        hop.body.clear();
        std::erase_if(hop.headers, [](const auto& header) {
          auto n = lowercase(header.first);
          return n == "content-type" || n == "content-length";
        });
      }
    }
    if (next.host != hop.url.host) {
      std::erase_if(hop.headers, [](const auto& header) { return isSensitiveHeader(header.first); });
      // A body sent on to another host could carry the same credentials a header would.
      if (!hop.body.empty()) {
        throw HttpError(HttpError::Reason::insecureRedirect, "refusing to resend a request body to another host");
      }
    }
    hop.url = std::move(next);
    return true;
  }

 private:
  HttpResponse perform(const ParsedUrl& target, const std::string& method, const HttpHeaders& headers,
                       const std::string& body, const HttpRequest& request,
                       std::chrono::steady_clock::time_point deadline, const Cancellation& cancellation,
                       GateHold* hold = nullptr, int redirectedBy = 0, HopTrace* trace = nullptr) {
    if (cancellation.requested()) throw HttpError(HttpError::Reason::cancelled, "cancelled before sending");

    HandlePair pair = acquire(target.origin);
    Transfer transfer;
    transfer.idleLimit = request.idleTimeout.value_or(options_.idleTimeout);
    curl_slist* headerList = nullptr;
    bool added = false;
    Transfer* previousTransfer = activeTransfer;
    activeTransfer = &transfer;
    auto cleanup = [&](bool reusable) {
      activeTransfer = previousTransfer;
      if (added) curl_multi_remove_handle(pair.multi, pair.easy);
      curl_slist_free_all(headerList);
      release(pair, reusable);
    };

    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool idle = false;
    bool outOfTime = false;
    try {
      CURL* easy = pair.easy;
      configure(easy, transfer, headerList, target, method, headers, body, request, deadline, trace);
      if (hold) {
        hold->transfer = &transfer;
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlHttpClient::onPrerequest);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, hold);
        // A held connection reads nothing until its request goes, so it would keep the TLS session
        // it resumed from being replaced by the host's new one, and a host that takes a session
        // once makes every other new connection meanwhile do a full handshake. It has time to
        // spare for one of its own.
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        if (hold->parked && method == "POST") {
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
          curl_easy_setopt(easy, CURLOPT_POST, 1L);
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
          curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlHttpClient::onTakerBody);
          curl_easy_setopt(easy, CURLOPT_READDATA, hold);
        }
      }
      curl_multi_add_handle(pair.multi, easy);
      added = true;
      auto wakeUp = [multi = pair.multi] { curl_multi_wakeup(multi); };
      std::stop_callback wakeForCaller(cancellation.caller, wakeUp);
      std::stop_callback wakeForTask(cancellation.task, wakeUp);
      // The idle limit is checked between polls, so a poll never sleeps past it.
      const int pollMs =
          static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(transfer.idleLimit.count(), 10, 1000));
      transfer.lastActivity = std::chrono::steady_clock::now();
      for (;;) {
        if (cancellation.requested()) {
          cancelled = true;
          break;
        }
        if (std::chrono::steady_clock::now() - transfer.lastActivity > transfer.idleLimit) {
          idle = true;
          break;
        }
        // A held request's limit counts from the gate's opening; libcurl's own runs from the start.
        if (hold && hold->openedAt && std::chrono::steady_clock::now() - *hold->openedAt > hold->budget) {
          outOfTime = true;
          break;
        }
        int running = 0;
        CURLMcode code = curl_multi_perform(pair.multi, &running);
        if (code != CURLM_OK) {
          result = CURLE_FAILED_INIT;
          break;
        }
        if (running == 0) {
          int pending = 0;
          while (CURLMsg* message = curl_multi_info_read(pair.multi, &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
          }
          break;
        }
        curl_multi_poll(pair.multi, nullptr, 0, pollMs, nullptr);
      }
    } catch (...) {
      cleanup(false);
      throw;
    }

    if (cancelled) {
      cleanup(true);  // removing the unfinished transfer closes its connection
      throw HttpError(HttpError::Reason::cancelled, "cancelled");
    }
    if (idle || outOfTime) {
      cleanup(true);  // as for a cancellation: the unfinished transfer's connection is closed
      TransportFailureWatch::note();
      throw toldOnTheWay(HttpError(HttpError::Reason::timeout, idle ? "no data within the idle limit" : "the time limit passed"),
                         target, carried(request, hold), redirectedBy);
    }
    if (hold && result != CURLE_OK) {
      if (cancellation.requested()) {
        cleanup(true);
        throw HttpError(HttpError::Reason::cancelled, "cancelled");
      }
      // A connection the host closed while it waited (hosts drop silent new connections too):
      // no reply began, so the request goes again, on a new connection.
      const bool dropped = result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING;
      if (hold->expired || (hold->openedAt && dropped && transfer.headers.empty() && transfer.downloaded == 0)) {
        hold->diedUnused = !hold->expired;
        cleanup(true);
        throw HttpError(HttpError::Reason::other, "the held connection was let go");
      }
    }
    if (result != CURLE_OK) {
      HttpError error = failureOf(result, transfer, target, carried(request, hold), redirectedBy);
      cleanup(true);
      throw error;
    }
    HttpResponse response = responseOf(transfer, target, carried(request, hold), redirectedBy);
    noteKeepAlive(target, response);
    cleanup(true);
    return response;
  }

  // The error of a hop of `request` that libcurl ended with `result`.
  static HttpError failureOf(CURLcode result, const Transfer& transfer, const ParsedUrl& target,
                             const HttpRequest& request, int redirectedBy) {
    if (transfer.sinkStopped) return HttpError(HttpError::Reason::other, "the receiver stopped the transfer");
    if (transfer.tooLarge) return HttpError(HttpError::Reason::tooLarge, "the response exceeds the size limit");
    if (transfer.tlsCheckRejected) {
      return HttpError(HttpError::Reason::tls, "the server's certificate chain was rejected", true);
    }
    if (!isTransportCode(result)) return HttpError(reasonFor(result), curl_easy_strerror(result));
    TransportFailureWatch::note();
    return toldOnTheWay(HttpError(reasonFor(result), curl_easy_strerror(result)), target, request, redirectedBy);
  }

  // The request a transfer carries: the taker's, once a request took a readied connection (the
  // taker waits until the transfer is over, so its request outlives it).
  const HttpRequest& carried(const HttpRequest& request, const GateHold* hold) {
    if (hold && hold->parked) {
      std::lock_guard lock(parkedMutex_);
      if (hold->parked->request) return *hold->parked->request;
    }
    return request;
  }

  // The reply of a hop that ended well; its headers and body move out of `transfer`.
  static HttpResponse responseOf(Transfer& transfer, const ParsedUrl& target, const HttpRequest& request,
                                 int redirectedBy) {
    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.status = static_cast<int>(status);
    if (status >= 500 && status <= 599) TransportFailureWatch::noteServerError();
    reportServiceAnswered(request.service, target.full, redirectedFrom(redirectedBy, request), request.purpose);
    response.effectiveUrl = effective ? effective : target.full;
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    return response;
  }

  // Sets every option of one hop on `easy`: the limits (the whole transfer's deadline, the
  // connection's), verification, the trust, where headers and body go (`transfer`), and the hop's
  // trace (`trace`, none for a connection made ahead: its taker's is written as it is let go),
  // which must outlive the transfer.
  void configure(CURL* easy, Transfer& transfer, curl_slist*& headerList, const ParsedUrl& target,
                 const std::string& method, const HttpHeaders& headers, const std::string& body,
                 const HttpRequest& request, std::chrono::steady_clock::time_point deadline, HopTrace* trace) {
    const std::string& url = target.full;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining <= std::chrono::milliseconds::zero()) throw HttpError(HttpError::Reason::timeout, "no time left");
    const auto connectLimit = std::min(remaining, request.connectTimeout.value_or(options_.connectTimeout));
    transfer.maxBytes = request.maxResponseBytes;
    transfer.headOnly = method == "HEAD";
    transfer.easy = easy;
    transfer.sink = &request.onBodyPiece;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, maxIdleSeconds(target));
    curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(connectLimit.count())));
    setLowSpeedLimit(easy, request);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl loads no trust of its own: the context callback hands every TLS context the
    // client's one store.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlHttpClient::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    if (options_.tlsChainCheck) curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (resolve_) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy_.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Set on every hop, cleared too: a pooled handle must not call the trace of a request before.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, trace ? &CurlHttpClient::onTracedPrerequest : nullptr);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, trace);

    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && body.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    headerList = headerLines(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
  }

  // The request's own header lines for libcurl, with "Expect:" unless it set one: no 100-continue
  // round trip for bodies, as our servers answer at once.
  static curl_slist* headerLines(const HttpHeaders& headers) {
    curl_slist* lines = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : headers) {
      if (lowercase(name) == "expect") hasExpect = true;
      lines = curl_slist_append(lines, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    if (!hasExpect) lines = curl_slist_append(lines, "Expect:");
    return lines;
  }

  // libcurl's own speed check: below the floor for the whole window ends the transfer with
  // CURLE_OPERATION_TIMEDOUT. The window never undercuts an idle limit the request set for
  // itself, which promises that much silence is fine.
  void setLowSpeedLimit(CURL* easy, const HttpRequest& request) {
    if (options_.lowSpeedBytesPerSecond > 0) {
      const auto ownIdle =
          std::chrono::ceil<std::chrono::seconds>(request.idleTimeout.value_or(std::chrono::milliseconds::zero()));
      const auto window = std::max({options_.lowSpeedWindow, ownIdle, std::chrono::seconds(1)});
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytesPerSecond);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(window.count()));
    } else {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 0L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 0L);
    }
  }

  // A free pair that talked to `origin` last (its connection may still be open), else the most
  // recently used one, else a new one. The pair comes back with `origin` first in its list.
  HandlePair acquire(const std::string& origin) {
    auto remember = [&origin](HandlePair& pair) {
      std::erase(pair.origins, origin);
      pair.origins.push_front(origin);
      if (pair.origins.size() > rememberedOrigins) pair.origins.pop_back();
    };
    std::optional<HandlePair> found;
    std::vector<HandlePair> expired;
    {
      std::lock_guard lock(poolMutex_);
      // A pair whose connections are all past their age would have libcurl close each of them,
      // TLS goodbye and all, before this transfer could connect: it goes, and is closed elsewhere.
      const auto now = std::chrono::steady_clock::now();
      for (auto it = pool_.begin(); it != pool_.end();) {
        if (now - it->freeSince > it->deadAfter) {
          expired.push_back(std::move(*it));
          it = pool_.erase(it);
        } else {
          ++it;
        }
      }
      if (!pool_.empty()) {
        auto chosen = std::find_if(pool_.rbegin(), pool_.rend(), [&origin](const HandlePair& pair) {
          return std::find(pair.origins.begin(), pair.origins.end(), origin) != pair.origins.end();
        });
        auto at = chosen == pool_.rend() ? std::prev(pool_.end()) : std::prev(chosen.base());
        found = std::move(*at);
        pool_.erase(at);
      }
    }
    if (!expired.empty()) {
      auto pairs = std::make_shared<std::vector<HandlePair>>(std::move(expired));
      runInBackground([pairs, share = share_] {
        std::function<void()> hook;
        {
          std::lock_guard lock(beforeExpiredCloseMutex);
          hook = beforeExpiredClose;
        }
        if (hook) hook();
        for (auto& pair : *pairs) {
          curl_easy_cleanup(pair.easy);
          curl_multi_cleanup(pair.multi);
        }
      });
    }
    if (found) {
      remember(*found);
      return std::move(*found);
    }
    HandlePair pair{curl_multi_init(), curl_easy_init(), {}};
    remember(pair);
    if (!pair.multi || !pair.easy) {
      curl_easy_cleanup(pair.easy);
      curl_multi_cleanup(pair.multi);
      throw HttpError(HttpError::Reason::other, "libcurl could not be initialised");
    }
    return pair;
  }

  void release(HandlePair& pair, bool reusable) {
    // The reset keeps the live connections (they belong to the multi handle) but forgets every
    // option, so nothing from one request leaks into the next.
    curl_easy_reset(pair.easy);
    if (reusable) {
      pair.deadAfter = deadAfter(pair.origins);
      pair.freeSince = std::chrono::steady_clock::now();
      std::lock_guard lock(poolMutex_);
      if (pool_.size() < maxPooledHandles) {
        pool_.push_back(std::move(pair));
        return;
      }
    }
    curl_easy_cleanup(pair.easy);
    curl_multi_cleanup(pair.multi);
  }

  // Remembers what the reply's host says of keeping idle connections.
  void noteKeepAlive(const ParsedUrl& target, const HttpResponse& response) {
    const auto seconds = keepAliveTimeout(response.headers);
    std::lock_guard lock(keepAliveMutex_);
    if (seconds) {
      keepAlive_[target.origin] = *seconds;
    } else {
      keepAlive_.erase(target.origin);
    }
  }

  // How long a connection to the origin may have idled and still be used, in whole seconds
  // (libcurl drops one whose idle seconds, rounded down, exceed it): a second short of what the
  // host announced, so that a connection is not used in the moment the host lets it go.
  long maxIdleSeconds(const ParsedUrl& target) { return maxIdleSeconds(target.origin); }
  long maxIdleSeconds(const std::string& origin) {
    const auto seconds = announcedKeepAlive(origin);
    return seconds ? std::max(0L, *seconds - 2) : defaultMaxIdleSeconds;
  }

  // How long connections to these origins may idle before libcurl would take none of them again
  // (it keeps one while its idle seconds, rounded down, are at most maxIdleSeconds()).
  template <class Origins>
  std::chrono::seconds deadAfter(const Origins& origins) {
    long seconds = 0;
    for (const auto& origin : origins) seconds = std::max(seconds, maxIdleSeconds(origin));
    return std::chrono::seconds(seconds + 1);
  }

  // The idle seconds the origin's host last announced; none when it named none.
  std::optional<long> announcedKeepAlive(const ParsedUrl& target) { return announcedKeepAlive(target.origin); }
  std::optional<long> announcedKeepAlive(const std::string& origin) {
    std::lock_guard lock(keepAliveMutex_);
    const auto found = keepAlive_.find(origin);
    if (found == keepAlive_.end()) return std::nullopt;
    return found->second;
  }

  // The shared store of this client's trust, fetched when the first request needs it: a client
  // made on the UI thread costs it nothing.
  X509_STORE* trustStore() {
    // A plain lock, not std::call_once: a failed first try (an unreadable CA file) must leave the
    // next request free to try again, and call_once's handling of a throwing callable is not
    // dependable everywhere (it hangs under ThreadSanitizer). Not held while the CA file is read:
    // the client's other requests wait for no file.
    {
      std::lock_guard lock(storeMutex_);
      if (store_) return store_;
    }
    X509_STORE* shared = sharedTrustStore(options_.caFile);
    std::lock_guard lock(storeMutex_);
    if (store_) {
      X509_STORE_free(shared);  // another request's came first
    } else {
      store_ = shared;
    }
    return store_;
  }

  static CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set1_cert_store(context, self->store_);
    if (self->options_.tlsChainCheck) SSL_CTX_set_cert_verify_callback(context, &CurlHttpClient::verifyChain, self);
    return CURLE_OK;
  }

  // Replaces OpenSSL's chain verification: the normal verification first, then our check over the
  // chain it built. A rejection fails the handshake before any request byte goes out.
  static int verifyChain(X509_STORE_CTX* storeContext, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    if (X509_verify_cert(storeContext) != 1) return 0;
    std::vector<std::string> chain;
    STACK_OF(X509)* verified = X509_STORE_CTX_get0_chain(storeContext);
    for (int i = 0; verified && i < sk_X509_num(verified); ++i) {
      unsigned char* der = nullptr;
      int length = i2d_X509(sk_X509_value(verified, i), &der);
      if (length <= 0) return 0;
      chain.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
      OPENSSL_free(der);
    }
    bool accepted = false;
    try {
      accepted = self->options_.tlsChainCheck(chain);
    } catch (...) {
      accepted = false;
    }
    if (!accepted) {
      X509_STORE_CTX_set_error(storeContext, X509_V_ERR_APPLICATION_VERIFICATION);
      if (activeTransfer) activeTransfer->tlsCheckRejected = true;
      return 0;
    }
    return 1;
  }

  HttpClientOptions options_;
  std::mutex storeMutex_;
  X509_STORE* store_ = nullptr;  // set once, under storeMutex_, before any connection uses it
  curl_slist* resolve_ = nullptr;
  std::string noProxy_;
  std::shared_ptr<CurlShare> share_;
  std::mutex poolMutex_;
  std::vector<HandlePair> pool_;
  std::mutex keepAliveMutex_;
  std::map<std::string, long> keepAlive_;  // origin -> the idle seconds its host last announced
  std::mutex parkedMutex_;
  std::map<std::string, std::shared_ptr<Parked>> parked_;  // by parkingKey(origin, method)
};

// One group of transfers side by side on one multi handle, driven by one thread: each is a chain
// of hops (redirects followed and checked as send() does) whose easy handle joins the multi handle
// for the hop and leaves it after. Connections stay in the multi handle's cache, so the group's
// transfers to one host share them, and an HTTP/2 host takes them all on one connection.
class CurlHttpTransfers final : public HttpTransfers {
 public:
  // `client`: the options, the trust, and the DNS answers, TLS sessions and hosts' idle limits,
  // shared with the other groups of a CurlHttpTransferLanes.
  explicit CurlHttpTransfers(std::shared_ptr<CurlHttpClient> client)
      : client_(std::move(client)), multi_(newMulti()) {
    if (!multi_) throw HttpError(HttpError::Reason::other, "libcurl could not be initialised");
  }

  ~CurlHttpTransfers() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) thread_.join();
    incoming_.clear();
    curl_multi_cleanup(multi_);
  }

  void start(HttpRequest request, std::stop_token stop, Completion done) override {
    auto flight = std::make_unique<Flight>();
    try {
      flight->hop = client_->firstHop(request);
    } catch (...) {
      done({}, std::current_exception());
      return;
    }
    flight->deadline = std::chrono::steady_clock::now() + request.timeout;
    flight->idleLimit = request.idleTimeout.value_or(client_->options_.idleTimeout);
    flight->request = std::move(request);
    flight->done = std::move(done);
    flight->onStop.emplace(std::move(stop), [cancelled = flight->cancelled, this] {
      cancelled->store(true);
      wake();
    });
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      incoming_.push_back(std::move(flight));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      curl_multi_wakeup(multi_);
    }
  }

 private:
  struct Flight {
    HttpRequest request;
    Completion done;
    CurlHttpClient::Hop hop;
    int hops = 0;
    int redirectedBy = 0;  // the status that led to the hop under way, 0 for the first
    CurlHttpClient::HopTrace trace;  // of the hop under way
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds idleLimit{0};
    std::unique_ptr<Transfer> transfer;  // the hop under way
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
  };
  using Flights = std::vector<std::unique_ptr<Flight>>;

  static CURLM* newMulti() {
    CURLM* multi = curl_multi_init();
    // Idle connections kept for the next pictures: a few hosts, a few connections each.
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
    return multi;
  }

  // The multi handle is swapped only by the group's own thread, and only under the lock, so
  // other threads reach it through here.
  void wake() {
    std::lock_guard lock(mutex_);
    curl_multi_wakeup(multi_);
  }

  // With nothing under way: when the kept connections have idled past what their hosts keep,
  // they are closed now, while no picture waits. libcurl would close each of them (with a TLS
  // goodbye) on the way of the next picture's connection. Returns how long until that is due.
  std::chrono::milliseconds closeDeadConnections(std::chrono::steady_clock::time_point now) {
    constexpr auto never = std::chrono::milliseconds(std::numeric_limits<int>::max());
    if (origins_.empty()) return never;
    const auto due = idleSince_ + client_->deadAfter(origins_);
    if (now < due) return std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1);
    CURLM* fresh = newMulti();
    if (!fresh) return never;  // kept; libcurl still closes them when they are next looked at
    {
      std::function<void()> hook;
      {
        std::lock_guard lock(beforeIdleGroupCloseMutex);
        hook = beforeIdleGroupClose;
      }
      if (hook) hook();
    }
    CURLM* old = nullptr;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(multi_, fresh);
      // A transfer that came since this turn took the arrivals (or the group's end) woke the
      // handle that goes, and that wake-up goes with it: the poll on the fresh one would sleep
      // with the transfer never sent, whatever its time limit, until another came.
      if (stopping_ || !incoming_.empty()) curl_multi_wakeup(fresh);
    }
    curl_multi_cleanup(old);
    origins_.clear();
    return never;
  }

  void run() {
    Flights flying;
    for (;;) {
      Flights arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        arrived.swap(incoming_);
      }
      for (auto& flight : arrived) {
        if (beginHop(*flight)) flying.push_back(std::move(flight));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int pending = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &pending)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto at = std::find_if(flying.begin(), flying.end(),
                               [&](const auto& flight) { return flight->easy == message->easy_handle; });
        if (at == flying.end()) continue;
        if (!endHop(**at, message->data.result)) flying.erase(at);
      }
      // Cancelled and idle transfers end here: the idle limit is checked between polls, so a
      // poll never sleeps past the nearest one.
      const auto now = std::chrono::steady_clock::now();
      auto wait = std::chrono::milliseconds(1000);
      for (auto it = flying.begin(); it != flying.end();) {
        Flight& flight = **it;
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - flight.transfer->lastActivity);
        if (flight.cancelled->load()) {
          finish(flight, {}, std::make_exception_ptr(HttpError(HttpError::Reason::cancelled, "cancelled")));
          it = flying.erase(it);
        } else if (quiet > flight.idleLimit) {
          finish(flight, {}, std::make_exception_ptr(HttpError(HttpError::Reason::timeout, "no data within the idle limit")));
          it = flying.erase(it);
        } else {
          wait = std::min(wait, flight.idleLimit - quiet);
          ++it;
        }
      }
      // With nothing under way the thread sleeps until a transfer arrives, or until its kept
      // connections are due to be closed.
      if (flying.empty()) {
        if (!idle_) idleSince_ = now;
        idle_ = true;
        wait = closeDeadConnections(now);
      } else {
        idle_ = false;
      }
      const auto pollMs = std::clamp<std::chrono::milliseconds::rep>(wait.count(), 10, std::numeric_limits<int>::max());
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(pollMs), nullptr);
    }
    // Going away: what is under way is dropped; nobody is left to hear of it.
    for (auto& flight : flying) endEasy(*flight);
  }

  // Starts the flight's current hop; false when it ended at once (its completion was called).
  bool beginHop(Flight& flight) {
    try {
      if (flight.cancelled->load()) throw HttpError(HttpError::Reason::cancelled, "cancelled before sending");
      flight.transfer = std::make_unique<Transfer>();
      flight.easy = curl_easy_init();
      if (!flight.easy) throw HttpError(HttpError::Reason::other, "libcurl could not be initialised");
      // Traced as send() traces, as it goes out: pictures are requests too.
      flight.trace = CurlHttpClient::HopTrace{&flight.hop, flight.redirectedBy, &flight.request};
      client_->configure(flight.easy, *flight.transfer, flight.headerList, flight.hop.url, flight.hop.method,
                         flight.hop.headers, flight.hop.body, flight.request, flight.deadline, &flight.trace);
      origins_.insert(flight.hop.url.origin);
      // No CURLOPT_PIPEWAIT: it makes a new transfer wait for a busy HTTP/1.1 connection to
      // the host, so one stalled reply would hold every picture behind it. A transfer still
      // joins an HTTP/2 connection that is up.
      if (curl_multi_add_handle(multi_, flight.easy) != CURLM_OK) {
        throw HttpError(HttpError::Reason::other, "libcurl could not start the transfer");
      }
      flight.transfer->lastActivity = std::chrono::steady_clock::now();
      return true;
    } catch (...) {
      finish(flight, {}, std::current_exception());
      return false;
    }
  }

  // A hop ended; true when the flight goes on with a redirect's hop.
  bool endHop(Flight& flight, CURLcode result) {
    // The failure is handed on after its catch block has ended: the block's own hold on the
    // exception is let go before the waiting thread can take (and free) it.
    std::exception_ptr failure;
    try {
      if (result != CURLE_OK)
        throw CurlHttpClient::failureOf(result, *flight.transfer, flight.hop.url, flight.request, flight.redirectedBy);
      HttpResponse response =
          CurlHttpClient::responseOf(*flight.transfer, flight.hop.url, flight.request, flight.redirectedBy);
      client_->noteKeepAlive(flight.hop.url, response);
      flight.redirectedBy = response.status;
      if (!CurlHttpClient::followRedirect(flight.request, response, flight.hops++, flight.hop)) {
        finish(flight, std::move(response), nullptr);
        return false;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      finish(flight, {}, std::move(failure));
      return false;
    }
    endEasy(flight);
    return beginHop(flight);
  }

  void endEasy(Flight& flight) {
    if (flight.easy) {
      curl_multi_remove_handle(multi_, flight.easy);  // an unfinished transfer's connection is closed
      curl_easy_cleanup(flight.easy);
      flight.easy = nullptr;
    }
    curl_slist_free_all(flight.headerList);
    flight.headerList = nullptr;
  }

  void finish(Flight& flight, HttpResponse response, std::exception_ptr error) {
    endEasy(flight);
    flight.onStop.reset();
    try {
      flight.done(std::move(response), std::move(error));
    } catch (...) {
      // A completion that throws has nobody to tell; the other transfers go on.
    }
  }

  std::shared_ptr<CurlHttpClient> client_;
  CURLM* multi_ = nullptr;  // written by the group's thread under mutex_
  std::mutex mutex_;
  // The group thread's own: the origins its kept connections may be to, and since when nothing
  // has been under way.
  std::set<std::string> origins_;
  std::chrono::steady_clock::time_point idleSince_{};
  bool idle_ = true;
  Flights incoming_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first transfer; joined when the group goes
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

namespace {

// Transfers spread over a few groups, each with its own thread and connections (one client's
// shared DNS answers, TLS sessions and hosts' idle limits), taken in turn: a
// new connection's TLS handshake costs a millisecond or more of one core, and a screenful of
// pictures from a host that speaks HTTP/1.1 opens a connection for each, which one thread would
// make one after the other.
class CurlHttpTransferLanes final : public HttpTransfers {
 public:
  explicit CurlHttpTransferLanes(const HttpClientOptions& options) {
    auto client = std::make_shared<CurlHttpClient>(options);
    // As many as the box has cores (a few at least, and no more than eight): the handshakes of a
    // screenful of new connections then run side by side.
    const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8);
    for (std::size_t i = 0; i < count; ++i) lanes_.push_back(std::make_unique<CurlHttpTransfers>(client));
  }
  void start(HttpRequest request, std::stop_token stop, Completion done) override {
    lanes_[next_.fetch_add(1) % lanes_.size()]->start(std::move(request), std::move(stop), std::move(done));
  }

 private:
  std::vector<std::unique_ptr<CurlHttpTransfers>> lanes_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace

std::shared_ptr<HttpTransfers> makeCurlHttpTransfers(HttpClientOptions options) {
  return std::make_shared<CurlHttpTransferLanes>(options);
}

int detail::curlSharesAlive() { return sharesAlive.load(); }

void detail::setBeforeExpiredHandlesClose(std::function<void()> hook) {
  std::lock_guard lock(beforeExpiredCloseMutex);
  beforeExpiredClose = std::move(hook);
}

void detail::setBeforeIdleGroupCloses(std::function<void()> hook) {
  std::lock_guard lock(beforeIdleGroupCloseMutex);
  beforeIdleGroupClose = std::move(hook);
}

}  // namespace tavek::platform
