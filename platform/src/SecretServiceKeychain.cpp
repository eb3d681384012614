#include "platform/SecretServiceKeychain.h"
#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"
#include "platform/DesktopBusLibraries.h"
#include "platform/RuntimeLog.h"
#include "KeyringUnlockWatch.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform {
namespace {

// Owners of the GLib objects handed out by libsecret.
struct AttributesHolder {
    GHashTable* table = nullptr;
    ~AttributesHolder() {
        if (table) g_hash_table_unref(table);
    }
};

struct ItemListHolder {
    GList* list = nullptr;
    ~ItemListHolder() {
        // Through a function of ours: gobject is opened late, and the core
        // may take no address of its functions before that.
        if (list) g_list_free_full(list, [](gpointer object) { g_object_unref(object); });
    }
};

// Why a read of items in a locked keyring is unavailable.
constexpr const char* kLocked = "the keyring is locked";

// Lost or absent service, or a locked keyring: the store cannot be asked now.
KeychainStatus statusOf(const GError* error) {
    if (error == nullptr) return KeychainStatus::failed;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return KeychainStatus::unavailable;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::unavailable;
    return KeychainStatus::failed;
}

// True when the item's account and group are those of one of the names.
bool isKept(SecretItem* item, const std::vector<KeychainItemName>& keep) {
    if (keep.empty()) return false;
    AttributesHolder attrs{secret_item_get_attributes(item)};
    if (attrs.table == nullptr) return false;
    const auto* account = static_cast<const char*>(g_hash_table_lookup(attrs.table, "account"));
    const auto* group = static_cast<const char*>(g_hash_table_lookup(attrs.table, "group"));
    if (account == nullptr || group == nullptr) return false;
    for (const auto& name : keep) {
        if (name.account == account && name.group == group) return true;
    }
    return false;
}

}  // namespace

struct SecretServiceKeychain::Impl {
    SecretService* service = nullptr;
    SecretSchema* schema = nullptr;

    ~Impl() {
        if (schema) secret_schema_unref(schema);
        if (service) g_object_unref(service);
    }

    GHashTable* attributes(std::string_view account, std::string_view group) const {
        GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(table, g_strdup("account"), g_strndup(account.data(), account.size()));
        g_hash_table_insert(table, g_strdup("group"), g_strndup(group.data(), group.size()));
        return table;
    }

    // Our items matching the attributes (all of our schema for an empty
    // table), with their secrets where the keyring is unlocked.
    KeychainStatus search(GHashTable* attrs, bool loadSecrets, ItemListHolder& items, std::string& message) const {
        GErrorHolder error;
        int flags = SECRET_SEARCH_ALL;
        if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
        items.list = secret_service_search_sync(service, schema, attrs, static_cast<SecretSearchFlags>(flags),
                                                nullptr, &error.error);
        if (error.error) {
            message = error.message();
            return statusOf(error.error);
        }
        return KeychainStatus::success;
    }
};

SecretServiceKeychain::SecretServiceKeychain(std::string schemaName, std::unique_ptr<Impl> impl)
    : schemaName_(std::move(schemaName)), impl_(std::move(impl)) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    // The watch asks impl_ until its thread has ended. Let go of from the
    // watch's own `unlocked`: that thread touches only the watch's own parts
    // after it, so the watch is left to it rather than joined from itself.
    std::lock_guard guard(watchMutex_);
    if (watch_ && watch_->runsOnThisThread()) (void)watch_.release();
    watch_.reset();
}

Result<std::unique_ptr<SecretServiceKeychain>> SecretServiceKeychain::connect(std::string schemaName,
                                                                          std::chrono::milliseconds timeout) {
    if (schemaName.empty()) return Error{0, "no schema name"};
    if (!openSecretService()) return Error{0, "the Secret Service library could not be opened"};
    auto impl = std::make_unique<Impl>();
    // A session bus that takes the connection and never answers would hold
    // the opener (the start's keychain read) for good: the bus's handshake
    // and the session's opening are cancelled together at the bound.
    BoundedBusOutcome outcome;
    impl->service = static_cast<SecretService*>(openWithinBound(
        timeout,
        [](GCancellable* cancellable, GError** error) -> gpointer {
            return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error);
        },
        outcome));
    if (impl->service == nullptr) return Error{outcome.unanswered ? ETIMEDOUT : 0, outcome.failure};
    impl->schema = secret_schema_new(schemaName.c_str(), SECRET_SCHEMA_NONE, "account", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                     "group", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain(std::move(schemaName), std::move(impl)));
}

