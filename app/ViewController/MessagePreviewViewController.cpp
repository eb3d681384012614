/*
 * Shows a message's text or attachment in a viewer window and writes attachments to a chosen place
 * or to a copy the desktop opens. The constructor either shows what is at hand or loads and
 * decodes on a pool thread; both ways end in showContent(), which also adds the buttons. Saving
 * asks for a path on the main thread, writes through writeOffMainThread() and reports back on the
 * main queue. Opening runs writtenCopy() on the pool and openWithDesktop() on the main thread.
 * Results for a widget go through whileWidgetLives(), because it may close meanwhile.
 */
#include "app/ViewController/MessagePreviewViewController.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

#include <QProcess>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/FileLocations.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

// Returned by reference to a function-local static, so setSaveLocation() replaces the chooser for
// every later save in the process. A chooser returns an empty path when the user cancels.
MessagePreviewViewController::SaveLocation& saveLocation() {
    static MessagePreviewViewController::SaveLocation location = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QString::fromStdString(framework::L10n::saveAttachmentAs()), suggested);
    };
    return location;
}

// A text file is shown as text when its bytes are valid UTF-8 without NULs.
std::optional<QString> bytesAsText(const std::vector<std::uint8_t>& bytes) {
    // Up to 4 << 20 = 4194304 bytes are tried as text; one byte more, or no byte at all, leaves
    // the caller with the file summary.
    if (bytes.empty() || bytes.size() > (4u << 20)) return std::nullopt;
    // A NUL is valid UTF-8 and would pass the decoding check below, so it is looked for
    // separately.
    for (auto b : bytes)
        if (b == 0) return std::nullopt;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // fromUtf8 does not fail on malformed input but puts U+FFFD in its place, so finding that
    // character is how bad bytes are noticed.
    if (text.contains(QChar::ReplacementCharacter)) return std::nullopt;
    return text;
}

}  // namespace

void MessagePreviewViewController::setSaveLocation(SaveLocation location) { saveLocation() = std::move(location); }

// Asks and writes on the calling thread. False covers both a cancelled dialog and a failed write,
// and no alert is shown for either.
bool MessagePreviewViewController::saveBytes(QWidget* parent, const std::vector<std::uint8_t>& bytes,
                                             const std::string& suggestedName) {
    const QString path = saveLocation()(parent, QString::fromStdString(suggestedName));
    return !path.isEmpty() && writeFile(path, bytes);
}

bool MessagePreviewViewController::writeFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    // Truncate drops the old content of an existing file, so a shorter attachment leaves no tail
    // of a longer one behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A short write counts as failure: 600 of 1000 bytes taken gives false.
    return file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

// The place is asked for before anything is loaded, so cancelling costs no read; it calls
// done(false) at once, without an alert. content.loadBytes must be set, since calling an empty
// std::function throws.
void MessagePreviewViewController::saveLoaded(QWidget* parent, const MessageContentView& content,
                                              std::function<void(bool saved)> done) {
    const QString path = saveLocation()(parent, QString::fromStdString(content.fileName));
    if (path.isEmpty()) {
        if (done) done(false);
        return;
    }
    writeOffMainThread(
        parent,
        [load = content.loadBytes, path] {
            // This runs on the pool thread, so loadBytes must not rely on the main thread. Absent
            // bytes give false, which ends in the same alert as a failed write.
            const auto bytes = load();
            return bytes && writeFile(path, *bytes);
        },
        std::move(done));
}

// Call this on the main thread, as it touches the cursor. `write` runs on the pool and must own
// what it uses; `done` may be empty and runs back on the main queue.
void MessagePreviewViewController::writeOffMainThread(QWidget* parent, std::function<bool()> write,
                                                      std::function<void(bool saved)> done) {
    // Written on a pool thread (up to 100 MiB); the busy cursor shows the
    // work until it ends.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // The cursor, the log line and `done` are the caller's, with or
    // without the widget; the alert needs it.
    auto alert = whileWidgetLives(parent, [](QWidget& anchor) {
        presentAlert(anchor, AlertModel{framework::L10n::error(), framework::L10n::attachmentNotSaved(), {}},
                     "saveAttachmentError");
    });
    platform::GlobalQueue::async([write = std::move(write), alert, done = std::move(done)]() mutable {
        const bool saved = write();
        platform::MainQueue::async([saved, alert = std::move(alert), done = std::move(done)]() mutable {
            // Qt stacks override cursors, so this takes off exactly one. With two writes running,
            // the busy cursor stays until the second has ended too.
            QGuiApplication::restoreOverrideCursor();
            if (!saved) {
                qvlogging::LoggerProvider::shared()->error("The attachment was not saved: not read or not written");
                alert();
            }
            if (done) done(saved);
        });
    });
}

// Does both steps on the calling thread, so a large attachment blocks it; the viewer's open button
// runs the same two steps on separate threads instead.
bool MessagePreviewViewController::openCopy(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const auto file = writtenCopy(bytes, name);
    return file && openWithDesktop(*file);
}

