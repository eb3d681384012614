#include "app/Util/LocalDataExtensions.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/Cryption.h"
#include "VIDodidOvar/FileLocations.h"
#include "VelistoRestConnector/PercentEncoding.h"
#include "app/Models/DataMimeType.h"
#include "app/Views/AttachmentCache.h"

namespace app {
namespace {

std::string localDataFilePath(const framework::LocalData& data, const LocalDataContext& context) {
    const std::string folder = context.documentsDirectory ? *context.documentsDirectory : vidodidovar::documentsDirectory();
    return folder + data.pathInDocuments;
}

bool localDataLeavesFolder(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// The file URL's text: each path segment percent-encoded.
std::string localDataFileURL(const std::string& path) {
    std::string text = "file://";
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        text += velisto::percentEncodePathSegment(std::string_view(path).substr(start, end - start));
        if (end == std::string::npos) break;
        text += '/';
        start = end + 1;
    }
    return text;
}

std::shared_ptr<qvlogging::Logger> localDataLogger(const LocalDataContext& context) {
    return context.logger ? context.logger : qvlogging::LoggerProvider::shared();
}

}  // namespace

std::string localDataURLText(const framework::LocalData& data, const LocalDataContext& context) {
    return localDataFileURL(localDataFilePath(data, context));
}

std::optional<std::vector<std::uint8_t>> decrypted(const framework::LocalData& data, const LocalDataContext& context) {
    AttachmentCache& cache = context.cache ? *context.cache : AttachmentCache::shared();
    const std::string path = localDataFilePath(data, context);
    const std::string key = localDataFileURL(path);
    if (auto cached = cache.object(key)) return *cached;

    auto logger = localDataLogger(context);
    // The path comes from a stored attachment record: it must stay below
    // the documents folder.
    if (localDataLeavesFolder(data.pathInDocuments)) {
        logger->error("decrypt data error: the path leaves the documents folder");
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file && !file.eof()) {
        const int error = errno ? errno : EIO;
        logger->error(std::string("decrypt data error: ") + std::strerror(error));
        return std::nullopt;
    }
    if (!data.key) {
        cache.setObject(key, bytes);
        return bytes;
    }
    auto plain = vidodidovar::decrypt(bytes, *data.key);
    if (!plain.ok()) {
        logger->error("decrypt data error: " + plain.error().message);
        return std::nullopt;
    }
    cache.setObject(key, plain.value());
    return std::move(plain).value();
}

AttachmentKind attachmentKind(const framework::LocalData& data, const LocalDataContext& context) {
    const AttachmentKind byName = attachmentKindForPathExtension(pathExtensionOf(data.pathInDocuments));
    if (byName != AttachmentKind::other) return byName;
    const auto content = decrypted(data, context);
    if (!content) return AttachmentKind::other;
    switch (DataMimeType::fromData(*content).kind()) {
        case DataMimeType::Case::jpg:
        case DataMimeType::Case::png:
        case DataMimeType::Case::tiff: return AttachmentKind::image;
        case DataMimeType::Case::gif: return AttachmentKind::gif;
        default: return AttachmentKind::other;
    }
}

}  // namespace app
