#include "app/ViewController/MessagePreviewViewController.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

#include <QProcess>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/FileLocations.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

MessagePreviewViewController::SaveLocation& saveLocation() {
    static MessagePreviewViewController::SaveLocation location = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QString::fromStdString(framework::L10n::saveAttachmentAs()), suggested);
    };
    return location;
}

// A text file is shown as text when its bytes are valid UTF-8 without NULs.
std::optional<QString> bytesAsText(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > (4u << 20)) return std::nullopt;
    for (auto b : bytes)
        if (b == 0) return std::nullopt;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (text.contains(QChar::ReplacementCharacter)) return std::nullopt;
    return text;
}

}  // namespace

void MessagePreviewViewController::setSaveLocation(SaveLocation location) { saveLocation() = std::move(location); }

bool MessagePreviewViewController::saveBytes(QWidget* parent, const std::vector<std::uint8_t>& bytes,
                                             const std::string& suggestedName) {
    const QString path = saveLocation()(parent, QString::fromStdString(suggestedName));
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

bool MessagePreviewViewController::openCopy(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const auto log = qvlogging::LoggerProvider::shared();
    // A folder per opened copy: the name stays the sender's (the desktop
    // picks the application by it) and never meets another copy.
    const auto folder = vidodidovar::cachesDirectoryURL() / "opened" /
                        QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error) {
        log->error("The attachment was not opened: its folder cannot be made: " + error.message());
        return false;
    }
    const auto file = folder / std::filesystem::path(name.empty() ? std::string("attachment") : name).filename();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) written = false;
        else done += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        log->error("The attachment was not opened: its copy cannot be written");
        return false;
    }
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
    auto* layout = new QVBoxLayout(this);
    std::optional<QString> text = content_.text ? std::optional<QString>(QString::fromStdString(*content_.text))
                                                : std::nullopt;
    if (content_.bytes) {
        const QByteArray data(reinterpret_cast<const char*>(content_.bytes->data()),
                              static_cast<qsizetype>(content_.bytes->size()));
        auto decoded = decodeImage(data, QSize(4096, 4096));
        if (!decoded.frames.empty()) image_ = std::move(decoded.frames.front());
        else if (!text) text = bytesAsText(*content_.bytes);
    }
    if (!image_.isNull()) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(image_));
        imageArea_ = new QScrollArea(this);
        imageArea_->setWidget(label);
        imageArea_->setAlignment(Qt::AlignCenter);
        layout->addWidget(imageArea_);
    } else if (text) {
        textView_ = new QPlainTextEdit(this);
        textView_->setReadOnly(true);
        textView_->setPlainText(*text);
        layout->addWidget(textView_);
    } else {
        // No picture and no text: the file's name and size, to save it.
        auto* note = new QLabel(QString::fromStdString(content_.fileName) + QStringLiteral("\n") +
                                    QLocale().formattedDataSize(static_cast<qint64>(content_.bytes ? content_.bytes->size() : 0)),
                                this);
        note->setObjectName(QStringLiteral("fileSummary"));
        // The name is the sender's: shown as written, never as markup.
        note->setTextFormat(Qt::PlainText);
        note->setAlignment(Qt::AlignCenter);
        layout->addWidget(note, 1);
    }
    if (content_.bytes) {
        saveButton_ = new QPushButton(QString::fromStdString(framework::L10n::saveAttachmentAs()), this);
        connect(saveButton_, &QPushButton::clicked, this,
                [this] { saveBytes(this, *content_.bytes, content_.fileName); });
        openButton_ = new QPushButton(QString::fromStdString(framework::L10n::openAttachment()), this);
        connect(openButton_, &QPushButton::clicked, this, [this] {
            if (!openCopy(*content_.bytes, content_.fileName))
                presentAlert(*this, AlertModel{framework::L10n::error(), framework::L10n::openAttachmentFailed(), {}},
                             "openAttachmentError");
        });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(openButton_);
        buttons->addWidget(saveButton_);
        layout->addLayout(buttons);
    }
    resize(480, 400);
}

QMenu* MessagePreviewViewController::makeShareMenu(QWidget* parent, const MessageContentView& content,
                                                   std::function<void(const std::string&)> copyText) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (content.text)
        menu->addAction(QString::fromStdString(framework::L10n::copyMessage()),
                        [copyText, text = *content.text] { if (copyText) copyText(text); });
    if (content.bytes)
        menu->addAction(QString::fromStdString(framework::L10n::saveAttachmentAs()),
                        [parent, bytes = *content.bytes, name = content.fileName] { saveBytes(parent, bytes, name); });
    return menu;
}

}  // namespace app
