/*
 * A line edit with a small square image view at its left edge. The default font is shared by the
 * whole process and read in the constructor, so changing it leaves existing fields as they are.
 */
#include "uikit/SearchField.h"

#include "uikit/ImageView.h"

namespace uikit {

namespace {
std::optional<QFont>& storedDefaultFont() {
    static std::optional<QFont> font;
    return font;
}
}  // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent), leftView_(new ImageView(this)) {
    if (auto font = defaultFont()) setFont(*font);
    // Keeps the text clear of the image, which covers at most x 4 to 20.
    setTextMargins(24, 0, 0, 0);
}

void SearchField::setDefaultFont(const QFont& font) { storedDefaultFont() = font; }
std::optional<QFont> SearchField::defaultFont() { return storedDefaultFont(); }

void SearchField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int edge = std::min(16, height());
    leftView_->setGeometry(4, (height() - edge) / 2, edge, edge);
}

}  // namespace uikit
