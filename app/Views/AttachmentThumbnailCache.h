#pragma once
// Thumbnails of the chat's picture attachments, in memory only (a picture a
// peer sent never lands in the clear on disk, and nothing outlives the
// session's files). A thumbnail is made from the attachment's plain bytes
// (decrypted()) at most 320 × 320 pixels on Qt's global thread pool, one
// request in flight per stored path; thumbnailReady() then tells the views
// (main thread). Files that are no picture, or that fail to decode, are
// remembered as such and shown by their placeholder. A GIF's bytes are kept
// with its thumbnail, so its bubble can animate it. The cache keeps the
// most recently used `capacity` entries. Main thread (the decoding aside).

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/Util/LocalDataExtensions.h"
#include "framework/UserDefaults/LocalData.h"

namespace app {

class AttachmentThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kThumbnailSide = 320;
    static constexpr std::size_t kDefaultCapacity = 128;

    struct Thumbnail {
        QImage image;          // null when the file is no picture
        QSize sourceSize;      // the picture's own size
        QByteArray animation;  // a GIF's plain bytes (to animate), else empty
    };
    // GIFs larger than this are shown as their still thumbnail.
    static constexpr qsizetype kMaxAnimationBytes = 16 << 20;

    explicit AttachmentThumbnailCache(LocalDataContext context = {}, std::size_t capacity = kDefaultCapacity);
    ~AttachmentThumbnailCache() override;

    static AttachmentThumbnailCache& shared();

    // The thumbnail when it is made; otherwise none, and one is being made.
    std::optional<Thumbnail> thumbnail(const framework::LocalData& attachment);
    bool isPending(const std::string& pathInDocuments) const;
    std::size_t count() const { return entries_.size(); }

signals:
    void thumbnailReady(const QString& pathInDocuments);

private:
    struct Core;
    void store(const std::string& path, Thumbnail thumbnail);

    LocalDataContext context_;
    std::size_t capacity_;
    std::shared_ptr<Core> core_;
    std::list<std::pair<std::string, Thumbnail>> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<std::pair<std::string, Thumbnail>>::iterator> index_;
};

}  // namespace app
