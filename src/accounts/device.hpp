#pragma once
// The identifier of this installation that the backend's statistics calls carry.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "accounts/keychain.hpp"

namespace tavek::accounts {

class Device {
 public:
  // The machine's vendor identifier, when it has one (see vendorIdentifier()).
  using VendorIdentifierSource = std::function<std::optional<std::string>()>;

  // The machine's identifier from /etc/machine-id and the shared keychain.
  Device();
  // `keychain` empty: KeychainWrapper::shared() at each access.
  Device(VendorIdentifierSource vendorIdentifier, std::shared_ptr<KeychainWrapper> keychain);

  static Device& shared();
  static const std::string& deviceUUIDKey();

  // The vendor identifier when the machine gives one, else the stored identifier, else a new one
  // that is stored. Decided once per run: concurrent first reads all get the same text.
  std::string deviceUUIDIdentifier();

  std::string generateIdentifier();
  void saveToKeychain(const std::optional<std::string>& value, const std::string& key);
  void deleteFromKeychain(const std::string& key);
  std::optional<std::string> loadFromKeychain(const std::string& key);

  // The vendor identifier derived from a machine-id file: HMAC-SHA256 of the machine id keyed
  // with the application identifier, as an upper-case UUID, so the raw machine id never leaves
  // the box and other applications cannot link their identifiers to ours. Absent when the file
  // is unreadable or does not hold a machine id.
  static std::optional<std::string> vendorIdentifier(const std::string& machineIdPath);
  static VendorIdentifierSource machineVendorIdentifier(std::string machineIdPath = "/etc/machine-id");

  // Canonical upper-case text of 16 bytes.
  static std::string uuidText(const unsigned char bytes[16]);

 private:
  std::shared_ptr<KeychainWrapper> keychain() const;

  VendorIdentifierSource vendorIdentifier_;
  std::shared_ptr<KeychainWrapper> keychain_;
  std::once_flag once_;
  std::string identifier_;
};

}  // namespace tavek::accounts