std::optional<std::filesystem::path> MessagePreviewViewController::writtenCopy(const std::vector<std::uint8_t>& bytes,
                                                                                const std::string& name) {
    const auto log = qvlogging::LoggerProvider::shared();
    // A folder per opened copy: the name stays the sender's (the desktop
    // picks the application by it) and never meets another copy.
    const auto folder = vidodidovar::cachesDirectoryURL() / "opened" /
                        QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Rights are narrowed to the owner before the file is created inside. The same error variable
    // serves both steps, so one check below covers them.
    if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error) {
        log->error("The attachment was not opened: its folder cannot be made: " + error.message());
        return std::nullopt;
    }
    // Only the last path component is kept, so "a/b/plan.pdf" becomes "plan.pdf" and directories
    // in the name do not lead out of the folder. An empty name becomes "attachment".
    const auto file = folder / std::filesystem::path(name.empty() ? std::string("attachment") : name).filename();
    // O_EXCL refuses a file that already exists, O_NOFOLLOW a symbolic link as the last component,
    // and O_CLOEXEC keeps the descriptor out of programs started meanwhile. Mode 0600 leaves the
    // copy to its owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0;
    // write() may take only part of the data: of 10 bytes it may take 4, and the next round then
    // offers the 6 from offset 4. A result of zero or less ends the loop as a failure.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) written = false;
        else done += static_cast<std::size_t>(wrote);
    }
    // Closed on the failure path too, so no descriptor leaks. Its result counts because some file
    // systems report a failed write only on close.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        log->error("The attachment was not opened: its copy cannot be written");
        return std::nullopt;
    }
    return file;
}

// True means only that xdg-open was started. It runs detached, so whether an application then
// showed the file is not known here.
bool MessagePreviewViewController::openWithDesktop(const std::filesystem::path& file) {
    const auto log = qvlogging::LoggerProvider::shared();
    // The path as one argument: nothing of the name reaches a shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(file.string())})) {
        log->error("The attachment was not opened: xdg-open did not start");
        return false;
    }
    log->info("The attachment was handed to the desktop's application for its type");
    return true;
}

MessagePreviewViewController::MessagePreviewViewController(MessageContentView content, QWidget* parent)
    : uikit::ViewController(parent), content_(std::move(content)) {
    setTitle(QString::fromStdString(content_.title));
    layout_ = new QVBoxLayout(this);
    resize(480, 400);
    // With bytes at hand, or with no loader to ask, the content is shown at once, and any decoding
    // happens on the calling thread.
    if (content_.bytes || !content_.loadBytes) {
        showContent(content_.bytes ? decodedPicture(*content_.bytes) : QImage());
        return;
    }
    // Read, decrypted and decoded on a pool thread (up to 100 MiB), the
    // window turning meanwhile.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("loadingProgress"));
    // An equal minimum and maximum make Qt show a busy bar without a percentage, as the loader
    // reports no progress.
    progress_->setRange(0, 0);
    layout_->addWidget(progress_, 1, Qt::AlignCenter);
    // Lets showContent() tell a failed load from a message that had no attachment to load.
    loadingStarted_ = true;
    auto show = whileWidgetLives(this, [](MessagePreviewViewController& viewer,
                                          std::optional<std::vector<std::uint8_t>> bytes, QImage picture) {
        // The bytes must be in place before showContent(), which reads them for the text attempt,
        // the size and the buttons.
        viewer.content_.bytes = std::move(bytes);
        // Deleting the widget also takes it out of the layout, so the content does not share the
        // space with the bar.
        delete viewer.progress_;
        viewer.progress_ = nullptr;
        viewer.showContent(std::move(picture));
    });
    platform::GlobalQueue::async([show, load = content_.loadBytes]() mutable {
        // Held through shared pointers, so a copy of the closure below copies two pointers and not
        // the whole attachment.
        auto bytes = std::make_shared<std::optional<std::vector<std::uint8_t>>>(load());
        auto picture = std::make_shared<QImage>(*bytes ? decodedPicture(**bytes) : QImage());
        platform::MainQueue::async(
            [show = std::move(show), bytes, picture]() mutable { show(std::move(*bytes), std::move(*picture)); });
    });
}

QImage MessagePreviewViewController::decodedPicture(const std::vector<std::uint8_t>& bytes) {
    // fromRawData does not copy: `data` refers to the caller's bytes, which must stay unchanged
    // and alive while it is used.
    const auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    auto decoded = decodeImage(data, QSize(4096, 4096));
    // Only the first frame is kept, so an animation becomes a still picture. A null image means
    // the bytes are not a picture that could be decoded.
    return decoded.frames.empty() ? QImage() : std::move(decoded.frames.front());
}

