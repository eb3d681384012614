#pragma once
// Finds a text in a long text, as QStringView::indexOf does, but at vector
// speed for short texts too: the log filter searches a whole file's text on
// each keystroke, and Qt searches needles of up to five units with a
// rolling hash, unit by unit.

#include <QStringView>

namespace app {

// Position of the first `needle` in `haystack` at or after `from`, or -1.
// An empty needle is found at `from`.
qsizetype findLogText(QStringView haystack, QStringView needle, qsizetype from = 0);

}  // namespace app
