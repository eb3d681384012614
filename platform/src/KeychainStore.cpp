#include "platform/KeychainStore.h"

#include "platform/FileKeychain.h"
#include "platform/RuntimeLog.h"
#include "platform/SecretServiceKeychain.h"

namespace platform {

std::string_view describe(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::success: return "success";
        case KeychainStatus::notFound: return "not found";
        case KeychainStatus::unavailable: return "unavailable";
        case KeychainStatus::failed: return "failed";
    }
    return "failed";
}

std::shared_ptr<KeychainStore> openKeychainStore(const KeychainStoreOptions& options) {
    auto secretService = SecretServiceKeychain::connect(options.schemaName);
    if (secretService.ok()) return std::shared_ptr<KeychainStore>(std::move(secretService).value());
    RuntimeLog::warning("No Secret Service on the session bus (" + secretService.error().message +
                        "); keychain items are kept in encrypted files in " + options.fileFolder.string() +
                        ", protected only by file permissions");
    return std::make_shared<FileKeychain>(options.fileFolder);
}

}  // namespace platform
