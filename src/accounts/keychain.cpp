/*
 * Puts a wrapper with a fixed service name in front of interchangeable secret stores. A wrapper
 * call builds an item key from the service, the account and the storage type and hands it to the
 * store. The default store is deferred: a background task picks the Secret Service, the secrets
 * file or memory, and operations block until that is settled. The text accessors check UTF-8 in
 * both directions, while plain save and load pass bytes through unchecked. Failures travel up as
 * exceptions until the two free functions at the end turn them into a log line or an absent value.
 */
#include "accounts/keychain.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::accounts {

namespace {

platform::console::Words caseName(KeychainError::Case errorCase) {
  switch (errorCase) {
    case KeychainError::Case::unexpectedStatus: return "unexpectedStatus";
    case KeychainError::Case::itemNotFound: return "itemNotFound";
    case KeychainError::Case::duplicateItem: return "duplicateItem";
    case KeychainError::Case::invalidItemFormat: return "invalidItemFormat";
    case KeychainError::Case::credentialLookupFailed: return "credentialLookupFailed";
    case KeychainError::Case::unsupportedPlatform: return "unsupportedPlatform";
  }
  // Reached only by a value outside the enumeration; each named case returns above.
  return "unknown";
}

std::mutex& sharedMutex() {
  // A function-local static is built on first use, so even a call made during another file's
  // static initialisation finds a constructed mutex.
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<KeychainWrapper>& sharedSlot() {
  static std::shared_ptr<KeychainWrapper> wrapper;
  return wrapper;
}

}  // namespace

// The status is dropped for the other cases, so two errors of the same case compare equal whatever
// status was passed. The text is built last because consoleText() reads the two members before it;
// keeping it in a member lets what() return a pointer that lives as long as the error.
KeychainError::KeychainError(Case errorCase, std::int32_t status)
    : case_(errorCase), status_(errorCase == Case::unexpectedStatus ? status : 0), text_(consoleText().str()) {}

platform::console::Text KeychainError::consoleText() const {
  if (case_ == Case::unexpectedStatus) return platform::console::Text(caseName(case_), "(", status_, ")");
  return platform::console::Text(caseName(case_));
}

// Walks the bytes one sequence at a time: the lead byte gives the length and the top bits, and
// each continuation byte adds six more. E2 82 AC starts with 0x2, grows to 0x82 and then to
// 0x20AC, which passes the range checks. An empty string is valid.
bool isValidUtf8(const std::string& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t codePoint;
    // C0 and C1 could only begin overlong two-byte forms, so they are left out here and length 2
    // needs no range check later. Stray continuation bytes (80 to BF) match no branch and are
    // refused.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      codePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      codePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end when the last
    // sequence is cut short.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (s[i + k] & 0x3F);
    }
    // Needs the complete code point. E0 80 80 decodes to 0, an overlong form below 0x800; ED A0 80
    // decodes to 0xD800, a surrogate. Both have well-formed continuation bytes and are caught only
    // here.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// ---- memory store ----

std::optional<std::string> MemorySecretStore::load(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->second.data;
}

void MemorySecretStore::save(const KeychainItemKey& key, const std::string& data,
                             const std::optional<std::string>& label) {
  std::lock_guard lock(mutex_);
  // The lookup and the insert share one lock, so two overlapping saves of a new key leave one item
  // holding the data of the later one.
  auto it = items_.find(key);
  if (it == items_.end()) {
    items_.emplace(key, Item{data, label.value_or(key.account)});
    return;
  }
  it->second.data = data;
  if (label) it->second.label = *label;
}

void MemorySecretStore::update(const KeychainItemKey& key, const std::string& data,
                               const std::optional<std::string>& label) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  // The case is unexpectedStatus, not Case::itemNotFound, so a caller that wants to recognise a
  // missing item has to compare status().
  if (it == items_.end()) throw KeychainError::unexpectedStatus(keychain_status::itemNotFound);
  it->second.data = data;
  if (label) it->second.label = *label;
}

void MemorySecretStore::remove(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  items_.erase(key);
}

std::vector<std::string> MemorySecretStore::accounts(const std::string& service, const std::string& label,
                                                     KeychainStorageType storage) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& [key, item] : items_) {
    // The map is ordered by service, then account, then storage, so with service and storage fixed
    // the accounts come out sorted and without duplicates.
    if (key.service == service && key.storage == storage && item.label == label) result.push_back(key.account);
  }
  return result;
}

