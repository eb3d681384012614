/*
 * Delivers the typed text along two routes, Return and the action button, which both end in
 * deliverText. The delivered_ flag is shared by them and keeps the second route from repeating the
 * first; building the views or an edit by the user clears it.
 */
#include "app/WalkThrough/TextFieldBulletinPage.h"

#include "uikit/CardPagePresenter.h"

namespace app {

std::vector<QWidget*> TextFieldBulletinPage::makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) {
    QLineEdit* field = builder.makeTextField(placeholder.value_or(QString()));
    field->setObjectName(QStringLiteral("cardTextField"));
    field->setEchoMode(isSecureTextEntry ? QLineEdit::Password : QLineEdit::Normal);
    // No capitalisation and no correction: the field passes the text as typed.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               (isSecureTextEntry ? Qt::ImhSensitiveData : Qt::ImhNone));
    QObject::connect(field, &QLineEdit::returnPressed, field, [this] { deliverText(); });
    // textEdited fires for the user's edits only, so a setText from code does not reopen a
    // delivered entry.
    QObject::connect(field, &QLineEdit::textEdited, field, [this](const QString&) { delivered_ = false; });
    textField_ = field;
    delivered_ = false;
    return {field};
}

void TextFieldBulletinPage::onDisplay() {
    if (textField_) textField_->setFocus(Qt::OtherFocusReason);
}

void TextFieldBulletinPage::tearDown() {
    if (textField_) QObject::disconnect(textField_, nullptr, textField_, nullptr);
}

void TextFieldBulletinPage::actionButtonTapped() {
    deliverText();
    // One tick: the base class's override is not run.
    feedbackGenerator.selectionChanged();
    uikit::CardPageItem::actionButtonTapped();
}

void TextFieldBulletinPage::deliverText() {
    if (delivered_) return;
    // This return and the validity check below leave delivered_ unset, so the same text can still
    // be sent later.
    if (auto* presenter = manager(); presenter && presenter->isShowingActivityIndicator()) return;
    std::optional<std::string> text;
    if (textField_ && !textField_->text().isEmpty()) text = textField_->text().toStdString();
    if (!isInputValid(text) || !textInputHandler) return;
    // Set before the call, so a Return that arrives while the handler runs is ignored.
    delivered_ = true;
    textInputHandler(*this, text);
}

}  // namespace app
