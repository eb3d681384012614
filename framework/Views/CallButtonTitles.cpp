/*
 * Puts an optional text label under a call button. Two settings, the button size and whether
 * titles show, are stored per widget in the environment and fall back to 28 by 28 and to no
 * titles. The wrapper reads both in refresh(), which builds, measures or removes the label, and
 * runs again when the parent or the font changes.
 */
#include "framework/Views/CallButtonTitles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "uikit/EnvironmentContext.h"

namespace framework {

namespace {
constexpr const char* kButtonSizeKey = "inCallActionButtonSize";
constexpr const char* kIncludeTitlesKey = "callViewIncludeTitles";
}  // namespace

QSizeF inCallActionButtonSize(const QWidget* widget) {
    return uikit::EnvironmentContext::lookup<QSizeF>(widget, kButtonSizeKey).value_or(QSizeF(28, 28));
}

void setInCallActionButtonSize(QWidget* widget, QSizeF size) {
    uikit::EnvironmentContext::set<QSizeF>(widget, kButtonSizeKey, size);
}

bool callViewIncludeTitles(const QWidget* widget) {
    return uikit::EnvironmentContext::lookup<bool>(widget, kIncludeTitlesKey).value_or(false);
}

QWidget* callViewIncludeTitles(QWidget* widget, bool include) {
    uikit::EnvironmentContext::set<bool>(widget, kIncludeTitlesKey, include);
    return widget;
}

MacCallButtonTitlteWrapper::MacCallButtonTitlteWrapper(QString title, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), content_(content), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(content_, 0, Qt::AlignHCenter);
    // The tooltip carries the title in both modes, so the button stays named when refresh() shows
    // no label.
    content_->setToolTip(title_);
    refresh();
}

void MacCallButtonTitlteWrapper::refresh() {
    const bool include = callViewIncludeTitles(this);
    const QSizeF buttonSize = inCallActionButtonSize(this);
    if (!include) {
        // Deleting the label also takes it out of the layout, and the null pointer lets a later
        // refresh() build a new one.
        delete label_;
        label_ = nullptr;
        labelBox_ = QSizeF();
        return;
    }
    if (!label_) {
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(false);
        layout_->addWidget(label_, 0, Qt::AlignHCenter);
    }
    // The box is measured in the label's own font: a line high and as wide
    // as the title (at least 1.3 button widths), so every title shows whole
    // and in one size, whatever the font and the scaling.
    const QFontMetricsF metrics(font());
    // A 28 wide button asks for 36.4; a title that measures 50.2 asks for 51 + 2 = 53 and wins,
    // while one of 20 leaves 36.4, which the label rounds up to 37.
    labelBox_ = QSizeF(std::max(buttonSize.width() * 1.3, std::ceil(metrics.horizontalAdvance(title_)) + 2),
                       std::ceil(metrics.height()));
    label_->setFixedSize(static_cast<int>(std::ceil(labelBox_.width())), static_cast<int>(labelBox_.height()));
    label_->setText(title_);
}

bool MacCallButtonTitlteWrapper::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::FontChange) refresh();
    return handled;
}

MacCallButtonTitlteWrapper* callButtonTitle(QWidget* button, const QString& title) {
    return new MacCallButtonTitlteWrapper(title, button);
}

}  // namespace framework
