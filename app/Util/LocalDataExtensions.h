#pragma once
// Reading back a chat attachment stored under the documents folder: the
// file's plain content (decrypted with the attachment's own key when it has
// one, kept in the attachment cache) and the kind of content it holds.
//
// The file is `pathInDocuments` below the documents folder: the chat
// service stores it relative ("<partner>/<name>"), older records begin with
// a separator; a separator is added only where the path has none.
// Every use of a stored path goes through documentsFilePath(), which refuses
// a path leaving the documents folder. Every failure gives nothing and one
// error line "decrypt data error: <why>"; the cache then keeps nothing. Runs
// on the caller's thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/AttachmentKind.h"
#include "framework/UserDefaults/LocalData.h"

namespace qvlogging {
class Logger;
}

namespace app {

class AttachmentCache;

struct LocalDataContext {
    // none: AttachmentCache::shared().
    AttachmentCache* cache = nullptr;
    // none: the process logger.
    std::shared_ptr<qvlogging::Logger> logger;
    // none: the user's documents folder.
    std::optional<std::string> documentsDirectory;
};

// The file of a stored path below the documents folder, or none when the
// path could reach outside it: empty, a NUL, a ".." component, or a link on
// the way that resolves outside the folder. A path beginning with a
// separator is joined textually too, so "/etc/passwd" names
// "<documents>/etc/passwd", never the system's file.
std::optional<std::filesystem::path> documentsFilePath(const std::string& pathInDocuments,
                                                       const LocalDataContext& context = {});

// The file URL of an absolute path, each path segment percent-encoded (so
// that "%", "?", "#" and spaces in a name stay part of it).
std::string fileURLText(const std::filesystem::path& file);

// The cache key of the file: the absolute text of its file URL.
std::string localDataURLText(const framework::LocalData& data, const LocalDataContext& context = {});

// The plain content, from the cache when it holds the file.
std::optional<std::vector<std::uint8_t>> decrypted(const framework::LocalData& data,
                                                   const LocalDataContext& context = {});

// The kind by the file's extension; for an extension that tells nothing,
// by the first byte of the content (JPEG, PNG, TIFF: image; GIF: gif).
AttachmentKind attachmentKind(const framework::LocalData& data, const LocalDataContext& context = {});

}  // namespace app
