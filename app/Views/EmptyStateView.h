#pragma once
// The empty state of a list: a centred picture with a title and a message,
// laid over the list's viewport as its background, in the colours of a
// theme. Showing it turns the list's separators off; taking it away (and
// turning them on again) is the caller's business. Showing it twice
// replaces the first one. Main thread.

#include <QImage>
#include <string>

class QAbstractScrollArea;
class QWidget;

namespace framework {
class Theme;
}

namespace app {

// The separator style a list draws by (the "separatorStyle" property).
enum class SeparatorStyle { none, singleLine };
SeparatorStyle separatorStyle(const QAbstractScrollArea& table);
void setSeparatorStyle(QAbstractScrollArea& table, SeparatorStyle style);

// Title at most two lines, message at most four (cut beyond), the image
// 100 by 100 tinted with the theme's text colour, on its background colour.
void makeEmptyStateView(QAbstractScrollArea& table, const std::string& title, const std::string& message,
                        const QImage& image, const framework::Theme& theme);
// Removes the empty state (none: nothing happens).
void removeEmptyStateView(QAbstractScrollArea& table);
// The empty state shown, or nullptr.
QWidget* emptyStateView(const QAbstractScrollArea& table);

}  // namespace app
