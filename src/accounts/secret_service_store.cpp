// The keychain on the freedesktop Secret Service (gnome-keyring, KeePassXC, ...) through libsecret.
// Items carry the attributes service, account and synchronizable ("true" for iCloud, "false" for
// local), so the two storage types never see each other's items. Values travel as raw bytes
// (content type application/octet-stream), so any byte string round-trips.
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "accounts/keychain.hpp"

namespace tavek::accounts {

namespace {

const SecretSchema* keychainSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.tavek.Keychain";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The freedesktop network-password schema: the counterpart of internet passwords.
const SecretSchema* networkSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.gnome.keyring.NetworkPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"object", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[4] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
    s.attributes[5] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[6] = {"authtype", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[7] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectFree {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashPtr = std::unique_ptr<GHashTable, HashFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;

std::int32_t statusFor(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return keychain_status::interactionNotAllowed;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return keychain_status::itemNotFound;
    if (error->code == SECRET_ERROR_ALREADY_EXISTS) return keychain_status::duplicateItem;
    return keychain_status::internalError;
  }
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return keychain_status::notAvailable;
  return keychain_status::internalError;
}

[[noreturn]] void fail(GError* raw) {
  ErrorPtr error(raw);
  throw KeychainError::unexpectedStatus(statusFor(error.get()));
}

// Attribute tables borrow the strings of the key, which outlives every call below.
HashPtr attributesFor(const std::string& service, const std::string* account, KeychainStorageType storage) {
  HashPtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  if (account) g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("synchronizable"),
                      const_cast<char*>(storage == KeychainStorageType::iCloud ? "true" : "false"));
  return table;
}

HashPtr attributesFor(const KeychainItemKey& key) { return attributesFor(key.service, &key.account, key.storage); }

std::string attributeText(GHashTable* attributes, const char* name) {
  auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value ? value : "";
}

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override { g_object_unref(service_); }
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  std::optional<std::string> load(const KeychainItemKey& key) override {
    auto attributes = attributesFor(key);
    GError* error = nullptr;
    ValuePtr value(secret_service_lookup_sync(service_, keychainSchema(), attributes.get(), nullptr, &error));
    if (error) fail(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes && length > 0) throw KeychainError::invalidItemFormat();
    return std::string(bytes ? bytes : "", length);
  }

  void save(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override {
    // The service replaces an item with the same attributes in one call; only the label of an
    // existing item has to be read first, so that a save without a label keeps it.
    std::string itemLabel = label ? *label : existingLabel(key).value_or(key.account);
    auto attributes = attributesFor(key);
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
    GError* error = nullptr;
    if (!secret_service_store_sync(service_, keychainSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   itemLabel.c_str(), value.get(), nullptr, &error)) {
      if (error) fail(error);
      throw KeychainError::unexpectedStatus(keychain_status::internalError);
    }
  }

  void update(const KeychainItemKey& key, const std::string& data, const std::optional<std::string>& label) override {
    auto items = search(key.service, &key.account, key.storage, false);
    if (!items) throw KeychainError::unexpectedStatus(keychain_status::itemNotFound);
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      GError* error = nullptr;
      if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) fail(error);
      if (label && !secret_item_set_label_sync(item, label->c_str(), nullptr, &error)) fail(error);
    }
  }

  void remove(const KeychainItemKey& key) override {
    auto attributes = attributesFor(key);
    GError* error = nullptr;
    // FALSE without an error means that nothing matched: no failure.
    if (!secret_service_clear_sync(service_, keychainSchema(), attributes.get(), nullptr, &error) && error) {
      fail(error);
    }
  }

