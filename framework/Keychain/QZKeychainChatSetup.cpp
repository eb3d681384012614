// Building the chat engine's start-up data from the keychain.
#include <framework/Keychain/QZKeychain.h>

#include <framework/Keychain/IMUserData.h>
#include <framework/Models/ChatDatabasePaths.h>

#include <QVLogging/Logger.h>

#include "QZKeychainState.h"
#include <QVLogging/VerbosityLevel.h>
#include <VIDodidOvar/RandomBytes.h>

#include <filesystem>
#include <system_error>

namespace framework {
namespace {

// An empty path counts as absent, and the error_code overload makes a failed query return false
// instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

// Each path is handled on its own: a missing file is skipped, and a removal that fails is only
// logged. Nothing is returned, so the caller has to look again whether the files are gone, as
// imSetupData does.
void QZKeychain::removeDBIfExistent(const std::string& dbPath, const std::string& respositoryPath) {
    const struct {
        const std::string& path;
        const char* message;
    } files[] = {
        {dbPath, "DB Path exits but no Key in Database. Will try to Delete DBPath"},
        {respositoryPath, "Repository path exists but no key in database. Will try to Delete DBPath"},
    };
    for (const auto& file : files) {
        if (!fileExists(file.path)) continue;
        log().severe(file.message);
        std::error_code ec;
        std::filesystem::remove(file.path, ec);
        if (ec) log().severe("Error in Remving item at " + file.path + " " + ec.message());
    }
}

// Passes false for allowDBReset, so starting from the stored account never deletes a database. An
// account without a host is treated like no account, since the host is part of the login name
// built later.
SetupDataLoadingResult QZKeychain::imSetupData(bool allowDBKeyGeneration, const ChatStartSettings& settings) {
    auto account = imUserData();
    if (!account || account->host.empty()) return SetupDataLoadingResult::failure(SetupDataLoadingResult::Case::missingUserData);
    return imSetupData(*account, false, allowDBKeyGeneration, settings);
}

// Without a stored key the order is: permission to generate, optional reset, check for leftover
// files, then generate, store and read back. For example, with no key, generation allowed, no
// reset and a file at dbPath, the result is missingDBKeyExistingRepositoryies and no key is made;
// with allowDBReset the file is removed first and a new key follows.
SetupDataLoadingResult QZKeychain::imSetupData(const IMUserData& userData, bool allowDBReset,
                                               bool allowDBKeyGeneration, const ChatStartSettings& settings) {
    using Case = SetupDataLoadingResult::Case;
    const std::string dbPath = ChatDatabasePaths::chatLibDBPath(userData.username);
    const std::string respositoryPath = ChatDatabasePaths::appRepositoryDBPath(userData.username);

    auto key = lookupItem<Bytes>(Key::imDataBaseKey);
    if (key.status == KeychainLookupStatus::unavailable || key.status == KeychainLookupStatus::undecodable) {
        // A keychain that cannot be asked is not a missing key: deleting the
        // databases or making a new key here would lose the chat history.
        log().severe("Chat database key cannot be read from the keychain; chat start postponed");
        return SetupDataLoadingResult::failure(Case::keychainUnavailable);
    }

    Bytes dbKey;
    if (key.value) {
        dbKey = std::move(*key.value);
    } else {
        // Tested before the reset, so a call that may not create a key deletes nothing either.
        if (!allowDBKeyGeneration) return SetupDataLoadingResult::failure(Case::missingDBKey);
        if (allowDBReset) removeDBIfExistent(dbPath, respositoryPath);
        // A new key could not open a database written under a lost one, so either leftover file
        // stops the generation. After a reset this also catches a removal that failed.
        if (fileExists(dbPath)) {
            log().severe("DB Path exits but no Key in Database");
            return SetupDataLoadingResult::failure(Case::missingDBKeyExistingRepositoryies);
        }
        if (fileExists(respositoryPath)) {
            log().severe("Repository path exists but no key in database");
            return SetupDataLoadingResult::failure(Case::missingDBKeyExistingRepositoryies);
        }
        log().infoLC("Will now generate a new DB Key and Persist in Keychain.");
        log().severe("Will now generate a new DB Key and Persist in Keychain.");

        auto fresh = state_->options.randomBytes ? state_->options.randomBytes(kDatabaseKeyLength)
                                                 : vidodidovar::randomOfLength(kDatabaseKeyLength);
        // The length is checked as well because a source supplied through the options may succeed
        // with too few or too many bytes.
        if (!fresh.ok() || fresh.value().size() != kDatabaseKeyLength) {
            log().severe("No secure random bytes for a new chat database key; nothing stored");
            return SetupDataLoadingResult::failure(Case::keychainUnavailable);
        }
        // Use the key only once it is known to be stored: a database created
        // under a key that was never kept would be deleted at the next login.
        auto saved = setImDataBaseKey(fresh.value());
        auto readBack = loadItemFromKeychain<Bytes>(Key::imDataBaseKey);
        if (!saved.ok() || !readBack.value || *readBack.value != fresh.value()) {
            // Drops the cached entry, so that a later lookup does not answer with a key the store
            // failed to keep.
            setCachedItem(Key::imDataBaseKey, std::nullopt);
            log().severe("The new chat database key could not be stored; chat start postponed");
            return SetupDataLoadingResult::failure(Case::keychainUnavailable);
        }
        dbKey = std::move(fresh).value();
    }

    // An unset callback means logging is off; calling an empty std::function would throw.
    const auto verbosity = settings.preferedVerbosityLevel ? settings.preferedVerbosityLevel()
                                                           : qvlogging::VerbosityLevel::off;
    SetupData data(userData.username + "@" + userData.host, userData.password, dbPath, respositoryPath,
                   std::move(dbKey), userData.host, ChatDatabasePaths::dbLockFilePath(), 5222,
                   qvlogging::dazErerLoglevel(verbosity));
    // Asked last, so key problems are reported ahead of chatDisabled, and a key generated above
    // stays stored even when chat is disabled.
    if (settings.isChatDisabled && settings.isChatDisabled()) return SetupDataLoadingResult::failure(Case::chatDisabled);
    return SetupDataLoadingResult::success(std::move(data));
}

}  // namespace framework
