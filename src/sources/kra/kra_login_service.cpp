#include "sources/kra/kra_login_service.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/concurrency.hpp"
#include "platform/digest.hpp"
#include "platform/error_text.hpp"
#include "platform/log.hpp"

namespace tavek::kra {

namespace {

// Whole UTF-8 sequences only (no overlong forms, no surrogates).
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The token file could not be read: its words are the reader's own, the status a count.
class TokenError : public platform::Failure {
 public:
  using platform::Failure::Failure;
};

}  // namespace

KraLoginService::KraLoginService() : KraLoginService(Options{}) {}

KraLoginService::KraLoginService(Options options)
    : kra_(options.kra ? std::move(options.kra) : std::make_shared<Kra>()),
      http_(platform::forService("kra", options.http ? std::move(options.http) : platform::defaultHttpClient())),
      tokenTimeout_(options.tokenTimeout),
      tokenMaxBytes_(options.tokenMaxBytes) {}

std::optional<std::string> KraLoginService::sessionId() const {
  std::lock_guard lock(sessionMutex_);
  return sessionId_;
}

std::string KraLoginService::login(const std::string& username, const std::string& password) {
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(sessionMutex_);
    mine = ++accountChanges_;
  }
  std::string session = kra_->login(username, password);
  // The keychain is written under the lock too, so that a log-out cannot slip in between.
  std::lock_guard lock(sessionMutex_);
  // A log-out or a newer log-in while this one was on the wire decides the account.
  if (accountChanges_ != mine) throw platform::Cancelled();
  sessionId_ = session;
  saveKeychainString(username, usernameKey);
  saveKeychainString(password, passwordKey);
  return session;
}

void KraLoginService::logout() {
  std::optional<std::string> held;
  {
    std::lock_guard lock(sessionMutex_);
    held = std::exchange(sessionId_, std::nullopt);
    ++accountChanges_;
    // Signing out is local first: nothing signs in again with these credentials, whatever the
    // server answers.
    saveKeychainString(std::nullopt, usernameKey);
    saveKeychainString(std::nullopt, passwordKey);
  }
  if (held) kra_->logout(*held);
}

std::optional<std::string> KraLoginService::username() { return loadKeychainString(usernameKey); }

std::optional<std::string> KraLoginService::sessionStep() {
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(sessionMutex_);
    if (sessionId_) return sessionId_;
    changes = accountChanges_;
  }
  auto user = loadKeychainString(usernameKey);
  auto pass = loadKeychainString(passwordKey);
  if (!user || !pass) return std::nullopt;
  // The credentials are already stored: only the session is new.
  std::optional<std::string> session;
  try {
    session = kra_->login(*user, *pass);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception&) {
  }
  std::lock_guard lock(sessionMutex_);
  // A log-out (or another log-in) while this one was on the wire decides the account.
  if (accountChanges_ != changes) return sessionId_;
  sessionId_ = session;
  return sessionId_;
}

std::vector<KraFile> KraLoginService::listFiles() {
  auto session = sessionStep();
  if (!session) return {};
  return kra_->listFiles(*session, std::nullopt).data;
}

std::optional<platform::Url> KraLoginService::readTokenFromKraFile(const std::string& ident) {
  auto session = sessionStep();
  if (!session) return std::nullopt;
  return kra_->downloadFile(*session, ident).linkURL();
}

std::string KraLoginService::readText(const platform::Url& address) {
  if (address.scheme() != "https") throw TokenError(platform::console::Text("the token address is not https"));
  platform::HttpRequest request;
  request.url = address.text();
  // The address of the token file, as Kra's download reply gave it.
  request.endpoint = platform::console::Endpoint::replyLink();
  request.timeout = tokenTimeout_;
  request.maxResponseBytes = tokenMaxBytes_;
  auto response = http_->send(request);
  if (response.status < 200 || response.status > 299)
    throw TokenError(platform::console::Text("HTTP status ", response.status));
  if (!isUtf8(response.body)) throw TokenError(platform::console::Text("the token is not UTF-8 text"));
  std::string text = std::move(response.body);
  // Files usually end with one line break, which is no part of the token; any other is refused.
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  if (text.find_first_of("\r\n") != std::string::npos)
    throw TokenError(platform::console::Text("the token holds a line break"));
  return text;
}

std::optional<std::string> KraLoginService::readTokenFromKra() {
  try {
    auto user = loadKeychainString(usernameKey);
    auto pass = loadKeychainString(passwordKey);
    if (!sessionId() && (!user || !pass)) return std::nullopt;
    (void)sessionStep();
    auto files = listFiles();
    auto file = std::find_if(files.begin(), files.end(), [](const KraFile& f) { return f.name == "sc.json"; });
    if (file == files.end()) return std::nullopt;
    auto address = readTokenFromKraFile(file->ident);
    if (!address) return std::nullopt;
    return readText(*address);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const platform::HttpError& error) {
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    // A transfer's failure is said by the transport, once for Kra and its cause.
    if (!platform::needsNoLine(error)) platform::logLine("readTokenFromKra error: ", platform::console::Error(error));
  } catch (const std::exception& error) {
    platform::logLine("readTokenFromKra error: ", platform::console::Error(error));
  }
  return std::nullopt;
}

std::string KraLoginService::pairDigest(const std::string& first, const std::string& second) {
  return platform::md5Hex(second + "|" + first);
}

}  // namespace tavek::kra
