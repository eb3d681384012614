/*
 * Pairs a recency list that owns the entries with a hash index of iterators into it, so a lookup,
 * a promotion and an eviction each touch one node. List, index and byte total change together
 * under one mutex.
 */
#include "app/Models/AttachmentCache.h"

namespace app {

AttachmentCache& AttachmentCache::shared() {
    static AttachmentCache cache;
    return cache;
}

std::shared_ptr<const AttachmentCache::Bytes> AttachmentCache::object(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
    order_.splice(order_.begin(), order_, found->second);
    return found->second->bytes;
}

void AttachmentCache::setObject(const std::string& key, Bytes bytes) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) eraseLocked(found->second);
    // The old entry is already gone here, so an oversized value leaves its key absent, not stale.
    if (bytes.size() > limit_) return;
    total_ += bytes.size();
    order_.push_front({key, std::make_shared<const Bytes>(std::move(bytes))});
    index_[key] = order_.begin();
    while (total_ > limit_ && !order_.empty()) eraseLocked(std::prev(order_.end()));
}

void AttachmentCache::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) eraseLocked(found->second);
}

void AttachmentCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    total_ = 0;
}

std::size_t AttachmentCache::totalBytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t AttachmentCache::count() const {
    std::lock_guard lock(mutex_);
    return index_.size();
}

// The caller holds the mutex. The list node goes last because its size and key are read first.
void AttachmentCache::eraseLocked(std::list<Entry>::iterator at) {
    total_ -= at->bytes->size();
    index_.erase(at->key);
    order_.erase(at);
}

}  // namespace app
