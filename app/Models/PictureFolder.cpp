/*
 * Finds the newest pictures below a folder. The walk collects regular files with a known picture
 * extension, each with its birth and change times, then orders and returns as many as were asked
 * for. Nothing is kept between calls, so each one scans again.
 */
#include "app/Models/PictureFolder.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace app {

namespace {

constexpr int kMaxDepth = 3;
// A folder of far more files is not scanned to its end.
constexpr std::size_t kMaxEntries = 200000;

struct PictureTime {
    std::int64_t born = 0;     // birth, else last change (ns since the epoch)
    std::int64_t changed = 0;  // last change
    // Compares in declaration order, born before changed; swapping the two fields would change
    // which pictures come first.
    auto operator<=>(const PictureTime&) const = default;
};

std::int64_t nanoseconds(const struct statx_timestamp& at) {
    return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

PictureTime pictureTime(const std::filesystem::path& file) {
    struct statx info {};
    // A file whose times cannot be read gets zeros and sorts behind those dated after 1970,
    // instead of ending the scan.
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) return {};
    const std::int64_t changed = nanoseconds(info.stx_mtime);
    return {(info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : changed, changed};
}

}  // namespace

std::filesystem::path PictureFolder::standardFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return std::filesystem::path(folder.toStdString());
}

bool PictureFolder::isPictureName(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 11> kExtensions{".jpg", ".jpeg", ".png", ".gif", ".heic", ".heif",
                                                                  ".webp", ".bmp", ".tif", ".tiff", ".avif"};
    // The extension keeps its dot: IMG.JPG gives .jpg below and matches, while a file named just
    // .jpg has no extension and does not.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::vector<std::filesystem::path> PictureFolder::newestPictures(const std::filesystem::path& folder, std::size_t limit) {
    std::vector<std::pair<PictureTime, std::filesystem::path>> found;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    std::size_t seen = 0;
    // A folder that cannot be opened gives an empty result; an error further on ends the walk but
    // keeps the pictures found so far.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (++seen > kMaxEntries) break;
        const auto& entry = *it;
        std::error_code kind;
        // Entries directly in the folder have depth 0, so a/b/x.jpg at depth 2 is found, while the
        // directory a/b/c, also at depth 2, is not entered.
        if (entry.is_directory(kind) && !entry.is_symlink(kind) && it.depth() + 1 >= kMaxDepth) {
            it.disable_recursion_pending();
            continue;
        }
        if (entry.is_symlink(kind) || !entry.is_regular_file(kind) || !isPictureName(entry.path())) continue;
        found.emplace_back(pictureTime(entry.path()), entry.path());
    }
    // Files born in one tick of the file system's clock: the later change,
    // then the later name, first.
    const auto newerFirst = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; };
    const std::size_t kept = std::min(limit, found.size());
    // Only the kept front is ordered: with a limit of 20 and 5000 files, the other 4980 stay
    // unsorted.
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(), newerFirst);
    std::vector<std::filesystem::path> pictures;
    pictures.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) pictures.push_back(std::move(found[i].second));
    return pictures;
}

}  // namespace app
