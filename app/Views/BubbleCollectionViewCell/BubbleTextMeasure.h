#pragma once
// How bubble parts measure text: the bounding rectangle that QPainter
// draws the text in with word wrap at a given width and unlimited height,
// taken as it comes (no rounding). Labels of the bubble draw with the same
// flags, so a measured row fits what is drawn. Main thread.

#include <QFont>
#include <QSizeF>
#include <QString>

#include <cstddef>

namespace app {

inline constexpr int kBubbleTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Whether a short text's measure is kept for the next caller: a label
// measuring the text a list measured for its row asks `no`, or every shown
// text would be kept once more at the label's width.
enum class KeepTextMeasure { yes, no };

QSizeF measuredBubbleText(const QString& text, const QFont& font, double width,
                          KeepTextMeasure keep = KeepTextMeasure::yes);
// How many measures are kept now (a list's memory follows it).
std::size_t keptBubbleTextMeasures();
// Drops every kept measure (a benchmark reading what one list costs).
void forgetKeptBubbleTextMeasures();
// The same for a message's text, whose list, cell and label each measure
// it: the sizes of the last few long texts are kept whatever `keep` says
// (a long text costs a full line break each time).
QSizeF measuredMessageText(const QString& text, const QFont& font, double width,
                           KeepTextMeasure keep = KeepTextMeasure::yes);

}  // namespace app
