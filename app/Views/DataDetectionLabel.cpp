/*
 * Wraps a message text and its links with a cached text layout, paints it, and turns mouse points
 * back into characters and links. Painting and hit testing share one layout, which relayout()
 * rebuilds on demand, so what is drawn and what is clicked agree. Heights take a separate path
 * through measuredMessageText and a small cache of their own. A new text or font drops both
 * caches, while a new colour needs a repaint alone. A click runs from point to character to link:
 * the press stores the link's start, and a release on the same link goes through openableUrl() to
 * urlOpener().
 */
#include "app/Views/DataDetectionLabel.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

DataDetectionLabel::DataDetectionLabel(QWidget* parent) : QWidget(parent) {
    if (auto theme = framework::ThemeManager::shared().current()) {
        color_ = uikit::toQColor(theme->primaryTextColor());
        linkColor_ = uikit::toQColor(theme->defaultTintColor());
    }
    QWidget::setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::body)));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Returns a reference to one function shared by all labels, so assigning to the result replaces
// the opener everywhere. An empty function is allowed: the release handler then opens nothing.
std::function<void(const QUrl&)>& DataDetectionLabel::urlOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

std::optional<QUrl> DataDetectionLabel::openableUrl(const QString& linkText) {
    QString text = linkText.trimmed();
    // Without a scheme the whole text would parse as a relative path with an empty host, and the
    // host check below would refuse it. The prefix therefore has to come before parsing.
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing rejects malformed text instead of repairing it. The host check also drops
    // forms such as "mailto:", which have a scheme but no host.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
    return url;
}

void DataDetectionLabel::setText(const QString& text, std::vector<Link> links) {
    text_ = text;
    links_ = std::move(links);
    pressedLink_.reset();
    // No widget has a width of -1, so the next relayout() can't take its early return and must use
    // the new text.
    laidOutWidth_ = -1;
    measuredHeights_.clear();
    updateGeometry();
    update();
}

void DataDetectionLabel::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

void DataDetectionLabel::setLinkColor(const QColor& color) {
    linkColor_ = color;
    update();
}

void DataDetectionLabel::setFont(const QFont& font) {
    QWidget::setFont(font);
    laidOutWidth_ = -1;
    measuredHeights_.clear();
    updateGeometry();
    update();
}

// Lines placed the way QPainter places word-wrapped text: the font's
// leading between lines, each line on a whole pixel.
void DataDetectionLabel::relayout() const {
    if (laidOutWidth_ == width()) return;
    laidOutWidth_ = width();
    layout_.clearLayout();
    layout_.setText(text_);
    layout_.setFont(font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    layout_.setTextOption(option);
    const double leading = QFontMetricsF(font()).leading();
    double height = -leading;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(std::max(0, width()));
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout_.endLayout();
}

int DataDetectionLabel::heightForWidth(int width) const {
    if (text_.isEmpty()) return 0;
    // Layouts ask again and again for the same width; a long text costs a
    // full line break each time.
    for (const auto& [known, height] : measuredHeights_)
        if (known == width) return height;
    // The label is as wide as its text, not as the row its text was measured
    // in: a short text measured here is not kept, or every shown text would
    // be kept twice. A long one goes through the few kept long measures.
    const QSizeF size = measuredMessageText(text_, font(), width, KeepTextMeasure::no);
    // Rounded up so that a fraction of a pixel doesn't cut the last line: 30.2 gives 31.
    const int height = static_cast<int>(std::ceil(size.height()));
    // A few widths: the size hint's before the first layout, then the laid-out ones.
    if (measuredHeights_.size() >= 4) measuredHeights_.erase(measuredHeights_.begin());
    // New widths go to the back and the front one is erased at four entries, so the oldest
    // measurement leaves first, even if it was asked for recently.
    measuredHeights_.emplace_back(width, height);
    return height;
}

QSize DataDetectionLabel::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 200;
    return {width, heightForWidth(width)};
}

void DataDetectionLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The measured heights stay valid here: they are stored by width and depend otherwise on text
    // and font alone.
    laidOutWidth_ = -1;
}

std::optional<int> DataDetectionLabel::characterIndex(QPointF point) const {
    if (text_.isEmpty() || !rect().contains(point.toPoint())) return std::nullopt;
    relayout();
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const QRectF box = line.naturalTextRect();
        // Each line owns the band from its top up to, but not including, its bottom. A point in
        // the gap between two lines matches neither and ends as none, as does one beside the
        // line's text.
        if (point.y() < box.top() || point.y() >= box.bottom()) continue;
        if (point.x() < box.left() || point.x() >= box.right()) return std::nullopt;
        // The character whose cell holds the point: the cursor before it.
        int index = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        // The cursor can land behind the last character of the line. For a line starting at 10
        // with length 5, cursor 15 becomes 14, which keeps the index on this line.
        if (index >= line.textStart() + line.textLength()) index = line.textStart() + line.textLength() - 1;
        if (index < 0 || index >= text_.size()) return std::nullopt;
        return index;
    }
    return std::nullopt;
}

std::optional<DataDetectionLabel::Link> DataDetectionLabel::linkAt(QPointF point) const {
    const auto index = characterIndex(point);
    if (!index) return std::nullopt;
    // The end is exclusive: start 5 and length 3 cover 5, 6 and 7. If links overlap, the first in
    // the list wins.
    for (const auto& link : links_)
        if (*index >= link.start && *index < link.start + link.length) return link;
    return std::nullopt;
}

std::optional<QUrl> DataDetectionLabel::link(QPointF point) const {
    const auto found = linkAt(point);
    if (!found) return std::nullopt;
    const QUrl url(found->text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

void DataDetectionLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    relayout();
    QPainter painter(this);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& link : links_) {
        QTextLayout::FormatRange range;
        range.start = link.start;
        range.length = link.length;
        // Link looks are laid over the layout at paint time rather than stored in it, which is why
        // setLinkColor() gets by with update().
        range.format.setForeground(linkColor_);
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    painter.setPen(color_);
    layout_.draw(&painter, QPointF(0, 0), QVector<QTextLayout::FormatRange>(formats.begin(), formats.end()));
}

void DataDetectionLabel::mousePressEvent(QMouseEvent* event) {
    const auto found = linkAt(event->position());
    if (!found || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The start offset identifies the link until the release. setText() clears it, so a press on
    // an old text can't match a link of a new one.
    pressedLink_ = found->start;
    event->accept();
}

// Qt sends the second press of a double click here instead of to mousePressEvent. pressedLink_
// stays empty, so the release that follows opens nothing and a double click opens the link once.
void DataDetectionLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!linkAt(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
}

void DataDetectionLabel::mouseReleaseEvent(QMouseEvent* event) {
    const auto found = linkAt(event->position());
    const bool same = found && pressedLink_ && found->start == *pressedLink_;
    // Cleared on every release, whether or not it matches, so a press dragged off its link can't
    // pair with a later release.
    pressedLink_.reset();
    if (!same) return;
    if (const auto url = openableUrl(found->text)) {
        if (urlOpener()) urlOpener()(*url);
        return;
    }
    // The link's text is a peer's: only that a link was refused is logged.
    qvlogging::LoggerProvider::shared()->info("A link that is not a web link was not opened");
}

}  // namespace app