std::vector<KeychainAttributes> MemorySecretStore::internetPasswords(const std::string& server) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainAttributes> result;
  for (const auto& [attributes, password] : internetPasswords_) {
    auto it = attributes.find("server");
    if (it == attributes.end() || it->second != server) continue;
    auto entry = attributes;
    // Set on the copy, so the stored attributes never gain the secret; an attribute already named
    // "password" is replaced in the result.
    entry["password"] = password;
    result.push_back(std::move(entry));
  }
  return result;
}

void MemorySecretStore::addInternetPassword(KeychainAttributes attributes, std::string password) {
  std::lock_guard lock(mutex_);
  internetPasswords_.emplace_back(std::move(attributes), std::move(password));
}

std::size_t MemorySecretStore::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// ---- deferred store ----

DeferredSecretStore::DeferredSecretStore(std::function<std::shared_ptr<SecretStore>()> choose) {
  // Started in the constructor body, when all the members exist, since the task uses them through
  // `this`. The task never touches choosing_, so it may even finish before this assignment does.
  choosing_ = std::make_unique<platform::Task<void>>([this, choose = std::move(choose)] {
    std::shared_ptr<SecretStore> store;
    try {
      store = choose();
    } catch (const std::exception& error) {
      platform::logLine("Keychain: choosing the secret store failed: ", platform::console::Error(error));
    } catch (...) {
      platform::logLine("Keychain: choosing the secret store failed");
    }
    // Covers a choice that threw as well as one that returned null. Because of this chosen() never
    // returns null, and the forwarding methods dereference it unchecked.
    if (!store) store = std::make_shared<MemorySecretStore>();
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mutex_);
      // The store, the flag and the waiting list change under one lock. A callback is therefore
      // either queued before the swap and run below, or finds the flag set and runs in
      // whenChosen(); none is lost or run twice.
      store_ = std::move(store);
      isChosen_ = true;
      waiting.swap(waiting_);
    }
    chosenSignal_.notify_all();
    // Runs with mutex_ released: a callback may use the store, which locks mutex_ again in
    // chosen().
    for (auto& then : waiting) then();
  });
}

DeferredSecretStore::~DeferredSecretStore() {
  // The choosing thread uses the members: it is joined before they go.
  std::lock_guard lock(choosingMutex_);
  choosing_.reset();
}

void DeferredSecretStore::joinIfChosen() {
  // Declared outside the inner block so that the task is destroyed after choosingMutex_ is
  // released.
  std::unique_ptr<platform::Task<void>> finished;
  {
    std::lock_guard lock(choosingMutex_);
    // Moving the task out leaves choosing_ null, so a second call, or the destructor, finds
    // nothing left to join.
    if (choosing_ && choosing_->isFinished()) finished = std::move(choosing_);
  }
}

bool DeferredSecretStore::isChosen() const {
  std::lock_guard lock(mutex_);
  return isChosen_;
}

void DeferredSecretStore::whenChosen(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!isChosen_) {
      waiting_.push_back(std::move(then));
      return;
    }
  }
  // Outside the lock for the same reason as in the task: `then` may call back into this store. It
  // runs on the caller's thread before whenChosen() returns.
  then();
}

std::shared_ptr<SecretStore> DeferredSecretStore::chosen() const {
  std::unique_lock lock(mutex_);
  // The predicate makes this return at once when the choice came first, and ignores spurious
  // wake-ups. The function that makes the choice must not call this, directly or through an
  // operation, since it would wait for itself.
  chosenSignal_.wait(lock, [this] { return isChosen_; });
  return store_;
}

// mutex_ is held only while the pointer is copied, so a slow operation does not block others here;
// locking during the operation is left to the chosen store.
std::optional<std::string> DeferredSecretStore::load(const KeychainItemKey& key) { return chosen()->load(key); }

void DeferredSecretStore::save(const KeychainItemKey& key, const std::string& data,
                               const std::optional<std::string>& label) {
  chosen()->save(key, data, label);
}

void DeferredSecretStore::update(const KeychainItemKey& key, const std::string& data,
                                 const std::optional<std::string>& label) {
  chosen()->update(key, data, label);
}

void DeferredSecretStore::remove(const KeychainItemKey& key) { chosen()->remove(key); }

std::vector<std::string> DeferredSecretStore::accounts(const std::string& service, const std::string& label,
                                                       KeychainStorageType storage) {
  return chosen()->accounts(service, label, storage);
}

