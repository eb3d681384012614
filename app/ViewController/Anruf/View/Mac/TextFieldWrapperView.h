#pragma once
// The call bar's number field: one line bound both ways to the keypad
// model's number, drawn as a rounded field of the bar's button height with
// the number-field icon. Return dials through the model (from its mac_vc,
// or the last number comes back when the field is empty); a forward attempt
// starting puts the focus into the field.
//
// Text holding control or format characters (line breaks, NUL, direction
// overrides) never enters the field: such a paste is refused whole. The
// keypad's field uses the same rule (`NumberTextValidator`).
// Main thread only.

#include <QLineEdit>
#include <QValidator>

#include "platform/Cancellable.h"

namespace app {

class KeyPadViewModel;

class NumberTextValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class TextFieldWrapperView : public QLineEdit {
    Q_OBJECT
public:
    TextFieldWrapperView(KeyPadViewModel& keypadViewModel, double buttonSize, QWidget* parent = nullptr);
    ~TextFieldWrapperView() override;

protected:
    bool event(QEvent* event) override;

private:
    void applyStyle();

    KeyPadViewModel& keypadViewModel_;
    double buttonSize_;
    platform::Cancellable contentToken_;
    platform::Cancellable forwardToken_;
};

}  // namespace app
