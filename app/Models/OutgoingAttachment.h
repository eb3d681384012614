#pragma once
// What the chat screens make of a picked picture, document, pasted image or
// recording before it goes to the chat service, and the names it travels
// under.
//
// - A picture keeps its own name when the name's extension already names
//   the picture's data type (compared without regard to case); a name with
//   another extension gets the type's extension in place of its own; without
//   a name it is called by a new upper-case UUID with the type's extension.
// - A document goes as the path of a regular file (the chat service reads
//   and uploads it piece by piece); devices, pipes, folders and files over
//   the attachment limit are refused before anything is read.
// - Names handed to peers carry no control characters and no path
//   separators.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"

namespace app {

// The name without control characters (C0, DEL, C1) and without "/" and
// "\"; none when nothing is left.
std::optional<std::string> sendableFileName(std::string_view name);

// The last part of the data type's name as the content shows it ("jpeg",
// "png", "gif", "heic" ...); none when the content is no type of its own.
std::optional<std::string> contentTypeExtension(std::span<const std::uint8_t> data);

// The name a picked picture is sent under (see above). `newUuid` makes the
// upper-case UUID text of a nameless picture.
std::string pictureAttachmentName(const std::optional<std::string>& originalName,
                                  const std::optional<std::string>& typeExtension,
                                  const std::function<std::string()>& newUuid);
// A new random UUID in its upper-case 36-character form.
std::string newUppercaseUuid();

struct AttachmentRefusal {
    enum class Case { notAFile, tooLarge, unreadable };
    Case kind = Case::unreadable;
    // The text shown to the user.
    std::string userText() const;
};

// A picked document as a file-path descriptor named by its last path
// component, or why it is refused. Nothing of the file is read.
std::variant<LocalAttachmentDescriptor, AttachmentRefusal> documentAttachment(
    const std::filesystem::path& file, std::uint64_t limit = Attatchments::kMaxAttachmentBytes);

// The whole content of a regular file of at most `limit` bytes, or why not.
std::variant<std::vector<std::uint8_t>, AttachmentRefusal> readAttachmentFile(
    const std::filesystem::path& file, std::uint64_t limit = Attatchments::kMaxAttachmentBytes);

// A finished recording as an in-memory descriptor named by the file's last
// path component; none when it cannot be read.
std::optional<LocalAttachmentDescriptor> voiceMessageAttachment(const std::filesystem::path& recording);

// A pasted image: its PNG bytes, no name.
LocalAttachmentDescriptor pastedImageAttachment(std::vector<std::uint8_t> png);

}  // namespace app
