// The secrets file: a JSON object {"items": [...]}, each item with its service, account,
// storage ("local" or "iCloud"), label and the secret's bytes in Base64 (any byte string
// round-trips). Read once when the store is made; every change rewrites the whole file.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "accounts/keychain.hpp"
#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "platform/defaults.hpp"
#include "platform/digest.hpp"
#include "platform/log.hpp"

namespace tavek::accounts {

namespace {

// Far beyond what the application keeps; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 4u << 20;

const char* storageName(KeychainStorageType storage) {
  return storage == KeychainStorageType::iCloud ? "iCloud" : "local";
}

// Kept for whoever can repair it; the next write would otherwise destroy the secrets it holds.
void moveAside(const std::string& path, const platform::console::Part& why) {
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string backup = path + ".corrupt-" + std::to_string(stamp);
  if (::rename(path.c_str(), backup.c_str()) == 0) {
    platform::logLine("The secrets file ", platform::console::File(path), " is unusable (", why, "); kept as ",
                      platform::console::File(backup), ", starting empty");
  } else {
    platform::logLine("The secrets file ", platform::console::File(path), " is unusable (", why,
                      ") and could not be moved aside (", platform::console::SystemMessage(std::strerror(errno)),
                      "), starting empty");
  }
}

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileSecretStore::FileSecretStore(std::string path) : path_(std::move(path)) {
  // The folder may predate this choice with looser rights; secrets need it private.
  std::string directory = directoryOf(path_);
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  ::chmod(directory.c_str(), 0700);
  platform::removeStaleTemporaries(path_);

  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return;  // no file yet
  if (!S_ISREG(info.st_mode)) {
    moveAside(path_, "not a regular file");
    return;
  }
  if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
    moveAside(path_, "the file is too large");
    return;
  }
  ::chmod(path_.c_str(), 0600);
  std::ifstream file(path_, std::ios::binary);
  if (!file) {
    moveAside(path_, platform::console::Text("the file cannot be read (",
                                             platform::console::SystemMessage(std::strerror(errno)), ")"));
    return;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Never quotes the text: it holds secrets.
  try {
    auto root = platform::parseJson(text);
    Items items;
    const auto& list = root.at("items");
    if (!list.is_array()) throw std::invalid_argument("items is not a list");
    for (const auto& entry : list) {
      KeychainItemKey key;
      key.service = entry.at("service").get<std::string>();
      key.account = entry.at("account").get<std::string>();
      const auto storage = entry.at("storage").get<std::string>();
      if (storage != "local" && storage != "iCloud") throw std::invalid_argument("unknown storage");
      key.storage = storage == "iCloud" ? KeychainStorageType::iCloud : KeychainStorageType::local;
      items[key] = Item{platform::base64Decode(entry.at("data").get<std::string>()),
                        entry.at("label").get<std::string>()};
    }
    items_ = std::move(items);
  } catch (const platform::DecodingError&) {
    moveAside(path_, "not valid JSON");
  } catch (const std::exception&) {
    moveAside(path_, "not a secrets file");
  }
}

void FileSecretStore::write(const Items& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, item] : items) {
    list.push_back({{"service", key.service},
                    {"account", key.account},
                    {"storage", storageName(key.storage)},
                    {"label", item.label},
                    {"data", platform::base64Encode(item.data)}});
  }
  std::string text;
  try {
    text = nlohmann::json{{"items", std::move(list)}}.dump(1) + "\n";
  } catch (const nlohmann::json::exception&) {
    // A service, account or label that is not UTF-8 cannot be written as JSON text.
    throw KeychainError::invalidItemFormat();
  }
  // A link would be replaced by a plain file, and the secrets at its target left behind, stale;
  // writing through it instead would put secrets wherever the link points.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    platform::logLine("The secrets file ", platform::console::File(path_),
                      " is a symbolic link: nothing is written through or over it (make it a plain file)");
    throw KeychainError::unexpectedStatus(keychain_status::internalError);
  }
  std::string error;
  if (!platform::writeFileAtomically(path_, text, error)) {
    platform::logLine("The secrets file ", platform::console::File(path_), " could not be written (",
                      platform::console::SystemMessage(error), ")");
    throw KeychainError::unexpectedStatus(keychain_status::internalError);
  }
}

std::optional<std::string> FileSecretStore::load(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->second.data;
}

void FileSecretStore::save(const KeychainItemKey& key, const std::string& data,
                           const std::optional<std::string>& label) {
  std::lock_guard lock(mutex_);
  Items next = items_;
  auto [it, added] = next.try_emplace(key, Item{data, label.value_or(key.account)});
  if (!added) {
    it->second.data = data;
    if (label) it->second.label = *label;
  }
  write(next);
  items_ = std::move(next);
}

void FileSecretStore::update(const KeychainItemKey& key, const std::string& data,
                             const std::optional<std::string>& label) {
  std::lock_guard lock(mutex_);
  Items next = items_;
  auto it = next.find(key);
  if (it == next.end()) throw KeychainError::unexpectedStatus(keychain_status::itemNotFound);
  it->second.data = data;
  if (label) it->second.label = *label;
  write(next);
  items_ = std::move(next);
}

void FileSecretStore::remove(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  if (!items_.contains(key)) return;
  Items next = items_;
  next.erase(key);
  write(next);
  items_ = std::move(next);
}

std::vector<std::string> FileSecretStore::accounts(const std::string& service, const std::string& label,
                                                   KeychainStorageType storage) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& [key, item] : items_) {
    if (key.service == service && key.storage == storage && item.label == label) result.push_back(key.account);
  }
  return result;
}

}  // namespace tavek::accounts
