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
#include "app/Models/AttachmentCache.h"

namespace app {
namespace {

std::string localDataFolder(const LocalDataContext& context) {
    return context.documentsDirectory ? *context.documentsDirectory : vidodidovar::documentsDirectory();
}

// The chat service stores paths relative to the folder ("<partner>/<name>");
// older records begin with a separator. Either joins to one file.
std::string joinedDocumentsPath(const std::string& folder, const std::string& pathInDocuments) {
    if (!pathInDocuments.empty() && pathInDocuments.front() == '/') return folder + pathInDocuments;
    return folder + "/" + pathInDocuments;
}

std::string localDataFilePath(const framework::LocalData& data, const LocalDataContext& context) {
    return joinedDocumentsPath(localDataFolder(context), data.pathInDocuments);
}

bool hasParentComponent(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// Whether `inner` is `outer` or lies below it (both normalised).
bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::string localDataFileURL(const std::string& path) { return fileURLText(path); }

std::shared_ptr<qvlogging::Logger> localDataLogger(const LocalDataContext& context) {
    return context.logger ? context.logger : qvlogging::LoggerProvider::shared();
}

}  // namespace

std::string fileURLText(const std::filesystem::path& file) {
    const std::string path = file.string();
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


std::optional<std::filesystem::path> documentsFilePath(const std::string& pathInDocuments,
                                                       const LocalDataContext& context) {
    namespace fs = std::filesystem;
    if (pathInDocuments.empty() || pathInDocuments.find('\0') != std::string::npos ||
        hasParentComponent(pathInDocuments))
        return std::nullopt;
    const std::string folderText = localDataFolder(context);
    const fs::path joined = fs::path(joinedDocumentsPath(folderText, pathInDocuments)).lexically_normal();
    const fs::path folder = fs::path(folderText).lexically_normal();
    if (!isWithin(joined, folder) || joined == folder) return std::nullopt;
    // Links on the way may point anywhere: the resolved file must stay in
    // the resolved folder too.
    std::error_code error;
    const fs::path realFolder = fs::weakly_canonical(folder, error);
    if (error) return std::nullopt;
    const fs::path realFile = fs::weakly_canonical(joined, error);
    if (error || !isWithin(realFile, realFolder) || realFile == realFolder) return std::nullopt;
    return joined;
}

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
    const auto checked = documentsFilePath(data.pathInDocuments, context);
    if (!checked) {
        logger->error("decrypt data error: the path leaves the documents folder");
        return std::nullopt;
    }
    std::ifstream file(*checked, std::ios::binary);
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
