#pragma once
// The in-app viewer of a chat message's content: a picture in a scroll
// area, a text (an error's details, a text file) read-only, anything else
// its name and size, and for bytes always a Save button. It shows what it is handed in memory and writes nothing unless the
// user saves: the sender's file name is only the suggested name, stripped
// to its last component. Also the share menu of a message: copy the text,
// save the attachment. Main thread.

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <functional>

#include "app/Models/MessageAction/ChatMessageActions.h"
#include "uikit/ViewController.h"

class QMenu;

namespace app {

class MessagePreviewViewController : public uikit::ViewController {
    Q_OBJECT
public:
    // Asks where to save (a dialog in the program, a path in tests); an
    // empty answer cancels.
    using SaveLocation = std::function<QString(QWidget* parent, const QString& suggestedName)>;

    explicit MessagePreviewViewController(MessageContentView content, QWidget* parent = nullptr);

    // The shown parts; each is null when the content has none of its kind.
    QScrollArea* imageArea() const { return imageArea_; }
    QPlainTextEdit* textView() const { return textView_; }
    QPushButton* saveButton() const { return saveButton_; }
    const QImage& image() const { return image_; }

    static void setSaveLocation(SaveLocation location);
    // Writes `bytes` where the user chooses; false when cancelled or failed.
    static bool saveBytes(QWidget* parent, const std::vector<std::uint8_t>& bytes, const std::string& suggestedName);

    // The share menu of a message at `source` (copy text, save attachment).
    static QMenu* makeShareMenu(QWidget* parent, const MessageContentView& content,
                                std::function<void(const std::string&)> copyText);

private:
    MessageContentView content_;
    QImage image_;
    QScrollArea* imageArea_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

}  // namespace app
