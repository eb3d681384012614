#pragma once
// Keychain item store in files, for sessions without a Secret Service.
//
// One file per item (mode 0600) in a folder of mode 0700, encrypted and
// authenticated with XChaCha20-Poly1305 under a random nonce per write; the
// account and group are bound as associated data, so a file that was altered
// or moved to another item's name is refused. The 32-byte key lies in the
// same folder (".key", 0600): this protects against other users and stray
// copies of single files, not against someone who can read the user's files.
// Writes (of items and of the key) go through a synced temporary file, a
// rename and a sync of the folder, under a lock file, so processes sharing
// the folder see whole files only and a crash loses no stored item. A key
// file found empty or short while no item exists is replaced; with items it
// is never replaced (the store answers unavailable instead).

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/KeychainStore.h"

namespace platform {

class FileKeychain final : public KeychainStore {
public:
    // Nothing is touched until the first call; a folder that cannot be made
    // private makes every call answer unavailable.
    explicit FileKeychain(std::filesystem::path folder);
    ~FileKeychain() override;

    std::string_view kind() const override { return "file"; }
    KeychainData read(std::string_view account, std::string_view group) override;
    KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override;
    KeychainReply remove(std::string_view account, std::string_view group) override;
    KeychainReply removeAllExcept(const std::vector<KeychainItemName>& keep) override;
    using KeychainStore::removeAll;

    const std::filesystem::path& folder() const { return folder_; }
    // True when the folder holds at least one item file.
    bool holdsItems() const;
    // The file that holds (or would hold) an item.
    std::filesystem::path itemFile(std::string_view account, std::string_view group) const;

private:
    KeychainReply prepare();  // folder, key; with mutex_ held

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::string key_;  // empty until loaded
};

}  // namespace platform
