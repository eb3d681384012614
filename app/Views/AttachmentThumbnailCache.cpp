/*
 * Keeps decoded thumbnails in a least-recently-used list with an index of iterators into it. A
 * miss marks the path as pending and sends decryption and decoding to the thread pool; the result
 * is queued back to the main thread, stored, and announced by a signal, after which the caller
 * asks again. Workers share only a weak reference to Core, never the cache itself.
 */
#include "app/Views/AttachmentThumbnailCache.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <set>

#include "app/Models/DataMimeType.h"
#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"

namespace app {

// What the pool's workers may reach: the owner's pending set, on the main
// thread only; a result arriving after the cache is gone is dropped.
struct AttachmentThumbnailCache::Core {
    AttachmentThumbnailCache* owner = nullptr;
    std::set<std::string> pending;
};

// At least one entry is kept: with a capacity of 0, store() would evict each thumbnail as it
// arrived, and every request would start a new decode.
AttachmentThumbnailCache::AttachmentThumbnailCache(LocalDataContext context, std::size_t capacity)
    : context_(std::move(context)), capacity_(std::max<std::size_t>(1, capacity)), core_(std::make_shared<Core>()) {
    core_->owner = this;
}

AttachmentThumbnailCache::~AttachmentThumbnailCache() { core_->owner = nullptr; }

AttachmentThumbnailCache& AttachmentThumbnailCache::shared() {
    // Never deleted, so no destructor runs at exit.
    static auto* cache = new AttachmentThumbnailCache;
    return *cache;
}

bool AttachmentThumbnailCache::isPending(const std::string& pathInDocuments) const {
    return core_->pending.count(pathInDocuments) > 0;
}

std::optional<AttachmentThumbnailCache::Thumbnail> AttachmentThumbnailCache::thumbnail(
    const framework::LocalData& attachment) {
    const auto& path = attachment.pathInDocuments;
    if (auto found = index_.find(path); found != index_.end()) {
        // splice() moves the node without invalidating iterators, so the index stays correct.
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }
    // A failed insert means this path is already being made.
    if (!core_->pending.insert(path).second) return std::nullopt;
    std::weak_ptr<Core> weak = core_;
    QThreadPool::globalInstance()->start([weak, attachment, context = context_] {
        Thumbnail made;
        if (const auto bytes = decrypted(attachment, context)) {
            const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
            // Pictures only; a document keeps its placeholder.
            const auto kind = DataMimeType::fromData(*bytes).kind();
            if (kind == DataMimeType::Case::jpg || kind == DataMimeType::Case::png ||
                kind == DataMimeType::Case::gif || kind == DataMimeType::Case::tiff) {
                auto decoded = decodeImage(data, QSize(kThumbnailSide, kThumbnailSide));
                if (!decoded.frames.empty()) made = {std::move(decoded.frames.front()), decoded.sourceSize, {}};
                // The limit is inclusive: a GIF of exactly 16 << 20 = 16,777,216 bytes still
                // animates.
                if (decoded.animated() && data.size() <= kMaxAnimationBytes) made.animation = data;
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, path = attachment.pathInDocuments, made = std::move(made)]() mutable {
                auto core = weak.lock();
                if (!core || !core->owner) return;
                // Pending is cleared and the result stored before the signal, so a slot that calls
                // thumbnail() gets a hit. Failures are stored too, as a null image, and are not
                // retried while the entry lasts.
                core->pending.erase(path);
                core->owner->store(path, std::move(made));
                Q_EMIT core->owner->thumbnailReady(QString::fromStdString(path));
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void AttachmentThumbnailCache::store(const std::string& path, Thumbnail thumbnail) {
    if (auto found = index_.find(path); found != index_.end()) {
        entries_.erase(found->second);
        index_.erase(found);
    }
    entries_.emplace_front(path, std::move(thumbnail));
    index_[path] = entries_.begin();
    while (entries_.size() > capacity_) {
        // The index goes first, since its key is read from the node that pop_back() destroys.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

}  // namespace app