std::vector<KeychainAttributes> DeferredSecretStore::internetPasswords(const std::string& server) {
  return chosen()->internetPasswords(server);
}

// Waits as well, because the answer depends on which store was chosen.
bool DeferredSecretStore::isPersistent() const { return chosen()->isPersistent(); }

namespace {

std::shared_ptr<SecretStore> chooseDefaultStore() {
  platform::console::Text error;
  // The Secret Service goes first whatever config.json says; the "file" setting is consulted only
  // when no service answers.
  if (auto secretService = makeSecretServiceStore(&error)) return secretService;
  // The reason (e.g. no session bus) helps whoever sets up the box; it holds no secret.
  if (platform::Config::sharedSnapshot().secretStore == platform::SecretStoreChoice::file) {
    auto file = std::make_shared<FileSecretStore>(platform::dataDirectory() + "/secrets.json");
    platform::logLine("No Secret Service answers (", error, "): passwords, sessions and tokens are kept in ",
                      platform::console::File(file->path()), " (config.json sets \"secretStore\" to \"file\")");
    return file;
  }
  platform::logLine("No Secret Service answers (", error,
                    "): passwords, sessions and tokens are kept for this run only, so every sign-in is asked "
                    "again after Tavek restarts (to keep them in a private file, set \"secretStore\" to \"file\" "
                    "in config.json)");
  return std::make_shared<MemorySecretStore>();
}

}  // namespace

std::shared_ptr<DeferredSecretStore> defaultSecretStore() {
  // Initialised once even if several threads make the first call together. Making the store starts
  // the choice but does not wait for it.
  static const auto store = std::make_shared<DeferredSecretStore>(chooseDefaultStore);
  return store;
}

// ---- wrapper ----

KeychainWrapper::KeychainWrapper(std::string service, std::shared_ptr<SecretStore> store)
    : service_(std::move(service)), store_(std::move(store)) {}

std::shared_ptr<KeychainWrapper> KeychainWrapper::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  // Made under the lock, so concurrent first callers get the same wrapper. The lock is not held
  // for the choice of store, which only operations on the store wait for.
  if (!slot) slot = std::make_shared<KeychainWrapper>(applicationIdentifier, defaultSecretStore());
  return slot;
}

void KeychainWrapper::setShared(std::shared_ptr<KeychainWrapper> wrapper) {
  std::lock_guard lock(sharedMutex());
  // Callers that already hold the old wrapper keep it alive and go on using it. After a nullptr,
  // the next shared() makes a new wrapper around the same default store.
  sharedSlot() = std::move(wrapper);
}

void KeychainWrapper::save(const std::string& key, const std::string& data, KeychainStorageType storage) {
  // Goes through the virtual overload with a label, so a subclass that overrides only that one
  // sees these calls too. The absent label leaves an existing item's label alone.
  save(key, data, std::nullopt, storage);
}

void KeychainWrapper::save(const std::string& key, const std::string& data, const std::optional<std::string>& label,
                           KeychainStorageType storage) {
  // One insert-or-replace: a load-then-add pair would let two overlapping saves of a new key
  // fail or lose a credential.
  store_->save(itemKey(key, storage), data, label);
}

void KeychainWrapper::update(const std::string& key, const std::string& data, KeychainStorageType storage) {
  update(key, data, std::nullopt, storage);
}

void KeychainWrapper::update(const std::string& key, const std::string& data,
                             const std::optional<std::string>& label, KeychainStorageType storage) {
  store_->update(itemKey(key, storage), data, label);
}

std::optional<std::string> KeychainWrapper::load(const std::string& key, KeychainStorageType storage) {
  return store_->load(itemKey(key, storage));
}

void KeychainWrapper::deleteItem(const std::string& key, KeychainStorageType storage) {
  store_->remove(itemKey(key, storage));
}

std::vector<std::string> KeychainWrapper::accounts(const std::string& label, KeychainStorageType storage) {
  return store_->accounts(service_, label, storage);
}

void KeychainWrapper::set(const std::string& value, const std::string& key, const std::optional<std::string>& label,
                          KeychainStorageType storage) {
  // Checked before the store is touched, so refused text leaves any existing item as it was.
  if (!isValidUtf8(value)) throw KeychainError::invalidItemFormat();
  save(key, value, label, storage);
}

