#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"

#include <QFontMetricsF>
#include <QHash>

#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleImageDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"

namespace app {

namespace {

struct MeasuredTextKey {
    QString text;
    QFont font;
    double width;
    bool operator==(const MeasuredTextKey& other) const {
        return width == other.width && text == other.text && font == other.font;
    }
};

size_t qHash(const MeasuredTextKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.width);
}

}  // namespace

QSizeF measuredBubbleText(const QString& text, const QFont& font, double width) {
    if (text.isEmpty()) return {0, 0};
    // A list lays out every row when it is shown or filtered, and its rows
    // repeat names, dates and detail lines: a wrapped layout is far dearer
    // than a lookup. Bounded in count and in the length of a kept text;
    // dropped whole when full.
    constexpr qsizetype kMeasuredTexts = 50000;
    constexpr qsizetype kLongestKeptText = 512;
    thread_local QHash<MeasuredTextKey, QSizeF> measured;
    MeasuredTextKey key{text, font, std::max(0.0, width)};
    if (auto found = measured.constFind(key); found != measured.constEnd()) return *found;
    const QSizeF size = QFontMetricsF(font).boundingRect(QRectF(0, 0, key.width, 1e7), kBubbleTextFlags, text).size();
    if (text.size() > kLongestKeptText) return size;
    if (measured.size() >= kMeasuredTexts) measured.clear();
    measured.insert(std::move(key), size);
    return size;
}

BubbleContentKind bubbleContentKind(const framework::BubbleDetailContent& content) {
    if (std::holds_alternative<framework::BubbleImageData>(content) || std::holds_alternative<framework::ImageRef>(content))
        return BubbleContentKind::image;
    if (std::holds_alternative<std::shared_ptr<framework::AudioContent>>(content)) return BubbleContentKind::voice;
    return BubbleContentKind::text;
}

const BubbleContentType& bubbleContentType(BubbleContentKind kind) {
    static const BubbleContentType text{BubbleContentKind::text, QStringLiteral("textCellReuseIdentifier_"),
                                        [] { return new BubbleTextDetailContentView; },
                                        &BubbleTextDetailContentView::size};
    static const BubbleContentType image{
        BubbleContentKind::image, QStringLiteral("imageCellReuseIdentifier_"),
        [] { return new BubbleImageDetailContentView; },
        [](double maxWidth, const framework::BubbleDetailContent& content) {
            return BubbleImageDetailContentView::size(maxWidth, content);
        }};
    static const BubbleContentType voice{BubbleContentKind::voice, QStringLiteral("voiceCellReuseIdentifier_"),
                                         [] { return new BubbleAudioDetailContentView; },
                                         &BubbleAudioDetailContentView::size};
    switch (kind) {
        case BubbleContentKind::text: return text;
        case BubbleContentKind::image: return image;
        case BubbleContentKind::voice: return voice;
    }
    return text;
}

}  // namespace app
