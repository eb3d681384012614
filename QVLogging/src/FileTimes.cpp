#include "QVLogging/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qvlogging {
namespace {

TimePoint fromStatx(const struct statx_timestamp& ts) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                      std::chrono::nanoseconds(ts.tv_nsec)));
}

}  // namespace

std::optional<TimePoint> fileCreationDate(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME,
                &info) != 0) {
        return std::nullopt;
    }
    // Many Linux file systems do not record a birth time; the last content
    // change is then the best lower bound of the file's age.
    if ((info.stx_mask & STATX_BTIME) != 0) return fromStatx(info.stx_btime);
    if ((info.stx_mask & STATX_MTIME) != 0) return fromStatx(info.stx_mtime);
    return std::nullopt;
}

}  // namespace qvlogging
