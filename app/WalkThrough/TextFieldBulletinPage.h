#pragma once
// A walkthrough card with one text field. The entered text (none when the
// field is empty) goes to the text handler when the user presses Return or
// the action button: once per entry (typing again starts a new entry), and
// never while the presenter's activity indicator shows that the card's work
// runs. Leaving the field does not deliver. Main thread.

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "app/WalkThrough/FeedbackPageItem.h"

namespace app {

class TextFieldBulletinPage : public FeedbackPageItem {
public:
    using TextInputHandler = std::function<void(TextFieldBulletinPage&, const std::optional<std::string>&)>;

    explicit TextFieldBulletinPage(QString title) : FeedbackPageItem(std::move(title)) {}

    std::optional<QString> placeholder;
    bool isSecureTextEntry = false;
    bool autocapitalization = false;  // none
    bool autocorrection = false;      // no
    TextInputHandler textInputHandler;

    QLineEdit* textField() const { return textField_; }
    // Whether a text is handed on; the base accepts every text, also none.
    virtual bool isInputValid(const std::optional<std::string>& text) const {
        (void)text;
        return true;
    }

    std::vector<QWidget*> makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) override;
    void onDisplay() override;
    void tearDown() override;
    void actionButtonTapped() override;

private:
    // Hands the field's text to the handler unless this entry was delivered
    // or the card's work runs.
    void deliverText();
    QPointer<QLineEdit> textField_;
    bool delivered_ = false;
};

}  // namespace app
