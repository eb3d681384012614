#include "platform/KeychainStore.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/FileKeychain.h"
#include "platform/RuntimeLog.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::string_view kSecretServiceChoice = "secret-service";
constexpr std::string_view kFileChoice = "file";

// The remembered Secret Service while it does not answer: every call says
// unavailable, so callers neither see items as missing nor store elsewhere.
class UnreachableSecretService final : public KeychainStore {
public:
    explicit UnreachableSecretService(std::string why) : why_(std::move(why)) {}
    std::string_view kind() const override { return kSecretServiceChoice; }
    KeychainData read(std::string_view, std::string_view) override {
        return {KeychainStatus::unavailable, {}, why_};
    }
    KeychainReply write(std::string_view, std::string_view, std::string_view) override {
        return {KeychainStatus::unavailable, why_};
    }
    KeychainReply remove(std::string_view, std::string_view) override { return {KeychainStatus::unavailable, why_}; }
    KeychainReply removeAllExcept(const std::vector<KeychainItemName>&) override {
        return {KeychainStatus::unavailable, why_};
    }

private:
    std::string why_;
};

// "secret-service", "file", or nothing (no file, or text we do not know).
std::optional<std::string> rememberedChoice(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    if (text == kSecretServiceChoice || text == kFileChoice) return text;
    return std::nullopt;
}

void remember(const std::filesystem::path& file, std::string_view choice) {
    if (file.empty()) return;
    std::error_code ec;
    platform::createPrivateFolders(file.parent_path(), ec);
    if (int error = writeFileAtomically(file, std::string(choice) + "\n"); error != 0) {
        RuntimeLog::error("The keychain back-end choice could not be remembered in " + file.string() +
                          " (error " + std::to_string(error) + ")");
    }
}

std::shared_ptr<KeychainStore> chooseFileStore(const KeychainStoreOptions& options, const std::string& why) {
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
    return "failed";
}

bool keychainStoreOpensAtOnce(const KeychainStoreOptions& options) {
    return rememberedChoice(options.choiceFile) != kSecretServiceChoice;
}

std::shared_ptr<KeychainStore> openKeychainStore(const KeychainStoreOptions& options) {
    const auto remembered = rememberedChoice(options.choiceFile);
    if (remembered == kFileChoice) return std::make_shared<FileKeychain>(options.fileFolder);
    if (!remembered && !options.fileFolder.empty() && FileKeychain(options.fileFolder).holdsItems()) {
        return chooseFileStore(options, "an earlier start kept them there");
    }

    auto secretService = SecretServiceKeychain::connect(options.schemaName);
    if (secretService.ok()) {
        if (!remembered) {
            remember(options.choiceFile, kSecretServiceChoice);
            RuntimeLog::info("Keychain items are kept in the Secret Service of the session bus");
        }
        return std::shared_ptr<KeychainStore>(std::move(secretService).value());
    }
    // A bus that did not answer within the bound may be a keyring still
    // starting: choosing the file store now would keep the secrets there
    // for good, so nothing is remembered and this start goes without.
    if (remembered == kSecretServiceChoice || secretService.error().code == ETIMEDOUT) {
        const std::string why = "the Secret Service does not answer: " + secretService.error().message;
        RuntimeLog::error("Keychain items cannot be read now (" + why + ")");
        return std::make_shared<UnreachableSecretService>(why);
    }
    return chooseFileStore(options, "no Secret Service on the session bus: " + secretService.error().message);
}

}  // namespace platform
