#pragma once
// A keychain that answers every operation with an error, as a locked or broken Secret Service
// does; optionally only its reads, or only its deletes, fail while the rest works in memory.
#include <atomic>

#include "accounts/keychain.hpp"

namespace tavek::test {

class RefusingSecretStore : public accounts::MemorySecretStore {
 public:
  std::atomic<bool> refuseReads{true};
  std::atomic<bool> refuseWrites{true};
  std::atomic<bool> refuseDeletes{true};

  std::optional<std::string> load(const accounts::KeychainItemKey& key) override {
    if (refuseReads) throw refusal();
    return MemorySecretStore::load(key);
  }
  void save(const accounts::KeychainItemKey& key, const std::string& data,
            const std::optional<std::string>& label) override {
    if (refuseWrites) throw refusal();
    MemorySecretStore::save(key, data, label);
  }
  void update(const accounts::KeychainItemKey& key, const std::string& data,
              const std::optional<std::string>& label) override {
    if (refuseWrites) throw refusal();
    MemorySecretStore::update(key, data, label);
  }
  void remove(const accounts::KeychainItemKey& key) override {
    if (refuseDeletes) throw refusal();
    MemorySecretStore::remove(key);
  }

 private:
  static accounts::KeychainError refusal() {
    return accounts::KeychainError::unexpectedStatus(accounts::keychain_status::interactionNotAllowed);
  }
};

}  // namespace tavek::test
