#pragma once
// The input bar under a conversation: a growing text field between the
// attachment button and the send, voice-message and call buttons. The bar
// only reports (to its delegate, the conversation screen); the screen
// decides what is sent, stored or dialled.
//
// - Controls: all hidden until `userActions` is set; then the field shows
//   with `message`, the call button with `phone`.
// - The placeholder (the partner's address) is the field's own placeholder,
//   never its text, so a message equal to the address can be sent and kept.
// - `draftText` is the field's text trimmed of white space and line
//   breaks, none when that is empty; the send button shows only then.
// - With `attachment` the attachment and voice-message buttons show: the
//   first opens and closes the attachment panel above the bar (a click
//   into the field closes it too), the second opens the voice message
//   recorder through the delegate. A picked attachment, a recording and a
//   pasted image go to the delegate's send(attachment).
// - Return sends (a keyboard is always present on the desktop), whatever
//   the send button's state; Shift+Return inserts a line break at the cursor.
// - The send button is enabled exactly while the chat area of the error
//   store is ok; the bar follows the store while it is shown.
// - Height: the text's height between 30 and 100 points, plus 10; the
//   field shows a scroll bar only once its text is higher than that.
// Main thread only.

#include <QImage>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/AttachmentPickerView.h"
#include "platform/Cancellable.h"

namespace uikit {
class PopupPanel;
}

namespace app {

class AppErrorStateStore;

class TextInputAccessoryViewDelegate {
public:
    virtual ~TextInputAccessoryViewDelegate() = default;
    virtual void send(const std::string& text) = 0;
    virtual void startCall() = 0;
    virtual void inputDidGrowBeyondOneLine() = 0;
    // A picked, recorded or pasted attachment; the delegate decides whether it goes.
    virtual void send(const LocalAttachmentDescriptor& attachment) { (void)attachment; }
    // Shows a screen of the bar's (the voice message recorder); it owns it
    // from then on. Without an owner the screen is dropped.
    virtual void present(QWidget* screen) { screen->deleteLater(); }
};

// The text field: Return asks the bar to send, Shift+Return breaks the line.
class InputTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
    // The number of laid-out lines (wrapped lines count).
    int lineCount() const;
    // The height the field needs to show all its text without scrolling:
    // the laid-out lines, the document margins and the frame.
    double contentHeight() const;
signals:
    void returnPressed();
    void imagePasted(const QImage& image);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

class TextInputAccessoryView : public QWidget, public AttachmentPickerViewDelegate {
    Q_OBJECT
public:
    enum class UserAction { message, phone, attachment };
    static constexpr int kPreferedHeight = 30;
    static constexpr int kTextViewMaxHeight = 100;
    static constexpr int kAttachmentPanelHeight = 216;

    explicit TextInputAccessoryView(QWidget* parent = nullptr);
    ~TextInputAccessoryView() override;

    void setDelegate(TextInputAccessoryViewDelegate* delegate) { delegate_ = delegate; }
    // The store the send button follows; none: the shared one.
    void setErrorStateStore(AppErrorStateStore* store);

    const std::optional<std::string>& textPlaceHolder() const { return textPlaceHolder_; }
    void setTextPlaceHolder(std::optional<std::string> placeholder);
    const std::optional<std::string>& draftText() const { return draftText_; }
    void setDraftText(std::optional<std::string> draft) { draftText_ = std::move(draft); }
    const std::vector<UserAction>& userActions() const { return userActions_; }
    // Rebuilds the controls; a non-blank draft goes into the field as it is.
    void setUserActions(std::vector<UserAction> actions);

    InputTextView* textView() const { return textView_; }
    QToolButton* sendMessageItem() const { return sendMessageItem_; }
    QToolButton* callItem() const { return callItem_; }
    QToolButton* attachmentItem() const { return attachmentItem_; }
    QToolButton* sendVoicemailItem() const { return sendVoicemailItem_; }

    // Sends the trimmed text (when there is any) and empties the field.
    void sendMessage();
    // Opens the attachment panel, or closes the open one.
    void selectAttachment();
    // The open attachment panel's content, or null.
    AttachmentPickerView* attachmentPicker() const;
    void closeAttachmentPicker();
    // Opens the voice message recorder through the delegate.
    void sendVoicemail();
    // A pasted image goes as PNG bytes without a name.
    void sendPastedImage(const QImage& image);

    // AttachmentPickerViewDelegate
    void attachmentPickerViewDidPick(AttachmentPickerView& view, const LocalAttachmentDescriptor& attachment) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The bar's wanted height changed (the text grew or shrank).
    void heightChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textDidChange();
    void evaluateSendEnabled();
    // Follows the published global state of the store in use.
    void observeStore();
    AppErrorStateStore& store() const;

    TextInputAccessoryViewDelegate* delegate_ = nullptr;
    AppErrorStateStore* store_ = nullptr;
    InputTextView* textView_;
    QToolButton* attachmentItem_;
    QToolButton* sendMessageItem_;
    QToolButton* sendVoicemailItem_;
    QToolButton* callItem_;
    std::optional<std::string> textPlaceHolder_;
    std::optional<std::string> draftText_;
    std::vector<UserAction> userActions_;
    platform::Cancellable observationToken_;
    QPointer<uikit::PopupPanel> pickerPanel_;
    int lastHeight_ = 0;
};

}  // namespace app
