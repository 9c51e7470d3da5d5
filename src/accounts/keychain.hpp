#pragma once
// The one store for small secrets (service user names, passwords, session strings, the device
// identifier). Items live in the Secret Service (libsecret) keyed by the wrapper's service, the
// account key and the storage type; when no Secret Service answers, in memory for this run only,
// or in a private file when the user chose that in config.json. Secrets never reach the console.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "platform/error_text.hpp"

namespace tavek::platform {
template <class T>
class Task;
}  // namespace tavek::platform

namespace tavek::accounts {

// The reverse-domain identifier of the application; also the keychain service name.
inline constexpr const char* applicationIdentifier = "org.tavek.Tavek";

// `local` items stay on this device; `iCloud` items are the synchronised kind. The two are
// separate items even under the same key.
enum class KeychainStorageType { local, iCloud };

// Status codes the keychain operations tell apart (the keychain's own numbering).
namespace keychain_status {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t notAvailable = -25291;           // no keychain service answers
inline constexpr std::int32_t interactionNotAllowed = -25308;  // the collection is locked
inline constexpr std::int32_t internalError = -26276;          // anything else the service reports
}  // namespace keychain_status

class KeychainError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case {
    unexpectedStatus,
    itemNotFound,
    duplicateItem,
    invalidItemFormat,
    credentialLookupFailed,
    unsupportedPlatform
  };

  static KeychainError unexpectedStatus(std::int32_t status) { return KeychainError(Case::unexpectedStatus, status); }
  static KeychainError invalidItemFormat() { return KeychainError(Case::invalidItemFormat, 0); }
  explicit KeychainError(Case errorCase, std::int32_t status = 0);

  Case errorCase() const { return case_; }
  // The status of `unexpectedStatus` (0 for the other cases).
  std::int32_t status() const { return status_; }
  // The case name with its value, e.g. "unexpectedStatus(-25300)" or "invalidItemFormat".
  const char* what() const noexcept override { return text_.c_str(); }
  // The same, of the console's parts.
  platform::console::Text consoleText() const override;
  bool operator==(const KeychainError& other) const { return case_ == other.case_ && status_ == other.status_; }

 private:
  Case case_;
  std::int32_t status_;
  std::string text_;
};

struct KeychainItemKey {
  std::string service;
  std::string account;
  KeychainStorageType storage = KeychainStorageType::local;
  auto operator<=>(const KeychainItemKey&) const = default;
};

// An internet-password item as the wrapper returns it: its attributes by name ("server",
// "account", "label", ...) plus "password" holding the secret text.
using KeychainAttributes = std::map<std::string, std::string>;

// Where items are kept. Every operation is synchronous and throws KeychainError.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Absent when no item matches.
  virtual std::optional<std::string> load(const KeychainItemKey& key) = 0;
  // One atomic insert-or-replace. A new item gets `label` (or the account when none is given);
  // an existing item keeps its label unless one is given.
  virtual void save(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) = 0;
  // Changes an existing item; unexpectedStatus(itemNotFound) when there is none.
  virtual void update(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) = 0;
  // Deleting a missing item is no error.
  virtual void remove(const KeychainItemKey& key) = 0;
  // The accounts of the service's items of that storage whose label equals `label`.
  virtual std::vector<std::string> accounts(const std::string& service, const std::string& label,
                                            KeychainStorageType storage) = 0;
  // Network-password items for a server: attributes plus the raw secret under "password".
  virtual std::vector<KeychainAttributes> internetPasswords(const std::string& server) = 0;
  // True when items outlive the process.
  virtual bool isPersistent() const = 0;
};

