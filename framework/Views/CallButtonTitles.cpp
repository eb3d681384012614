#include "framework/Views/CallButtonTitles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "uikit/EnvironmentContext.h"

namespace framework {

namespace {
constexpr const char* kButtonSizeKey = "inCallActionButtonSize";
constexpr const char* kIncludeTitlesKey = "callViewIncludeTitles";
constexpr double kMinimumScaleFactor = 0.2;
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
    content_->setToolTip(title_);
    refresh();
}

void MacCallButtonTitlteWrapper::refresh() {
    const bool include = callViewIncludeTitles(this);
    const QSizeF buttonSize = inCallActionButtonSize(this);
    if (!include) {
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
    labelBox_ = QSizeF(buttonSize.width() * 1.3, buttonSize.height() / 3);
    label_->setFixedSize(static_cast<int>(std::round(labelBox_.width())),
                         static_cast<int>(std::round(labelBox_.height())));
    // One line: shrink down to a fifth of the font size, then truncate.
    QFont font = this->font();
    const double fullSize = font.pointSizeF();
    while (font.pointSizeF() > fullSize * kMinimumScaleFactor + 0.25 &&
           QFontMetricsF(font).horizontalAdvance(title_) > labelBox_.width())
        font.setPointSizeF(std::max(fullSize * kMinimumScaleFactor, font.pointSizeF() - 0.5));
    label_->setFont(font);
    label_->setText(QFontMetricsF(font).elidedText(title_, Qt::ElideRight, labelBox_.width()));
}

bool MacCallButtonTitlteWrapper::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) refresh();
    return handled;
}

MacCallButtonTitlteWrapper* callButtonTitle(QWidget* button, const QString& title) {
    return new MacCallButtonTitlteWrapper(title, button);
}

}  // namespace framework
