#pragma once
// What an attachment file holds, told from its name: still or animated
// picture, video, audio or anything else. The attachment bubble picks its
// view (and its reaction to a tap) by it.

#include <string_view>

namespace app {

enum class AttachmentKind { image, gif, video, audio, other };

// The kind for a file's path extension (the text after the last dot of the
// last path component, empty when there is none). Compared as a whole and
// case-sensitively: "JPG" is other.
AttachmentKind attachmentKindForPathExtension(std::string_view pathExtension);

// The path extension of a path, by the rule above.
std::string_view pathExtensionOf(std::string_view path);

}  // namespace app
