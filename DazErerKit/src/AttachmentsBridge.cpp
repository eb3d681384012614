#include "DazErerKit/AttachmentsBridge.h"

#include "DazErerKit/JsonText.h"
#include "dazerer/Constants.h"
#include "dazerer/Utilities.h"
#include "dazerer/attachments/Attachments.h"

namespace dazererkit {
namespace {

constexpr int64_t UNEXPECTED_DATA = -10004;

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

KitError attachmentError(int64_t code)
{
    const char* text = duzi::attachmentErrorText(static_cast<int32_t>(code));
    return {kAttachmentErrorDomain, code, text != nullptr ? text : "Attachment error"};
}

} // namespace

std::string AttachmentsBridge::localPathOfFileUrl(const std::string& url)
{
    // Scheme names are case-insensitive; the rest is not.
    if (url.size() < 5) {
        return {};
    }
    std::string scheme = url.substr(0, 5);
    for (auto& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "file:") {
        return {};
    }
    std::string rest = url.substr(5);
    if (startsWith(rest, "//")) {
        rest.erase(0, 2);
        const size_t slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (slash == std::string::npos || (!host.empty() && host != "localhost")) {
            return {};
        }
        rest.erase(0, slash);
    }
    if (!startsWith(rest, "/")) {
        return {};
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = duzi::Utilities::uriDecode(rest);
    if (path.find('\0') != std::string::npos) {
        return {};
    }
    return path;
}

std::string AttachmentsBridge::encryptSplitAttachment(const std::vector<uint8_t>& data,
                                                      const std::string& workingDirectory, uint64_t chunkSize)
{
    if (data.empty()) {
        return {};
    }
    duzi::Attachments attachments;
    return *attachments.encryptSplitAttachmentBuffer(data.data(), data.size(), workingDirectory, chunkSize);
}

std::string AttachmentsBridge::encryptSplitAttachmentWithURL(const std::string& url,
                                                             const std::string& workingDirectory, uint64_t chunkSize)
{
    const std::string path = localPathOfFileUrl(url);
    if (path.empty()) {
        return *duzi::createStatusJson(duzi::ATTACHMENT_INDATA_CORRUPT);
    }
    duzi::Attachments attachments;
    return *attachments.encryptSplitAttachmentFile(path, workingDirectory, chunkSize);
}

KitResult<std::vector<uint8_t>> AttachmentsBridge::decryptChunk(const std::string& chunkEntry, int32_t chunkSize,
                                                                const std::string& workingDirectory)
{
    if (chunkSize <= 0) {
        return attachmentError(duzi::ATTACHMENT_INDATA_CORRUPT);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(chunkSize), 0);
    duzi::Attachments attachments;
    const auto result = attachments.decryptChunk(chunkEntry, workingDirectory, buffer.data(), buffer.size());
    if (!result || result->empty()) {
        return KitError{kAttachmentErrorDomain, UNEXPECTED_DATA, "Unexpected Data in decryptChunk"};
    }
    auto parsed = parseJsonText(*result);
    if (!parsed) {
        return parsed.error();
    }
    const auto& value = parsed.value();
    const auto status = value.find("status");
    if (status != value.end() && status->is_number_integer() && status->get<int64_t>() != 0) {
        return attachmentError(status->get<int64_t>());
    }
    const auto length = value.find("length");
    uint64_t count = 0;
    if (length != value.end() && length->is_number_unsigned()) {
        count = length->get<uint64_t>();
    }
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(count, buffer.size())));
    return buffer;
}

} // namespace dazererkit