KeychainData SecretServiceKeychain::read(std::string_view account, std::string_view group) {
    // Told by the items themselves, not by the answer's text.
    bool locked = false;
    auto answer = [&]() -> KeychainData {
        std::lock_guard guard(mutex_);
        AttributesHolder attrs{impl_->attributes(account, group)};
        ItemListHolder items;
        std::string message;
        if (auto status = impl_->search(attrs.table, true, items, message); status != KeychainStatus::success) {
            return {status, {}, message};
        }
        for (GList* l = items.list; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                continue;
            }
            SecretValue* value = secret_item_get_secret(item);
            if (value == nullptr) continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            std::string data(bytes, length);
            secret_value_unref(value);
            return {KeychainStatus::success, std::move(data), {}};
        }
        if (locked) return {KeychainStatus::unavailable, {}, kLocked};
        return {KeychainStatus::notFound, {}, {}};
    }();
    // Outside the store's lock: the watch asks the keyring under it.
    if (answer.status == KeychainStatus::unavailable && locked) watchUntilUnlocked(account, group);
    return answer;
}

void SecretServiceKeychain::watchForUnlock(std::function<void()> unlocked) { unlocked_ = std::move(unlocked); }

void SecretServiceKeychain::watchUntilUnlocked(std::string_view account, std::string_view group) {
    if (!unlocked_) return;
    std::lock_guard guard(watchMutex_);
    if (watch_ && (!watch_->ended() || watch_->runsOnThisThread())) return;
    watch_.reset();
    // Only the items the locked read was for: an item of ours in another
    // keyring that stays locked must not hide this unlock for good.
    auto stillLocked = [this, account = std::string(account), group = std::string(group)] {
        std::lock_guard lock(mutex_);
        AttributesHolder attrs{impl_->attributes(account, group)};
        ItemListHolder items;
        std::string message;
        // A keyring that cannot be asked now is taken as still locked: the
        // next signal asks again.
        if (impl_->search(attrs.table, false, items, message) != KeychainStatus::success) return true;
        for (GList* l = items.list; l != nullptr; l = l->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return true;
        }
        return false;
    };
    auto unlocked = [this] {
        RuntimeLog::info("The keyring was unlocked: keychain items can be read now");
        unlocked_();
    };
    RuntimeLog::info("The keyring is locked: keychain items are read again once it is unlocked");
    watch_ = std::make_unique<KeyringUnlockWatch>(g_dbus_proxy_get_connection(G_DBUS_PROXY(impl_->service)),
                                                  std::move(stillLocked), std::move(unlocked));
}

KeychainReply SecretServiceKeychain::write(std::string_view account, std::string_view group, std::string_view data) {
    std::lock_guard guard(mutex_);
    GErrorHolder error;
    SecretCollection* collection = secret_collection_for_alias_sync(impl_->service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error.error);
    if (collection == nullptr) {
        if (error.error) return {statusOf(error.error), error.message()};
        return {KeychainStatus::unavailable, "the Secret Service has no default keyring"};
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) return {KeychainStatus::unavailable, kLocked};

    AttributesHolder attrs{impl_->attributes(account, group)};
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
    const std::string label = schemaName_ + " " + std::string(account);
    const gboolean stored = secret_service_store_sync(impl_->service, impl_->schema, attrs.table,
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                      &error.error);
    secret_value_unref(value);
    if (!stored) return {statusOf(error.error), error.message()};
    return {};
}

KeychainReply SecretServiceKeychain::remove(std::string_view account, std::string_view group) {
    bool locked = false;
    const KeychainReply reply = [&]() -> KeychainReply {
        std::lock_guard guard(mutex_);
        AttributesHolder attrs{impl_->attributes(account, group)};
        ItemListHolder items;
        std::string message;
        if (auto status = impl_->search(attrs.table, false, items, message); status != KeychainStatus::success) {
            return {status, message};
        }
        if (items.list == nullptr) return {KeychainStatus::notFound, {}};
        for (GList* l = items.list; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                return {KeychainStatus::unavailable, kLocked};
            }
            GErrorHolder error;
            if (!secret_item_delete_sync(item, nullptr, &error.error)) return {statusOf(error.error), error.message()};
        }
        return {};
    }();
    // A refused delete is retried once the keyring is unlocked, as a
    // refused read is read again; outside the store's lock as there.
    if (locked) watchUntilUnlocked(account, group);
    return reply;
}

KeychainReply SecretServiceKeychain::removeAllExcept(const std::vector<KeychainItemName>& keep) {
    std::lock_guard guard(mutex_);
    // No attributes: every item of our schema (the search adds the schema
    // name), and nothing of any other program.
    AttributesHolder attrs{g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
    ItemListHolder items;
    std::string message;
    if (auto status = impl_->search(attrs.table, false, items, message); status != KeychainStatus::success) {
        return {status, message};
    }
    KeychainReply reply;
    for (GList* l = items.list; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (isKept(item, keep)) continue;
        if (secret_item_get_locked(item)) {
            reply = {KeychainStatus::unavailable, kLocked};
            continue;
        }
        GErrorHolder error;
        if (!secret_item_delete_sync(item, nullptr, &error.error)) reply = {statusOf(error.error), error.message()};
    }
    return reply;
}

}  // namespace platform