  std::vector<std::string> accounts(const std::string& service, const std::string& label,
                                    KeychainStorageType storage) override {
    std::vector<std::string> result;
    auto items = search(service, nullptr, storage, false);
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      CharPtr itemLabel(secret_item_get_label(item));
      if (!itemLabel || label != itemLabel.get()) continue;
      HashPtr attributes(secret_item_get_attributes(item));
      if (!attributes) continue;
      auto* account = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account"));
      if (account) result.emplace_back(account);
    }
    return result;
  }

  std::vector<KeychainAttributes> internetPasswords(const std::string& server) override {
    HashPtr query(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(query.get(), const_cast<char*>("server"), const_cast<char*>(server.c_str()));
    GError* error = nullptr;
    ItemListPtr items(secret_service_search_sync(
        service_, networkSchema(), query.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error));
    if (error) fail(error);
    std::vector<KeychainAttributes> result;
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      ValuePtr value(secret_item_get_secret(item));
      if (!value) continue;
      HashPtr attributes(secret_item_get_attributes(item));
      KeychainAttributes entry;
      if (attributes) {
        entry["server"] = attributeText(attributes.get(), "server");
        entry["account"] = attributeText(attributes.get(), "user");
        entry["protocol"] = attributeText(attributes.get(), "protocol");
        if (entry["account"].empty()) entry.erase("account");
      }
      CharPtr label(secret_item_get_label(item));
      if (label) entry["label"] = label.get();
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      entry["password"] = std::string(bytes ? bytes : "", length);
      result.push_back(std::move(entry));
    }
    return result;
  }

  bool isPersistent() const override { return true; }

 private:
  // Returns nullptr when nothing matches.
  ItemListPtr search(const std::string& service, const std::string* account, KeychainStorageType storage,
                     bool loadSecrets) {
    auto attributes = attributesFor(service, account, storage);
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* error = nullptr;
    ItemListPtr items(secret_service_search_sync(service_, keychainSchema(), attributes.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, &error));
    if (error) fail(error);
    return items;
  }

  std::optional<std::string> existingLabel(const KeychainItemKey& key) {
    auto items = search(key.service, &key.account, key.storage, false);
    if (!items) return std::nullopt;
    CharPtr label(secret_item_get_label(static_cast<SecretItem*>(items->data)));
    if (!label) return std::nullopt;
    return std::string(label.get());
  }

  SecretService* service_;
};

// The session bus address the bus library uses: the variable's, else the runtime folder's socket.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string("unix:path=") + runtime + "/bus";
  return "(none set)";
}

}  // namespace

std::shared_ptr<SecretStore> makeSecretServiceStore(platform::console::Text* errorText) {
  namespace console = platform::console;
  // The address stands for "no bus": asking would only give the bus library's complaint about an
  // address the user never set.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address && std::string_view(address) == noSessionBusAddress) {
    if (errorText) *errorText = console::Text("there is no D-Bus session bus");
    return nullptr;
  }
  GError* raw = nullptr;
  // Opening a session fails at once when there is no session bus or nobody owns the
  // org.freedesktop.secrets name, which is exactly when the memory store takes over.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  if (!service) {
    ErrorPtr error(raw);
    if (errorText) {
      *errorText = error ? console::Text(console::SystemMessage(error->message)) : console::Text("no Secret Service");
      // The bus library's words ("Could not connect: No such file or directory") say nothing of
      // which bus it tried: an address left from another session is the usual cause. The
      // address is the session's own, from its environment.
      if (error && error->domain == G_IO_ERROR)
        *errorText = console::Text("no session bus answers at ", console::SystemMessage(sessionBusAddress()), ": ",
                                   *errorText);
    }
    return nullptr;
  }
  // A service that answers but has no unlocked default keyring (a bus-activated daemon on a box
  // where nobody created or unlocked one) would fail every save, and there is nobody to answer
  // an unlock prompt on a television: that counts as no Secret Service.
  std::unique_ptr<SecretCollection, ObjectFree> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  console::Text problem;
  if (raw) {
    ErrorPtr error(raw);
    problem = console::Text(console::SystemMessage(error->message));
  } else if (!collection) {
    problem = console::Text("the Secret Service has no default keyring");
  } else if (secret_collection_get_locked(collection.get())) {
    problem = console::Text("the default keyring is locked");
  }
  if (!problem.empty()) {
    g_object_unref(service);
    if (errorText) *errorText = problem;
    return nullptr;
  }
  return std::make_shared<SecretServiceStore>(service);
}

}  // namespace tavek::accounts
