#pragma once
// The process-wide memory cache of attachment bytes, keyed by text (the
// absolute text of the attachment file's URL). Bounded by a byte limit:
// storing past it evicts the least recently used entries first, and an
// entry larger than the whole limit is not kept. A missing entry is never
// an error: the caller reads the file again. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace app {

class AttachmentCache {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::size_t kDefaultByteLimit = 64u << 20;

    explicit AttachmentCache(std::size_t byteLimit = kDefaultByteLimit) : limit_(byteLimit) {}
    AttachmentCache(const AttachmentCache&) = delete;
    AttachmentCache& operator=(const AttachmentCache&) = delete;

    // The single instance, made on first use.
    static AttachmentCache& shared();

    std::shared_ptr<const Bytes> object(const std::string& key);
    void setObject(const std::string& key, Bytes bytes);
    void removeObject(const std::string& key);
    void removeAllObjects();

    std::size_t totalBytes() const;
    std::size_t count() const;
    std::size_t byteLimit() const { return limit_; }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Bytes> bytes;
    };
    void eraseLocked(std::list<Entry>::iterator at);

    mutable std::mutex mutex_;
    const std::size_t limit_;
    std::size_t total_ = 0;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace app
