/*
 * Puts a text content into a link label and predicts the size of such a content without a view.
 * size() measures the text, caps its height by the line count and only then adds or substitutes
 * the link card, so the order of these steps matters. Long texts go through a small store of
 * recent sizes, which saves repeated line breaks.
 */
#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>

#include "QVLogging/LoggerProvider.h"
#include "app/Util/LinkFinder.h"
#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "uikit/ThemeConversion.h"

namespace app {

// A long message is measured by the list, then by its cell and its label
// while they are filled and laid out, each a full line break of its text:
// the last few long texts keep their sizes per font and width. Short
// texts are cheap.
QSizeF measuredMessageText(const QString& text, const QFont& font, double width, KeepTextMeasure keep) {
    constexpr qsizetype kLongText = 4096;
    constexpr std::size_t kKept = 8;
    // A text of 4095 UTF-16 units takes this way with the caller's `keep`; from 4096 on the store
    // below is used.
    if (text.size() < kLongText) return measuredBubbleText(text, font, width, keep);
    struct Measured {
        QString text;
        QFont font;
        double width;
        QSizeF size;
    };
    // One store per thread, so it needs no lock. The oldest entry leaves first; a hit does not
    // move its entry back.
    thread_local std::deque<Measured> kept;
    // The match is exact, so a width that differs by a fraction is measured anew. The text comes
    // last because comparing it costs the most.
    for (const auto& known : kept)
        if (known.width == width && known.font == font && known.text == text) return known.size;
    const QSizeF size = measuredBubbleText(text, font, width);
    if (kept.size() >= kKept) kept.pop_front();
    kept.push_back(Measured{text, font, width, size});
    return size;
}

BubbleTextDetailContentView::BubbleTextDetailContentView(QWidget* parent)
    : BubbleDetailContentView(parent), detailLabelView_(new LinkLabelWrapper(this)) {
    detailLabelView_->dataDetectionLabel()->setFont(framework::BubbleCollectionViewCellAppearance::detailLabelFont());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailLabelView_);
}

void BubbleTextDetailContentView::fillWithContent(const framework::BubbleDetailContent& content) {
    const auto* text = std::get_if<framework::BubbleTextDetailContent>(&content);
    if (!text) {
        // A content of another type empties the label, or a reused view would go on showing its
        // earlier text.
        detailLabelView_->setText(QString());
        return;
    }
    // Colour and font first: the label lays its text out with them.
    auto* label = detailLabelView_->dataDetectionLabel();
    if (text->color) label->setTextColor(uikit::toQColor(text->color()));
    if (text->font) label->setFont(uikit::toQFont(text->font()));
    detailLabelView_->setEnableLinkPreview(text->enableLinkPreview);
    detailLabelView_->setText(QString::fromStdString(text->text));
    detailLabelView_->show();
}

void BubbleTextDetailContentView::resetContent() { detailLabelView_->setText(QString()); }

QSizeF BubbleTextDetailContentView::size(double maxWidth, const framework::BubbleDetailContent& content) {
    const auto* text = std::get_if<framework::BubbleTextDetailContent>(&content);
    if (!text) {
        qvlogging::LoggerProvider::shared()->error("Bubble text content is missing");
        return {0, 0};
    }
    const QFont font = text->font ? uikit::toQFont(text->font()) : framework::BubbleCollectionViewCellAppearance::detailLabelFont();
    QSizeF size = measuredMessageText(QString::fromStdString(text->text), font, maxWidth);
    if (text->numberOfLines) {
        // Example: with a line spacing of 16 and a limit of 3 the cap is 48, so a height of 80
        // becomes 48 and one of 32 stays. A limit of zero or less gives height 0; the width is not
        // changed.
        const double lines = static_cast<double>(std::max<int64_t>(0, *text->numberOfLines));
        size.setHeight(std::min(size.height(), QFontMetricsF(font).lineSpacing() * lines));
    }
    if (text->enableLinkPreview) {
        // The card is outside the line cap: a text cut to 48 that contains a link measures 48 +
        // 280 = 328. A text that is only a link takes the card's height whatever its own was.
        switch (linkContentKind(text->text)) {
            case LinkContentKind::noLink: break;
            case LinkContentKind::containsLink: size.rheight() += LinkLabelWrapper::previewHeight; break;
            case LinkContentKind::onlyLink: size.setHeight(LinkLabelWrapper::previewHeight); break;
        }
    }
    return size;
}

}  // namespace app
