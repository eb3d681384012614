#include "SharedCaStore.h"

#include "CurlLibrary.h"

#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/RuntimeLog.h"

namespace platform::detail {

namespace {

struct DefaultLocations {
    std::optional<std::string> bundle;
    std::optional<std::string> directory;
};

// Where libcurl itself would look when given no CA file.
const DefaultLocations& defaultLocations() {
    static const DefaultLocations locations = [] {
        DefaultLocations found;
        if (CURL* easy = libcurl().easy_init()) {
            char* text = nullptr;
            if (libcurl().easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr && *text != '\0')
                found.bundle = text;
            text = nullptr;
            if (libcurl().easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK && text != nullptr && *text != '\0')
                found.directory = text;
            libcurl().easy_cleanup(easy);
        }
        return found;
    }();
    return locations;
}

CaStore parse(const std::optional<std::filesystem::path>& caFile) {
    CaStore store(X509_STORE_new(), X509_STORE_free);
    if (!store) return nullptr;
    const DefaultLocations& defaults = defaultLocations();
    const std::optional<std::string> bundle = caFile ? std::optional<std::string>(caFile->string()) : defaults.bundle;
    if (bundle && X509_STORE_load_file(store.get(), bundle->c_str()) != 1) {
        RuntimeLog::warning("HTTP: the CA file could not be read");
        return nullptr;
    }
    // The directory is looked up certificate by certificate when a chain
    // needs one, as libcurl does with its default directory.
    if (defaults.directory && X509_STORE_load_path(store.get(), defaults.directory->c_str()) != 1)
        RuntimeLog::warning("HTTP: the CA directory could not be used");
    // As libcurl sets on its own stores: a trusted intermediate anchors a
    // chain without its root.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

}  // namespace

CaStore sharedCaStore(const std::optional<std::filesystem::path>& caFile) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<X509_STORE>> stores;
    const std::string key = caFile ? "file:" + caFile->string() : std::string("default");
    std::lock_guard lock(mutex);
    std::erase_if(stores, [](const auto& entry) { return entry.second.expired(); });
    if (CaStore held = stores[key].lock()) return held;
    CaStore parsed = parse(caFile);
    if (parsed) stores[key] = parsed;
    else stores.erase(key);
    return parsed;
}

}  // namespace platform::detail
