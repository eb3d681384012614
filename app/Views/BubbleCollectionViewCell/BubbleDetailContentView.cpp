#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"

#include <QFontMetricsF>

#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleAudioDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleImageDetailContentView.h"
#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"

namespace app {

QSizeF measuredBubbleText(const QString& text, const QFont& font, double width) {
    if (text.isEmpty()) return {0, 0};
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(0.0, width), 1e7), kBubbleTextFlags, text).size();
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