// Items in memory for this run only (used when no Secret Service answers, and by tests).
class MemorySecretStore : public SecretStore {
 public:
  std::optional<std::string> load(const KeychainItemKey& key) override;
  void save(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void update(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void remove(const KeychainItemKey& key) override;
  std::vector<std::string> accounts(const std::string& service, const std::string& label,
                                    KeychainStorageType storage) override;
  std::vector<KeychainAttributes> internetPasswords(const std::string& server) override;
  bool isPersistent() const override { return false; }

  // Adds a network-password item (the application itself never writes one).
  void addInternetPassword(KeychainAttributes attributes, std::string password);
  std::size_t itemCount() const;

 private:
  struct Item {
    std::string data;
    std::string label;
  };
  mutable std::mutex mutex_;
  std::map<KeychainItemKey, Item> items_;
  std::vector<std::pair<KeychainAttributes, std::string>> internetPasswords_;
};

// Items in one private file (mode 0600 in a folder made 0700), rewritten atomically on every
// change: the user's choice in config.json ("secretStore": "file") for a box without a Secret
// Service. A file that cannot be used is moved aside (never overwritten) with one console line.
// A change that cannot be written throws unexpectedStatus(internalError) and is not kept.
class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(std::string path);
  std::optional<std::string> load(const KeychainItemKey& key) override;
  void save(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void update(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void remove(const KeychainItemKey& key) override;
  std::vector<std::string> accounts(const std::string& service, const std::string& label,
                                    KeychainStorageType storage) override;
  // The file holds no network passwords.
  std::vector<KeychainAttributes> internetPasswords(const std::string&) override { return {}; }
  bool isPersistent() const override { return true; }
  const std::string& path() const { return path_; }

 private:
  struct Item {
    std::string data;
    std::string label;
  };
  using Items = std::map<KeychainItemKey, Item>;
  void write(const Items& items);

  std::string path_;
  mutable std::mutex mutex_;
  Items items_;
};

// A store chosen on a thread of its own: every operation waits for the choice and then goes to
// the chosen store. Asking the Secret Service talks D-Bus and may start a bus and a keyring
// daemon, which takes a second or more on a slow box; started early, that runs while the window
// opens instead of in front of it. A choice that throws or gives nothing is a memory store.
class DeferredSecretStore : public SecretStore {
 public:
  explicit DeferredSecretStore(std::function<std::shared_ptr<SecretStore>()> choose);
  ~DeferredSecretStore() override;  // waits for the choice
  DeferredSecretStore(const DeferredSecretStore&) = delete;
  DeferredSecretStore& operator=(const DeferredSecretStore&) = delete;

  bool isChosen() const;
  // Runs `then` once the store is chosen: at once when it already is, else on the choosing thread.
  void whenChosen(std::function<void()> then);
  // Waits for the choice.
  std::shared_ptr<SecretStore> chosen() const;
  // Joins the choosing thread once it has finished (a program that ends without its statics'
  // destructors, after a lost display, still leaves no thread behind). Never waits for a choice
  // still under way: its callbacks may need the calling thread.
  void joinIfChosen();

  std::optional<std::string> load(const KeychainItemKey& key) override;
  void save(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void update(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override;
  void remove(const KeychainItemKey& key) override;
  std::vector<std::string> accounts(const std::string& service, const std::string& label,
                                    KeychainStorageType storage) override;
  std::vector<KeychainAttributes> internetPasswords(const std::string& server) override;
  bool isPersistent() const override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable chosenSignal_;
  std::shared_ptr<SecretStore> store_;
  bool isChosen_ = false;
  std::vector<std::function<void()>> waiting_;
  std::mutex choosingMutex_;  // guards `choosing_` itself
  std::unique_ptr<platform::Task<void>> choosing_;  // last: joined before the rest goes
};

// The session bus address the program sets for itself where there is no session bus, so that
// nothing starts one through D-Bus autolaunch: no Secret Service can answer there.
inline constexpr const char* noSessionBusAddress = "disabled:";

// The Secret Service over D-Bus, or nothing when no service answers (no session bus, no
// provider). `error` receives the reason, in words a reader of the console understands.
std::shared_ptr<SecretStore> makeSecretServiceStore(platform::console::Text* error = nullptr);

// The store of KeychainWrapper::shared(): the Secret Service when it answers; otherwise the
// secrets file ($XDG_DATA_HOME/tavek/secrets.json) when config.json says "secretStore": "file",
// else a memory store, announced by one console line. Decided once per process, on a thread of
// its own that the first call starts (main() calls it first thing); operations wait for it.
std::shared_ptr<DeferredSecretStore> defaultSecretStore();

class KeychainWrapper {
 public:
  explicit KeychainWrapper(std::string service, std::shared_ptr<SecretStore> store = defaultSecretStore());
  virtual ~KeychainWrapper() = default;

  // The one wrapper of the application (service: the application identifier), made on first use.
  static std::shared_ptr<KeychainWrapper> shared();
  // Tests replace the shared wrapper (pass nullptr to go back to the default one).
  static void setShared(std::shared_ptr<KeychainWrapper> wrapper);

  const std::string& service() const { return service_; }
  const std::shared_ptr<SecretStore>& store() const { return store_; }

  // Adds the item or replaces the value of the existing one, atomically.
  virtual void save(const std::string& key, const std::string& data, KeychainStorageType storage);
  virtual void save(const std::string& key, const std::string& data, const std::optional<std::string>& label,
                    KeychainStorageType storage);
  // Changes an existing item; a missing one is unexpectedStatus(-25300).
  virtual void update(const std::string& key, const std::string& data, KeychainStorageType storage);
  virtual void update(const std::string& key, const std::string& data, const std::optional<std::string>& label,
                      KeychainStorageType storage);
  virtual std::optional<std::string> load(const std::string& key, KeychainStorageType storage);
  // `delete` of the keychain; a missing item is no error.
  virtual void deleteItem(const std::string& key, KeychainStorageType storage = KeychainStorageType::local);
  virtual std::vector<std::string> accounts(const std::string& label, KeychainStorageType storage);
  // Text as UTF-8 bytes; invalidItemFormat for text that is not valid UTF-8.
  virtual void set(const std::string& value, const std::string& key, const std::optional<std::string>& label,
                   KeychainStorageType storage);
  // invalidItemFormat when the stored bytes are not valid UTF-8.
  virtual std::optional<std::string> string(const std::string& key, KeychainStorageType storage);
  // Entries whose secret is UTF-8 text, each with "password" holding it.
  virtual std::vector<KeychainAttributes> internetPasswords(const std::string& server);
  // (account, password) pairs of the server's internet passwords.
  virtual std::vector<std::pair<std::string, std::string>> credentials(const std::string& server);

  // Typed accessors over set/string (nothing in the application uses them yet).
  void setBool(bool value, const std::string& key, const std::optional<std::string>& label, KeychainStorageType storage);
  std::optional<bool> boolValue(const std::string& key, KeychainStorageType storage);
  void setInteger(long long value, const std::string& key, const std::optional<std::string>& label,
                  KeychainStorageType storage);
  std::optional<long long> integer(const std::string& key, KeychainStorageType storage);
  void setDouble(double value, const std::string& key, const std::optional<std::string>& label,
                 KeychainStorageType storage);
  std::optional<double> doubleValue(const std::string& key, KeychainStorageType storage);

  template <class T>
  void setJson(const T& value, const std::string& key, const std::optional<std::string>& label,
               KeychainStorageType storage) {
    save(key, nlohmann::json(value).dump(), label, storage);
  }
  // A decoding error (nlohmann::json::exception) passes on.
  template <class T>
  std::optional<T> json(const std::string& key, KeychainStorageType storage) {
    auto data = load(key, storage);
    if (!data) return std::nullopt;
    return nlohmann::json::parse(*data).get<T>();
  }

 private:
  KeychainItemKey itemKey(const std::string& key, KeychainStorageType storage) const {
    return {service_, key, storage};
  }
  std::string service_;
  std::shared_ptr<SecretStore> store_;
};

// A user name and password handed over by the platform's shared web credentials.
struct PasswordCredential {
  std::string user;
  std::string password;
};

// The result of an authorisation request for shared web credentials: a password credential, or a
// credential of another kind that a password sign-in cannot use.
struct CredentialAuthorization {
  struct OtherCredential {};
  std::variant<PasswordCredential, OtherCredential> credential;
};

// Receives the outcome of one shared-credentials authorisation request and hands it to
// `completion`: the password credential when there is one (and no error), or the error. Kept
// beside the wrapper for a sign-in that offers the platform's saved passwords; nothing makes such
// a request yet.
class SharedCredentialsDelegate {
 public:
  using Completion = std::function<void(std::optional<PasswordCredential>, std::exception_ptr)>;

  explicit SharedCredentialsDelegate(Completion completion) : completion(std::move(completion)) {}
  SharedCredentialsDelegate() = delete;

  void didCompleteWithAuthorization(const CredentialAuthorization& authorization) const {
    const auto* password = std::get_if<PasswordCredential>(&authorization.credential);
    completion(password ? std::optional<PasswordCredential>(*password) : std::nullopt, nullptr);
  }
  void didCompleteWithError(std::exception_ptr error) const { completion(std::nullopt, std::move(error)); }

  Completion completion;
};

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string& bytes);

// Credential text for callers that carry on without it: saving an absent value deletes the
// item; a failed save or delete prints one line (the key, never the value) and goes no further;
// a failed load, or stored bytes that are not UTF-8, read as absent.
void saveKeychainText(KeychainWrapper& keychain, const std::optional<std::string>& value, const std::string& key,
                      KeychainStorageType storage);
std::optional<std::string> loadKeychainText(KeychainWrapper& keychain, const std::string& key,
                                            KeychainStorageType storage);

}  // namespace tavek::accounts
