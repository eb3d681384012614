/*
 * Keeps keychain items in an in-memory map keyed by account and group, under one mutex. Reads and
 * writes are counted, and either can be made to fail with a chosen status until that status is
 * cleared. Each operation counts itself first, then looks for a set failure, and only then touches
 * the items.
 */
#include "platform/MemoryKeychain.h"

namespace platform {

// Called with the mutex held. The general failure is looked at first, so it wins when both are
// set; the write failure leaves reads working.
std::optional<KeychainReply> MemoryKeychain::failure(bool writing) const {
    if (failure_) return KeychainReply{*failure_, "memory keychain set to fail"};
    if (writing && writeFailure_) return KeychainReply{*writeFailure_, "memory keychain set to fail writes"};
    return std::nullopt;
}

KeychainData MemoryKeychain::read(std::string_view account, std::string_view group) {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so failed attempts show in the count as well.
    ++reads_;
    if (auto f = failure(false)) return {f->status, {}, f->message};
    auto it = items_.find({std::string(account), std::string(group)});
    if (it == items_.end()) return {KeychainStatus::notFound, {}, {}};
    return {KeychainStatus::success, it->second, {}};
}

KeychainReply MemoryKeychain::write(std::string_view account, std::string_view group, std::string_view data) {
    std::lock_guard lock(mutex_);
    ++writes_;
    // Returning here leaves the stored items as they were.
    if (auto f = failure(true)) return *f;
    items_[{std::string(account), std::string(group)}] = std::string(data);
    return {};
}

KeychainReply MemoryKeychain::remove(std::string_view account, std::string_view group) {
    std::lock_guard lock(mutex_);
    // Removals count as writes, also when nothing matches.
    ++writes_;
    if (auto f = failure(true)) return *f;
    if (items_.erase({std::string(account), std::string(group)}) == 0) return {KeychainStatus::notFound, {}};
    return {};
}

// An item stays only if both account and group match a name in the list, so an empty list clears
// everything. Names without a stored item are ignored.
KeychainReply MemoryKeychain::removeAllExcept(const std::vector<KeychainItemName>& keep) {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (auto f = failure(true)) return *f;
    std::erase_if(items_, [&keep](const auto& entry) {
        for (const auto& name : keep) {
            if (entry.first.first == name.account && entry.first.second == name.group) return false;
        }
        return true;
    });
    return {};
}

void MemoryKeychain::setFailure(std::optional<KeychainStatus> status) {
    std::lock_guard lock(mutex_);
    failure_ = status;
}

void MemoryKeychain::setWriteFailure(std::optional<KeychainStatus> status) {
    std::lock_guard lock(mutex_);
    writeFailure_ = status;
}

// Returns a copy, so the caller can walk it while other threads go on writing.
std::map<MemoryKeychain::ItemId, std::string> MemoryKeychain::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<std::string> MemoryKeychain::item(std::string_view account, std::string_view group) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find({std::string(account), std::string(group)});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

int MemoryKeychain::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

int MemoryKeychain::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace platform
