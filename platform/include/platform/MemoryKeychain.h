#pragma once
// In-memory keychain item store for tests: it can be told to fail, and counts
// the calls that reach it.

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/KeychainStore.h"

namespace platform {

class MemoryKeychain final : public KeychainStore {
public:
    using ItemId = std::pair<std::string, std::string>;  // account, group

    std::string_view kind() const override { return "memory"; }
    KeychainData read(std::string_view account, std::string_view group) override;
    KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override;
    KeychainReply remove(std::string_view account, std::string_view group) override;
    KeychainReply removeAllExcept(const std::vector<KeychainItemName>& keep) override;
    using KeychainStore::removeAll;

    // While set, every call answers this status (unavailable, failed) and
    // changes nothing.
    void setFailure(std::optional<KeychainStatus> status);
    // The same for writes and removals only; reads keep working.
    void setWriteFailure(std::optional<KeychainStatus> status);

    std::map<ItemId, std::string> items() const;
    std::optional<std::string> item(std::string_view account, std::string_view group) const;
    int readCount() const;
    int writeCount() const;

private:
    std::optional<KeychainReply> failure(bool writing) const;

    mutable std::mutex mutex_;
    std::map<ItemId, std::string> items_;
    std::optional<KeychainStatus> failure_;
    std::optional<KeychainStatus> writeFailure_;
    int reads_ = 0;
    int writes_ = 0;
};

}  // namespace platform