// A picture comes before text, and text before the file summary. It adds widgets without removing
// earlier ones, so it is to run once per viewer.
void MessagePreviewViewController::showContent(QImage picture) {
    image_ = std::move(picture);
    std::optional<QString> text = content_.text ? std::optional<QString>(QString::fromStdString(*content_.text))
                                                : std::nullopt;
    // The message's own text wins; the bytes are tried as text only when there is neither a
    // picture nor such a text.
    if (content_.bytes && image_.isNull() && !text) text = bytesAsText(*content_.bytes);
    if (!image_.isNull()) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(image_));
        imageArea_ = new QScrollArea(this);
        imageArea_->setWidget(label);
        imageArea_->setAlignment(Qt::AlignCenter);
        layout_->addWidget(imageArea_);
    } else if (text) {
        textView_ = new QPlainTextEdit(this);
        textView_->setReadOnly(true);
        textView_->setPlainText(*text);
        layout_->addWidget(textView_);
    } else {
        // No picture and no text: the file's name and size, to save it; an
        // attachment that could not be read says so.
        const QString detail = loadingStarted_ && !content_.bytes
                                   ? QString::fromStdString(framework::L10n::attachmentNotLoaded())
                                   : QLocale().formattedDataSize(static_cast<qint64>(content_.bytes ? content_.bytes->size() : 0));
        auto* note = new QLabel(QString::fromStdString(content_.fileName) + QStringLiteral("\n") + detail, this);
        note->setObjectName(QStringLiteral("fileSummary"));
        // The name is the sender's: shown as written, never as markup.
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        layout_->addWidget(note, 1);
    }
    // Without bytes there is nothing to save or open, so neither button is made.
    if (content_.bytes) {
        // Shared with the pool thread that writes it: the viewer may close
        // while a copy is still being written.
        shown_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(*content_.bytes));
        // A moved-from optional still counts as holding a value, so it is emptied by hand. From
        // here on shown_ has the bytes.
        content_.bytes.reset();
        saveButton_ = new QPushButton(QString::fromStdString(framework::L10n::saveAttachmentAs()), this);
        connect(saveButton_, &QPushButton::clicked, this, [this] {
            const QString path = saveLocation()(this, QString::fromStdString(content_.fileName));
            // Cancelling returns before the buttons are disabled, so there is nothing to undo.
            if (path.isEmpty()) return;
            setWriting(true);
            // The closure takes a copy of the pointer shown_, not of the bytes. The result is
            // ignored in the callback because writeOffMainThread() already raises the alert.
            writeOffMainThread(this, [bytes = shown_, path] { return writeFile(path, *bytes); },
                               whileWidgetLives(this, [](MessagePreviewViewController& viewer, bool) {
                                   viewer.setWriting(false);
                               }));
        });
        openButton_ = new QPushButton(QString::fromStdString(framework::L10n::openAttachment()), this);
        connect(openButton_, &QPushButton::clicked, this, [this] {
            // The copy is written on a pool thread; the desktop is asked from
            // the main thread.
            setWriting(true);
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
            // The copy is opened even when the viewer closed meanwhile.
            auto opened = whileWidgetLives(this, [](MessagePreviewViewController& viewer, bool done) {
                viewer.setWriting(false);
                if (!done)
                    presentAlert(viewer, AlertModel{framework::L10n::error(), framework::L10n::openAttachmentFailed(), {}},
                                 "openAttachmentError");
            });
            platform::GlobalQueue::async([opened, bytes = shown_, name = content_.fileName] {
                auto file = writtenCopy(*bytes, name);
                platform::MainQueue::async([opened, file = std::move(file)]() mutable {
                    // Done outside `opened`, so the cursor comes back even when the viewer is
                    // gone.
                    QGuiApplication::restoreOverrideCursor();
                    // The argument is evaluated before `opened` is called, which is why the
                    // desktop is asked even without a viewer. If no copy was written, && skips the
                    // desktop and passes false.
                    opened(file && openWithDesktop(*file));
                });
            });
        });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(openButton_);
        buttons->addWidget(saveButton_);
        layout_->addLayout(buttons);
    }
}

// Both buttons go together, so one viewer runs one write at a time. They must exist, which holds
// because the click handlers that lead here are connected along with them.
void MessagePreviewViewController::setWriting(bool writing) {
    saveButton_->setEnabled(!writing);
    openButton_->setEnabled(!writing);
}

QMenu* MessagePreviewViewController::makeShareMenu(QWidget* parent, const MessageContentView& content,
                                                   std::function<void(const std::string&)> copyText) {
    auto* menu = new QMenu(parent);
    // The menu deletes itself once closed, so callers must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions hold their own copies of the text and bytes, so `content` may go away while the
    // menu is open.
    if (content.text)
        menu->addAction(QString::fromStdString(framework::L10n::copyMessage()),
                        [copyText, text = *content.text] { if (copyText) copyText(text); });
    // At most one save entry appears: bytes at hand are written directly, otherwise the loader is
    // used. With neither text, bytes nor loader, the menu comes back empty.
    if (content.bytes)
        menu->addAction(QString::fromStdString(framework::L10n::saveAttachmentAs()),
                        [parent, bytes = *content.bytes, name = content.fileName] { saveBytes(parent, bytes, name); });
    else if (content.loadBytes)
        menu->addAction(QString::fromStdString(framework::L10n::saveAttachmentAs()),
                        [parent, content] { saveLoaded(parent, content, {}); });
    return menu;
}

}  // namespace app
