#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"

#include <QAction>
#include <QPointer>

#include "app/Views/ThemeObserved.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeEnvironment.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

QValidator::State NumberTextValidator::validate(QString& input, int&) const {
    return KeyPadViewModel::holdsControlCharacters(input.toStdString()) ? Invalid : Acceptable;
}

TextFieldWrapperView::TextFieldWrapperView(KeyPadViewModel& keypadViewModel, double buttonSize, QWidget* parent)
    : QLineEdit(parent), keypadViewModel_(keypadViewModel), buttonSize_(buttonSize) {
    setObjectName(QStringLiteral("TextFieldWrapperView"));
    setPlaceholderText(QString::fromStdString(framework::L10n::phonenumber()) + QStringLiteral("..."));
    setValidator(new NumberTextValidator(this));
    setFixedHeight(static_cast<int>(buttonSize_));
    const int inset = static_cast<int>((buttonSize_ - 18) * 0.5);
    setTextMargins(inset, 0, inset, 0);
    auto icon = framework::maskWithColor(framework::Asset::vlNumberfield44h.image(), QColor::fromRgbF(0.67, 0.67, 0.67));
    addAction(QIcon(QPixmap::fromImage(icon)), QLineEdit::TrailingPosition);
    applyStyle();

    QPointer<TextFieldWrapperView> self(this);
    contentToken_ = keypadViewModel_.keyPadContentPublisher().subscribe([self](const std::string& text) {
        if (!self) return;
        const QString value = QString::fromStdString(text);
        if (self->text() != value) self->setText(value);
    });
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { keypadViewModel_.setKeyPadContent(text.toStdString()); });
    connect(this, &QLineEdit::returnPressed, this, [this] { keypadViewModel_.dial(); });
    auto last = std::make_shared<std::optional<bool>>();
    forwardToken_ = keypadViewModel_.forwardAttemptInProgressPublisher().subscribe([self, last](bool value) {
        if (*last == value) return;
        *last = value;
        if (!value) return;
        platform::MainQueue::async([self] {
            if (self) self->setFocus(Qt::OtherFocusReason);
        });
    });
}

TextFieldWrapperView::~TextFieldWrapperView() = default;

bool TextFieldWrapperView::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) applyStyle();
    return QLineEdit::event(event);
}

void TextFieldWrapperView::applyStyle() {
    auto theme = framework::environmentTheme(this);
    if (!theme) theme = framework::ThemeManager::shared().current();
    const QColor fill = theme ? uikit::toQColor(theme->cellBackgroundColor()) : QColor(Qt::white);
    setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(fill.name(QColor::HexArgb), QColor::fromRgbF(0.8, 0.8, 0.8).name()));
}

}  // namespace app
