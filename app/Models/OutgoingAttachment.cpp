/*
 * Checks, reads and names what is to be attached to an outgoing chat message. Documents and
 * recordings both pass through openRegularFile; documentAttachment then hands on just the path,
 * while readAttachmentFile, which voiceMessageAttachment uses, copies the content into memory.
 * Names taken from a path or a picture go through sendableFileName, and pictureAttachmentName
 * joins the result with a type extension such as contentTypeExtension finds. A file that cannot be
 * used comes back as a refusal or as no value.
 */
#include "app/Models/OutgoingAttachment.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "framework/L10n/L10n.h"

namespace app {

namespace {

std::string lowered(std::string text) {
    // The byte is taken as unsigned because tolower is undefined for the negative values a signed
    // char can give.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An open descriptor of a regular file no larger than `limit`, or why not.
// Opened without blocking, so a pipe without a writer does not hold us.
std::variant<int, AttachmentRefusal> openRegularFile(const std::filesystem::path& file, std::uint64_t limit) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Some things exist but cannot be opened, a socket for example. Asking by path tells them
        // from a file that is missing or not readable.
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return AttachmentRefusal{AttachmentRefusal::Case::notAFile};
        return AttachmentRefusal{AttachmentRefusal::Case::unreadable};
    }
    struct stat info {};
    std::optional<AttachmentRefusal> refusal;
    // Asks about the open descriptor, so the answer is for the very file opened even if the path
    // now leads elsewhere. A file of exactly the limit passes.
    if (::fstat(fd, &info) != 0) refusal = AttachmentRefusal{AttachmentRefusal::Case::unreadable};
    else if (!S_ISREG(info.st_mode)) refusal = AttachmentRefusal{AttachmentRefusal::Case::notAFile};
    else if (static_cast<std::uint64_t>(info.st_size) > limit) refusal = AttachmentRefusal{AttachmentRefusal::Case::tooLarge};
    if (refusal) {
        ::close(fd);
        return *refusal;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

}  // namespace

std::optional<std::string> sendableFileName(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unsigned, so that the bytes of a multi-byte character are not taken for values below
        // 0x20.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') continue;
        // U+0080..U+009F, the C1 controls, in UTF-8.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // Skips the second byte too; left alone it would be broken UTF-8.
            ++i;
            continue;
        }
        kept.push_back(static_cast<char>(c));
    }
    // Checked after the filter, since "../" only becomes ".." there. Separators are removed, not
    // split at: "a/b.txt" becomes "ab.txt".
    if (kept.empty() || kept == "." || kept == "..") return std::nullopt;
    return kept;
}

std::optional<std::string> contentTypeExtension(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    static const QMimeDatabase database;
    // Wraps the caller's bytes without copying them, so it must not outlive data. At most the
    // first 4096 bytes are looked at.
    const auto head = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                              static_cast<qsizetype>(std::min<std::size_t>(data.size(), 4096)));
    const QMimeType type = database.mimeTypeForData(head);
    // The default type is Qt's answer for content it does not recognise.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    const QString name = type.name();
    // Keeps what follows the last slash, then what follows the last dot, then drops a leading
    // "x-": "image/vnd.microsoft.icon" gives "icon" and "image/x-tga" gives "tga".
    QString last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    last = last.mid(last.lastIndexOf(QLatin1Char('.')) + 1);
    if (last.startsWith(QLatin1String("x-"))) last = last.mid(2);
    if (last.isEmpty()) return std::nullopt;
    return last.toStdString();
}

std::string newUppercaseUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::string pictureAttachmentName(const std::optional<std::string>& originalName,
                                  const std::optional<std::string>& typeExtension,
                                  const std::function<std::string()>& newUuid) {
    const auto name = originalName ? sendableFileName(*originalName) : std::nullopt;
    // With no known type the name stays as it is, and a nameless picture gets a bare UUID.
    if (!typeExtension) return name ? *name : newUuid();
    if (!name) return newUuid() + "." + *typeExtension;
    // With the type "jpeg", "a.JPEG" stays, "a.png" and "a.jpg" become "a.jpeg", and ".a" becomes
    // ".a.jpeg".
    const auto dot = name->rfind('.');
    // A name without an extension (or only a leading dot) gets the type's.
    if (dot == std::string::npos || dot == 0) return *name + "." + *typeExtension;
    if (lowered(name->substr(dot + 1)) == lowered(*typeExtension)) return *name;
    return name->substr(0, dot + 1) + *typeExtension;
}

std::string AttachmentRefusal::userText() const {
    switch (kind) {
        case Case::notAFile: return framework::L10n::attachmentNotAFile();
        case Case::tooLarge: return framework::L10n::attachmentTooLarge();
        case Case::unreadable: return framework::L10n::attachmentUnreadable();
    }
    return framework::L10n::attachmentUnreadable();
}

std::variant<LocalAttachmentDescriptor, AttachmentRefusal> documentAttachment(const std::filesystem::path& file,
                                                                               std::uint64_t limit) {
    // The descriptor serves the checks only and is closed unread.
    auto opened = openRegularFile(file, limit);
    if (const auto* refusal = std::get_if<AttachmentRefusal>(&opened)) return *refusal;
    ::close(std::get<int>(opened));
    return LocalAttachmentDescriptor{file, sendableFileName(file.filename().string())};
}

std::variant<std::vector<std::uint8_t>, AttachmentRefusal> readAttachmentFile(const std::filesystem::path& file,
                                                                               std::uint64_t limit) {
    auto opened = openRegularFile(file, limit);
    if (const auto* refusal = std::get_if<AttachmentRefusal>(&opened)) return *refusal;
    const int fd = std::get<int>(opened);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before any data came; this is no read error.
        if (got < 0 && errno == EINTR) continue;
        // Counted again while reading, because the file can grow after its size was checked. With
        // a limit of 100000, a block of 65536 is kept, and a next one of 34465 would make 100001
        // and is refused before it is added.
        if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > limit) {
            ::close(fd);
            return AttachmentRefusal{got < 0 ? AttachmentRefusal::Case::unreadable : AttachmentRefusal::Case::tooLarge};
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

std::optional<LocalAttachmentDescriptor> voiceMessageAttachment(const std::filesystem::path& recording) {
    auto read = readAttachmentFile(recording);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read);
    // The reason for the refusal is dropped here. An empty recording is not refused: it gives a
    // descriptor with no bytes.
    if (!bytes) return std::nullopt;
    return LocalAttachmentDescriptor{std::move(*bytes), sendableFileName(recording.filename().string())};
}

LocalAttachmentDescriptor pastedImageAttachment(std::vector<std::uint8_t> png) {
    return LocalAttachmentDescriptor{std::move(png), std::nullopt};
}

}  // namespace app
