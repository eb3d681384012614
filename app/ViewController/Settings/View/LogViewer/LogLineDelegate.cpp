/*
 * Paints log lines so that the logger's state signs appear as coloured shapes instead of font
 * glyphs. paint() first looks for a sign and leaves lines without one to Qt. For the others the
 * style draws the row without text, and paint() then walks through the text from left to right,
 * alternating between plain runs and drawn marks. The logger's sign table and the drawing table
 * are matched by index, so their order must agree.
 */
#include "app/ViewController/Settings/View/LogViewer/LogLineDelegate.h"

#include <QVLogging/AppStateLogFormatter.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <array>

namespace app {
namespace {

enum class Shape { disc, square, shrug };

struct Sign {
    QColor colour;
    Shape shape;
};

// How each of the logger's state signs is drawn, in the order of its table.
const std::array<Sign, qvlogging::kAppStateSigns.size()>& signs() {
    static const std::array<Sign, qvlogging::kAppStateSigns.size()> table{{
        {QColor(0x2e, 0xa0, 0x43), Shape::disc},    // active
        {QColor(0xf2, 0xc2, 0x0f), Shape::square},  // inactive
        {QColor(0xd9, 0x30, 0x25), Shape::square},  // background
        {QColor(0x1a, 0x73, 0xe8), Shape::square},  // coming to the foreground
        {QColor(0x8e, 0x44, 0xad), Shape::shrug},   // unknown state
    }};
    return table;
}

// Gives the sign that begins at this UTF-16 position, or null. Only a surrogate pair can match: a
// code point such as U+1F7E2 is stored as the two units D83D DFE2. The bounds check comes first,
// so the last position of a text may be asked for too.
const Sign* signAt(const QString& text, qsizetype at) {
    if (at + 1 >= text.size() || !text.at(at).isHighSurrogate() || !text.at(at + 1).isLowSurrogate()) return nullptr;
    const char32_t codePoint = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    for (std::size_t i = 0; i < qvlogging::kAppStateSigns.size(); ++i)
        if (qvlogging::kAppStateSigns[i] == codePoint) return &signs()[i];
    return nullptr;
}

bool hasSign(const QString& text) {
    for (qsizetype at = 0; at + 1 < text.size(); ++at)
        if (signAt(text, at) != nullptr) return true;
    return false;
}

void drawSign(QPainter& painter, const Sign& sign, const QRect& box, const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sign.colour);
    // One unit is left free on each side, so marks in a row do not touch: a 12 by 12 box gets a 10
    // by 10 mark.
    const QRectF mark = QRectF(box).adjusted(1, 1, -1, -1);
    switch (sign.shape) {
        case Shape::disc: painter.drawEllipse(mark); break;
        case Shape::square: painter.drawRoundedRect(mark, 2, 2); break;
        case Shape::shrug: {
            painter.drawEllipse(mark);
            QFont small(font);
            small.setBold(true);
            // A font sized in pixels reports a point size of -1, so its pixel size is scaled
            // instead. Whole-number division turns 14 into 9, and the lower bound of 1 keeps the
            // size valid for tiny fonts.
            if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.7);
            else small.setPixelSize(std::max(1, small.pixelSize() * 7 / 10));
            painter.setFont(small);
            painter.setPen(Qt::white);
            painter.drawText(mark, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
    }
    painter.restore();
}

}  // namespace

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Qt gets the untouched option here, since the base class fills in its own copy from the
    // index.
    if (!hasSign(opt.text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = opt.text;
    // The text is copied first and then cleared, so the style draws everything but the text, which
    // would otherwise appear twice.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as for any row; the text follows.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The margin Qt's common style puts beside item text, so lines with signs start level with the
    // others.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(opt.font);
    // A mark is a square as high as the font's ascent, so it grows with the text.
    const int side = metrics.ascent();
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const auto role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;

    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, role));
    painter->setClipRect(opt.rect);
    int x = area.left();
    qsizetype start = 0;
    // Draws the text from `start` up to `end` at x and moves x past it. An empty run, as when a
    // line begins with a sign, draws nothing; a run too wide for the rest of the row is cut with
    // an ellipsis. The caller moves `start`.
    auto drawRun = [&](qsizetype end) {
        if (end <= start || x >= area.right()) return;
        const QString run = metrics.elidedText(text.mid(start, end - start), Qt::ElideRight, area.right() - x);
        painter->drawText(QRect(x, area.top(), area.right() - x, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, run);
        x += metrics.horizontalAdvance(run);
    };
    for (qsizetype at = 0; at + 1 < text.size() && x < area.right(); ++at) {
        const Sign* sign = signAt(text, at);
        if (sign == nullptr) continue;
        drawRun(at);
        if (x + side > area.right()) break;
        drawSign(*painter, *sign, QRect(x, area.top() + (area.height() - side) / 2, side, side), opt.font);
        x += side;
        // A sign takes two UTF-16 units. For one at position 0 the next run starts at 2, and this
        // extra step plus the loop's own brings `at` to 2 as well.
        start = at + 2;
        ++at;
    }
    // The text after the last sign has no sign to trigger its drawing, so it is drawn here.
    drawRun(text.size());
    painter->restore();
}

}  // namespace app