std::optional<std::string> KeychainWrapper::string(const std::string& key, KeychainStorageType storage) {
  auto data = load(key, storage);
  if (!data) return std::nullopt;
  // A missing item gives nullopt while unreadable bytes throw, so callers can tell the two apart.
  if (!isValidUtf8(*data)) throw KeychainError::invalidItemFormat();
  return data;
}

std::vector<KeychainAttributes> KeychainWrapper::internetPasswords(const std::string& server) {
  std::vector<KeychainAttributes> result;
  for (auto& entry : store_->internetPasswords(server)) {
    auto it = entry.find("password");
    // Skipped instead of thrown, so one binary secret does not hide the server's other entries.
    // The check has to precede the move below, which empties the entry.
    if (it == entry.end() || !isValidUtf8(it->second)) continue;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> KeychainWrapper::credentials(const std::string& server) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& entry : internetPasswords(server)) {
    auto account = entry.find("account");
    auto password = entry.find("password");
    // internetPasswords() above already drops entries without a password, but it is virtual and an
    // override might not. An entry without an account cannot form a pair and is left out.
    if (account == entry.end() || password == entry.end()) continue;
    result.emplace_back(account->second, password->second);
  }
  return result;
}

void KeychainWrapper::setBool(bool value, const std::string& key, const std::optional<std::string>& label,
                              KeychainStorageType storage) {
  set(value ? "true" : "false", key, label, storage);
}

std::optional<bool> KeychainWrapper::boolValue(const std::string& key, KeychainStorageType storage) {
  auto text = string(key, storage);
  if (!text) return std::nullopt;
  // Only the exact text "true" is true: "TRUE" and "1" both read as false, and only a missing item
  // is absent.
  return *text == "true";
}

void KeychainWrapper::setInteger(long long value, const std::string& key, const std::optional<std::string>& label,
                                 KeychainStorageType storage) {
  set(std::to_string(value), key, label, storage);
}

std::optional<long long> KeychainWrapper::integer(const std::string& key, KeychainStorageType storage) {
  auto text = string(key, storage);
  if (!text || text->empty()) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  // One optional sign: "+42" reads as 42, but "+-42" is no number.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  // std::from_chars accepts a minus but no plus sign, which is why the plus is stepped over above.
  // A lone "+" is not skipped and fails to parse.
  long long value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be a number: "42x" stops at the x with ptr short of end and reads as
  // absent, as does a value too large for long long.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

void KeychainWrapper::setDouble(double value, const std::string& key, const std::optional<std::string>& label,
                                KeychainStorageType storage) {
  // The shortest form of a double takes at most 24 characters, for example
  // "-2.2250738585072014e-308", so the conversion cannot run out of room and its error code is
  // ignored.
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round-trip form
  (void)ec;
  set(std::string(buffer, ptr), key, label, storage);
}

std::optional<double> KeychainWrapper::doubleValue(const std::string& key, KeychainStorageType storage) {
  auto text = string(key, storage);
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  // Independent of the locale, like the writer, so the decimal separator is a point on both sides.
  // Unlike integer(), this skips no leading plus: "+1.5" reads as absent.
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
  return value;
}

void saveKeychainText(KeychainWrapper& keychain, const std::optional<std::string>& value, const std::string& key,
                      KeychainStorageType storage) {
  try {
    // Only nullopt deletes; an empty string is a value and is saved as one.
    if (value) {
      keychain.save(key, *value, storage);
    } else {
      keychain.deleteItem(key, storage);
    }
  } catch (const std::exception& error) {
    // In the quoted form of a trace.
    platform::logLine("\"",
                      value ? platform::console::Words("Keychain save error for ")
                            : platform::console::Words("Keychain delete error for "),
                      platform::console::StoreKey(key), ": ", platform::console::Error(error), "\"");
  }
}

std::optional<std::string> loadKeychainText(KeychainWrapper& keychain, const std::string& key,
                                            KeychainStorageType storage) {
  try {
    // Uses load() and not string(), so that bytes which are not UTF-8 can be answered with nullopt
    // here instead of an exception.
    auto data = keychain.load(key, storage);
    if (!data || !isValidUtf8(*data)) return std::nullopt;
    return data;
  } catch (const std::exception&) {
    // Nothing is logged, unlike a failed save, and the caller cannot tell this from a missing
    // item.
    return std::nullopt;
  }
}

}  // namespace tavek::accounts
