#pragma once
// The kit's text field. Reports every text change (actionBlock), and the
// start and end of editing a quarter second late (didBeginEditingBlock,
// didEndEditingBlock, on the main queue, if a block is set when it runs).
// An end of editing that comes within 0.25 s of the field's first start of
// editing is swallowed; later ones are all reported. The window belongs to
// each field: beginning to edit one field never silences another.
// Return never ends editing by itself (the owning cell decides). The text
// colour is Appearance::tintColor() when the field is made. Main thread.

#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewRowType.h"

namespace qvrsimpleui {

class QVSimpleTextField : public QLineEdit {
    Q_OBJECT
public:
    using TextBlock = std::function<void(const std::optional<std::string>&)>;
    using FieldBlock = std::function<void(QVSimpleTextField*)>;

    explicit QVSimpleTextField(QWidget* parent = nullptr);

    TextBlock actionBlock;
    FieldBlock didBeginEditingBlock;
    FieldBlock didEndEditingBlock;
    bool shouldSendEndEdeting() const { return shouldSendEndEdeting_; }

    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    // No meaning on Linux; kept so rows configure fields uniformly.
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::default_;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::sentences;
    bool isSecureTextEntry() const { return echoMode() == QLineEdit::Password; }
    void setSecureTextEntry(bool secure) { setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal); }

    // Asked before typed text is inserted; refusing drops the key.
    std::function<bool(const QString& replacement)> shouldChangeCharacters;
    // Return pressed (the field keeps editing).
    std::function<void(QVSimpleTextField*)> onReturn;

    void didBeginEdeting();
    void didEndEditing();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool shouldSendEndEdeting_ = false;
    bool windowOpen_ = false;
    ReturnKeyType returnKeyType_ = ReturnKeyType::default_;
};

}  // namespace qvrsimpleui
