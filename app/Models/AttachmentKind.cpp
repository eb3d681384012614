/*
 * Maps a path to an attachment kind in two steps: one function cuts out the extension, the other
 * looks it up in a fixed table.
 */
#include "app/Models/AttachmentKind.h"

#include <array>
#include <utility>

namespace app {

AttachmentKind attachmentKindForPathExtension(std::string_view pathExtension) {
    static constexpr std::array<std::pair<std::string_view, AttachmentKind>, 12> kinds{{
        {"png", AttachmentKind::image},
        {"jpg", AttachmentKind::image},
        {"jpeg", AttachmentKind::image},
        {"tiff", AttachmentKind::image},
        {"gif", AttachmentKind::gif},
        {"gifv", AttachmentKind::gif},
        {"mp4", AttachmentKind::video},
        {"webm", AttachmentKind::video},
        {"m3u8", AttachmentKind::video},
        {"mov", AttachmentKind::video},
        {"caf", AttachmentKind::audio},
        {"aac", AttachmentKind::audio},
    }};
    // An empty extension matches no entry and so ends as other.
    for (const auto& [extension, kind] : kinds)
        if (extension == pathExtension) return kind;
    return AttachmentKind::other;
}

// The result is a view into `path` and must not outlive that text. "a/clip.mov/" gives "mov";
// "dir.d/file", ".png" and "file." all give an empty extension.
std::string_view pathExtensionOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

}  // namespace app
