#pragma once
// The in-app viewer of a chat message's content: a picture in a scroll
// area, a text (an error's details, a text file) read-only, anything else
// its name and size, and for bytes always a Save button and an Open button.
// An attachment not yet read is read, decrypted and decoded on a pool
// thread behind a progress bar.
// It shows what it is handed in memory and writes nothing unless the user
// saves, or opens: then a copy goes to a folder of its own below the
// program's caches (0700, the file 0600) and the desktop's application for
// its type opens it (xdg-open). The sender's file name is only the
// suggested name, stripped to its last component. Also the share menu of a message: copy the text,
// save the attachment. Main thread.

#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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
    QPushButton* openButton() const { return openButton_; }
    // Both buttons are disabled while their copy is written off the main
    // thread.
    const QImage& image() const { return image_; }
    // Shown while an attachment is read off the main thread; null after.
    QProgressBar* loadingProgress() const { return progress_; }

    static void setSaveLocation(SaveLocation location);
    // Writes `bytes` where the user chooses; false when cancelled or failed.
    static bool saveBytes(QWidget* parent, const std::vector<std::uint8_t>& bytes, const std::string& suggestedName);
    // Asks where to save `content`'s attachment not yet read, then reads and
    // writes it off the main thread behind a busy cursor; a failure is
    // logged and told at `parent`. `done` runs on the main thread.
    static void saveLoaded(QWidget* parent, const MessageContentView& content, std::function<void(bool saved)> done);

    // Writes `bytes` to a new private copy named `name` and has the
    // desktop open it; false (with a log line) when it could not.
    static bool openCopy(const std::vector<std::uint8_t>& bytes, const std::string& name);

    // The share menu of a message at `source` (copy text, save attachment).
    static QMenu* makeShareMenu(QWidget* parent, const MessageContentView& content,
                                std::function<void(const std::string&)> copyText);

private:
    static bool writeFile(const QString& path, const std::vector<std::uint8_t>& bytes);
    // Runs `write` on a pool thread behind a busy cursor; a failure is
    // logged and told at `parent`; `done` runs on the main thread.
    static void writeOffMainThread(QWidget* parent, std::function<bool()> write, std::function<void(bool saved)> done);
    // The private copy openCopy() opens, written; none (logged) when not.
    static std::optional<std::filesystem::path> writtenCopy(const std::vector<std::uint8_t>& bytes, const std::string& name);
    static bool openWithDesktop(const std::filesystem::path& file);
    void setWriting(bool writing);
    static QImage decodedPicture(const std::vector<std::uint8_t>& bytes);
    // The picture, text or summary, and the buttons for bytes.
    void showContent(QImage picture);

    MessageContentView content_;
    QVBoxLayout* layout_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool loadingStarted_ = false;
    // The bytes shown, once the content is shown.
    std::shared_ptr<const std::vector<std::uint8_t>> shown_;
    QImage image_;
    QScrollArea* imageArea_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
};

}  // namespace app
