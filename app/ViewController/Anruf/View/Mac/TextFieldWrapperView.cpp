/*
 * Keeps a line edit and the keypad model's number equal in both directions and passes Return on to
 * the model. User edits go out through textEdited, and model changes come in through a
 * subscription that skips equal text. A second subscription moves the focus here when a forward
 * attempt begins. Colours are set again on each theme change event.
 */
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"

#include <QAction>

#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeEnvironment.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

// Invalid, unlike Intermediate, makes the line edit refuse the change outright. Everything else is
// Acceptable, an empty text included, so Return is still signalled for an empty field.
QValidator::State NumberTextValidator::validate(QString& input, int&) const {
    return KeyPadViewModel::holdsControlCharacters(input.toStdString()) ? Invalid : Acceptable;
}

// The model is held by reference and used by the signal handlers, so it must outlive the field.
TextFieldWrapperView::TextFieldWrapperView(KeyPadViewModel& keypadViewModel, double buttonSize, QWidget* parent)
    : QLineEdit(parent), keypadViewModel_(keypadViewModel), buttonSize_(buttonSize) {
    setObjectName(QStringLiteral("TextFieldWrapperView"));
    setPlaceholderText(QString::fromStdString(framework::L10n::phonenumber()) + QStringLiteral("..."));
    setValidator(new NumberTextValidator(this));
    setFixedHeight(static_cast<int>(buttonSize_));
    // Half of what the height leaves beside 18 units: a button size of 30 gives an inset of 6.
    const int inset = static_cast<int>((buttonSize_ - 18) * 0.5);
    setTextMargins(inset, 0, inset, 0);
    auto icon = framework::maskWithColor(framework::Asset::vlNumberfield44h.image(), QColor::fromRgbF(0.67, 0.67, 0.67));
    addAction(QIcon(QPixmap::fromImage(icon)), QLineEdit::TrailingPosition);
    applyStyle();

    contentToken_ = keypadViewModel_.keyPadContentPublisher().subscribe(
        whileWidgetLives(this, [](TextFieldWrapperView& field, const std::string& text) {
            const QString value = QString::fromStdString(text);
            // Setting equal text would still move the cursor to the end, which would disturb
            // typing in the middle of a number.
            if (field.text() != value) field.setText(value);
        }));
    // textEdited is emitted for the user's edits and not for setText(), so a value coming from the
    // model is not sent back.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { keypadViewModel_.setKeyPadContent(text.toStdString()); });
    connect(this, &QLineEdit::returnPressed, this, [this] { keypadViewModel_.dial(); });
    // The last value lives behind a shared pointer so that copies of the callback see the same
    // one. It starts empty, so a first "true" counts as a change; false, true, true, false, true
    // sets the focus twice.
    auto last = std::make_shared<std::optional<bool>>();
    auto focus = whileWidgetLives(this, [](TextFieldWrapperView& field) { field.setFocus(Qt::OtherFocusReason); });
    forwardToken_ = keypadViewModel_.forwardAttemptInProgressPublisher().subscribe([focus, last](bool value) {
        if (*last == value) return;
        *last = value;
        if (!value) return;
        platform::MainQueue::async(focus);
    });
}

TextFieldWrapperView::~TextFieldWrapperView() = default;

bool TextFieldWrapperView::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) applyStyle();
    return QLineEdit::event(event);
}

void TextFieldWrapperView::applyStyle() {
    auto theme = framework::environmentTheme(this);
    // The widget's own environment theme comes first, then the shared one, and white stands in
    // when neither exists.
    if (!theme) theme = framework::ThemeManager::shared().current();
    const QColor fill = theme ? uikit::toQColor(theme->cellBackgroundColor()) : QColor(Qt::white);
    setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(fill.name(QColor::HexArgb), QColor::fromRgbF(0.8, 0.8, 0.8).name()));
}

}  // namespace app
