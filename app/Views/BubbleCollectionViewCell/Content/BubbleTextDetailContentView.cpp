#include "app/Views/BubbleCollectionViewCell/Content/BubbleTextDetailContentView.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>

#include "QVLogging/LoggerProvider.h"
#include "app/Util/LinkFinder.h"
#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "uikit/ThemeConversion.h"

namespace app {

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
    QSizeF size = measuredBubbleText(QString::fromStdString(text->text), font, maxWidth);
    if (text->numberOfLines) {
        const double lines = static_cast<double>(std::max<int64_t>(0, *text->numberOfLines));
        size.setHeight(std::min(size.height(), QFontMetricsF(font).lineSpacing() * lines));
    }
    if (text->enableLinkPreview) {
        switch (linkContentKind(text->text)) {
            case LinkContentKind::noLink: break;
            case LinkContentKind::containsLink: size.rheight() += LinkLabelWrapper::previewHeight; break;
            case LinkContentKind::onlyLink: size.setHeight(LinkLabelWrapper::previewHeight); break;
        }
    }
    return size;
}

}  // namespace app
