/*
 * Decides whether keychain items live in the Secret Service or in encrypted files, and records the
 * decision in a small choice file so that later starts go to the same place. A recorded choice
 * wins, then items already in the file folder, then whatever the session bus answers. When the
 * service may only be slow, or was chosen before, a LateSecretService stands in and keeps asking
 * on its own thread.
 */
#include "platform/KeychainStore.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/FileKeychain.h"
#include "LateSecretService.h"
#include "platform/RuntimeLog.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::string_view kSecretServiceChoice = "secret-service";
constexpr std::string_view kFileChoice = "file";
// The bound of each later question to a bus that did not answer at the
// start: a keyring still starting with the desktop may take this long, and
// nobody waits for the answer.
constexpr std::chrono::milliseconds kLateOpenTimeout{15000};

// "secret-service", "file", or nothing (no file, or text we do not know).
std::optional<std::string> rememberedChoice(const std::filesystem::path& file) {
    // Without a choice file nothing is ever remembered, and each start chooses anew.
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // Drops the newline that `remember` writes; the rest of the first line must match exactly, so
    // a trailing space already counts as no choice.
    std::getline(in, text);
    if (text == kSecretServiceChoice || text == kFileChoice) return text;
    return std::nullopt;
}

void remember(const std::filesystem::path& file, std::string_view choice) {
    if (file.empty()) return;
    std::error_code ec;
    platform::createPrivateFolders(file.parent_path(), ec);
    // A failed write is only logged: the store still opens, and the next start finds the old
    // choice or none.
    if (int error = writeFileAtomically(file, std::string(choice) + "\n"); error != 0) {
        RuntimeLog::error("The keychain back-end choice could not be remembered in " + file.string() +
                          " (error " + std::to_string(error) + ")");
    }
}

std::shared_ptr<KeychainStore> chooseFileStore(const KeychainStoreOptions& options, const std::string& why) {
    // Once this is written, later starts return the file store from the first test in
    // `openKeychainStore` and no longer ask the bus.
    remember(options.choiceFile, kFileChoice);
    RuntimeLog::warning("Keychain items are kept in encrypted files in " + options.fileFolder.string() +
                        ", protected only by file permissions (" + why + ")");
    return std::make_shared<FileKeychain>(options.fileFolder);
}

}  // namespace

std::string_view describe(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::success: return "success";
        case KeychainStatus::notFound: return "not found";
        case KeychainStatus::unavailable: return "unavailable";
        case KeychainStatus::failed: return "failed";
    }
    // Reached only by a value outside the enumerators.
    return "failed";
}

bool keychainStoreOpensAtOnce(const KeychainStoreOptions& options) {
    // An empty optional is unequal to the text, so this is true when nothing is remembered as well
    // as for the file store.
    return rememberedChoice(options.choiceFile) != kSecretServiceChoice;
}

std::shared_ptr<KeychainStore> openKeychainStore(const KeychainStoreOptions& options) {
    const auto remembered = rememberedChoice(options.choiceFile);
    if (remembered == kFileChoice) return std::make_shared<FileKeychain>(options.fileFolder);
    // Items already in the folder outrank the Secret Service when the choice is unknown; going to
    // the service instead would make them look missing.
    if (!remembered && !options.fileFolder.empty() && FileKeychain(options.fileFolder).holdsItems()) {
        return chooseFileStore(options, "an earlier start kept them there");
    }

    auto secretService = SecretServiceKeychain::connect(options.schemaName);
    if (secretService.ok()) {
        if (!remembered) {
            remember(options.choiceFile, kSecretServiceChoice);
            RuntimeLog::info("Keychain items are kept in the Secret Service of the session bus");
        }
        auto store = std::move(secretService).value();
        store->watchForUnlock(options.unlockedLater);
        return std::shared_ptr<KeychainStore>(std::move(store));
    }
    // A bus that did not answer within the bound may be a keyring still
    // starting: choosing the file store now would keep the secrets there
    // for good, so nothing is remembered and this start goes without.
    if (remembered == kSecretServiceChoice || secretService.error().code == ETIMEDOUT) {
        const std::string why = "the Secret Service does not answer: " + secretService.error().message;
        RuntimeLog::error("Keychain items cannot be read now (" + why + ")");
        // Copies the two options it needs, because it runs on the asking thread after this
        // function has returned.
        auto connect = [schema = options.schemaName,
                        unlocked = options.unlockedLater]() -> std::shared_ptr<KeychainStore> {
            auto late = SecretServiceKeychain::connect(schema, kLateOpenTimeout);
            // A null store tells the asking thread to pause and try again, whatever the error was.
            if (!late.ok()) return nullptr;
            auto store = std::move(late).value();
            store->watchForUnlock(unlocked);
            return std::shared_ptr<KeychainStore>(std::move(store));
        };
        auto answered = [options, remembered] {
            // The choice is recorded only now that the service has answered. If the process ends
            // before that, a first start leaves no choice behind and the next one decides afresh.
            if (!remembered) remember(options.choiceFile, kSecretServiceChoice);
            if (options.answeredLate) options.answeredLate();
        };
        return std::make_shared<LateSecretService>(why, std::move(connect), std::move(answered));
    }
    // Left for a first start whose error was not a timeout. The file store is remembered here, so
    // a Secret Service that appears later is not used while that choice stands.
    return chooseFileStore(options, "no Secret Service on the session bus: " + secretService.error().message);
}

}  // namespace platform
