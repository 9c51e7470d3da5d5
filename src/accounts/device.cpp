/*
 * Settles on one identifier text for a Device object and keeps it in a member. The first read
 * tries the vendor source, then the keychain, and only then makes a random UUID and saves it;
 * later reads return the text already decided. The machine-derived and the random path both end in
 * uuidText(), so they share one 36-character form. Keychain access goes through helpers that
 * absorb ordinary exceptions, so a failed save loses the stored copy but not the identifier in
 * use.
 */
#include "accounts/device.hpp"

#include <openssl/rand.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/digest.hpp"

namespace tavek::accounts {

Device::Device() : Device(machineVendorIdentifier(), nullptr) {}

Device::Device(VendorIdentifierSource vendorIdentifier, std::shared_ptr<KeychainWrapper> keychain)
    : vendorIdentifier_(std::move(vendorIdentifier)), keychain_(std::move(keychain)) {}

Device& Device::shared() {
  static Device device;
  return device;
}

const std::string& Device::deviceUUIDKey() {
  static const std::string key = "Device.deviceUUIDIdentifier";
  return key;
}

std::shared_ptr<KeychainWrapper> Device::keychain() const {
  // Looked up on each access instead of being stored, so a wrapper installed later with
  // setShared() is the one used.
  return keychain_ ? keychain_ : KeychainWrapper::shared();
}

std::string Device::deviceUUIDIdentifier() {
  // Concurrent first reads wait for the one that decides, so a run never hands out two
  // different identifiers (and never stores two).
  std::call_once(once_, [this] {
    // An empty std::function tests false, so a Device can be made without a vendor source; calling
    // an empty one would throw.
    if (vendorIdentifier_) {
      if (auto vendor = vendorIdentifier_()) {
        identifier_ = *vendor;
        return;
      }
    }
    if (auto stored = loadFromKeychain(deviceUUIDKey())) {
      identifier_ = *stored;
      return;
    }
    // If this throws, std::call_once leaves the flag unset and the next read tries all the sources
    // again.
    identifier_ = generateIdentifier();
  });
  // Read without a lock: returning from std::call_once makes the write visible to this thread, and
  // nothing writes the member afterwards.
  return identifier_;
}

std::string Device::generateIdentifier() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the device identifier");
  // Keeps the low four bits and forces the high four: 0xAB becomes 0x0B, then 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text = uuidText(bytes);
  saveToKeychain(text, deviceUUIDKey());
  return text;
}

void Device::saveToKeychain(const std::optional<std::string>& value, const std::string& key) {
  saveKeychainText(*keychain(), value, key, KeychainStorageType::local);
}

void Device::deleteFromKeychain(const std::string& key) {
  saveKeychainText(*keychain(), std::nullopt, key, KeychainStorageType::local);
}

std::optional<std::string> Device::loadFromKeychain(const std::string& key) {
  return loadKeychainText(*keychain(), key, KeychainStorageType::local);
}

std::string Device::uuidText(const unsigned char bytes[16]) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits: 32 digits and 4
    // hyphens make the 36 reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::optional<std::string> Device::vendorIdentifier(const std::string& machineIdPath) {
  std::ifstream file(machineIdPath, std::ios::binary);
  if (!file) return std::nullopt;
  char buffer[128];
  file.read(buffer, sizeof buffer);
  // A file shorter than the buffer leaves the stream in a failed state, yet gcount() still holds
  // the bytes read: 32 digits and a newline give 33, trimmed to 32 below.
  std::string content(buffer, static_cast<std::size_t>(file.gcount()));
  while (!content.empty() && std::isspace(static_cast<unsigned char>(content.back()))) content.pop_back();
  // machine-id(5): 32 lower-case hexadecimal digits. "uninitialized" and empty files mean none yet.
  if (content.size() != 32) return std::nullopt;
  for (char c : content) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Lower-cased before hashing, because the same id in another case would give another digest and
  // so another identifier.
  for (char& c : content) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string digest = platform::hmacSha256(applicationIdentifier, content);
  if (digest.size() < 16) return std::nullopt;
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(digest[static_cast<std::size_t>(i)]);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x80);  // version 8: derived, not random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return uuidText(bytes);
}

Device::VendorIdentifierSource Device::machineVendorIdentifier(std::string machineIdPath) {
  // The file is read when the source is called, not when the Device is made.
  return [path = std::move(machineIdPath)] { return vendorIdentifier(path); };
}

}  // namespace tavek::accounts
