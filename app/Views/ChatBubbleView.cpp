/*
 * Nests three layouts: the outer row pushes the bubble to its side with a stretch, the bubble pads
 * a column, and the column centres the content between two stretches. The colour is applied
 * separately by refresh, at construction and whenever the view is shown.
 */
#include "app/Views/ChatBubbleView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "framework/Views/SharedViews.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace app {

ChatBubbleView::ChatBubbleView(Options options, QWidget* content, QWidget* parent)
    : QWidget(parent), options_(options), content_(content) {
    const bool right = options_.alignment == framework::BubbleItemAlignment::right;
    // A bubble on the right faces its free space on the left and one on the left the opposite,
    // hence the mirrored pair of flags.
    bubble_ = new framework::RoundedCorners(QColor(), options_.cornerRadius, right, !right, options_.top,
                                           options_.bottom, this);
    bubble_->setFixedWidth(static_cast<int>(options_.width));

    // The content column: at least minHeight, the content centred in it.
    auto* column = new QWidget(bubble_);
    column->setMinimumHeight(static_cast<int>(options_.minHeight));
    auto* vertical = new QVBoxLayout(column);
    vertical->setContentsMargins(0, 0, 0, 0);
    vertical->addStretch();
    if (content_) vertical->addWidget(content_, 0, Qt::AlignLeading);
    vertical->addStretch();

    auto* inner = new QHBoxLayout(bubble_);
    inner->setContentsMargins(kContentPadding, 0, kContentPadding, 0);
    inner->addWidget(column);
    inner->addStretch();

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (right) outer->addStretch();
    outer->addWidget(bubble_);
    if (!right) outer->addStretch();
    refresh();
}

void ChatBubbleView::refresh() {
    const auto theme = framework::environmentTheme(this);
    // Without a theme the bubble keeps the colour it has.
    if (!theme) return;
    QColor color = uikit::toQColor(theme->cellBackgroundColor());
    // The opacity scales the theme colour's own alpha: 0.8 at an opacity of 0.5 gives 0.4.
    color.setAlphaF(color.alphaF() * std::clamp(options_.backgroundOpacity, 0.0, 1.0));
    bubble_->setColor(color);
}

void ChatBubbleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes up a theme that changed while the view was hidden.
    refresh();
}

}  // namespace app
