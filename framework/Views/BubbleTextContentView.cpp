#include "framework/Views/BubbleTextContentView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <limits>

#include "uikit/ThemeConversion.h"

namespace framework {

BubbleTextContentView::BubbleTextContentView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BubbleTextContentView::setTextContent(const BubbleTextDetailContent& textContent) {
    text_ = QString::fromStdString(textContent.text);
    if (textContent.font) setFont(uikit::toQFont(textContent.font()));
    color_ = textContent.color ? uikit::toQColor(textContent.color()) : palette().color(QPalette::WindowText);
    numberOfLines_ = textContent.numberOfLines;
    updateGeometry();
    update();
}

BubbleTextContentView::WrappedText BubbleTextContentView::wrapped(int textWidth) const {
    WrappedText result;
    const QFontMetrics metrics(font());
    result.lineHeight = metrics.lineSpacing();
    const int width = std::max(textWidth, 1);
    const int64_t limit = numberOfLines_ && *numberOfLines_ > 0 ? *numberOfLines_ : std::numeric_limits<int64_t>::max();
    // Hard line breaks of the text start new lines; each paragraph wraps.
    QString shown = text_;
    shown.replace(QChar::LineSeparator, QChar('\n'));
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString part = shown.mid(line.textStart(), line.textLength());
        if (static_cast<int64_t>(result.lines.size()) + 1 == limit) {
            const QString rest = shown.mid(line.textStart());
            const QString single = rest.section(QChar('\n'), 0, 0);
            const bool more = layout.createLine().isValid();
            result.lines << (more ? metrics.elidedText(single, Qt::ElideRight, width, Qt::TextSingleLine)
                                  : part.trimmed());
            break;
        }
        result.lines << part.trimmed();
    }
    layout.endLayout();
    return result;
}

int BubbleTextContentView::visibleLineCount() const {
    const QMargins m = contentsMargins();
    return static_cast<int>(wrapped(width() - m.left() - m.right()).lines.size());
}

int BubbleTextContentView::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const WrappedText text = wrapped(width - m.left() - m.right());
    return static_cast<int>(text.lines.size()) * text.lineHeight + m.top() + m.bottom();
}

QSize BubbleTextContentView::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& paragraph : text_.split(QChar('\n'))) widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    const int width = widest + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize BubbleTextContentView::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), QFontMetrics(font()).lineSpacing() + m.top() + m.bottom()};
}

void BubbleTextContentView::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    const WrappedText text = wrapped(area.width());
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    int y = area.top();
    for (const QString& line : text.lines) {
        painter.drawText(QRect(area.left(), y, area.width(), text.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += text.lineHeight;
    }
}

}  // namespace framework
