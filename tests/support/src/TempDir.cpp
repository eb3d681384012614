/*
 * Makes uniquely named temporary folders that are removed with their owner, and reads and writes
 * text files. Creation ends in createUnder, whether the base is TMPDIR, /tmp or shared memory. The
 * path is the mark of ownership: a move empties it in the source, and an empty path makes removal
 * do nothing. Setting the keep variable leaves the folders on disk.
 */
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// The label becomes part of a folder name; refusing a slash keeps the folder directly under its
// base.
bool isPlainLabel(std::string_view label) {
    if (label.empty() || label.size() > 40) {
        return false;
    }
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return label != "." && label != "..";
}

bool keepDirs() {
    const char* keep = std::getenv(kKeepTestDirsEnv);
    return keep != nullptr && *keep != '\0';
}

}  // namespace

Result<TempDir> TempDir::create(std::string_view label) {
    const char* tmp = std::getenv("TMPDIR");
    return createUnder((tmp != nullptr && *tmp != '\0') ? tmp : "/tmp", label);
}

Result<TempDir> TempDir::createInMemory(std::string_view label) {
    constexpr const char* kMemory = "/dev/shm";
    // A container's small /dev/shm (64 MiB by default) would fill up under
    // a test's attachments: the disk then.
    constexpr unsigned long long kEnoughRoom = 1ULL << 30;
    // f_bavail counts the blocks an unprivileged user may take: 262144 of 4096 bytes are exactly 1
    // GiB and pass.
    struct statvfs room {};
    if (::access(kMemory, W_OK | X_OK) == 0 && ::statvfs(kMemory, &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize >= kEnoughRoom) {
        // A failure here, a bad label included, falls through to create, whose error is the one
        // reported.
        if (auto made = createUnder(kMemory, label)) return made;
    }
    return create(label);
}

Result<TempDir> TempDir::createUnder(const std::filesystem::path& base, std::string_view label) {
    if (!isPlainLabel(label)) {
        return Error{"TempDir: label must be a plain name: '" + std::string(label) + "'"};
    }
    std::string pattern = (base / ("calvoria-" + std::string(label) + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place and creates the folder with mode 0700, so pattern holds
    // the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        return Error{"TempDir: mkdtemp in " + base.string() + " failed: " + std::strerror(errno)};
    }
    return TempDir(std::filesystem::path(pattern));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The folder owned so far goes first; once its path is overwritten nothing could remove
        // it.
        removeNow();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempDir::~TempDir() {
    removeNow();
}

void TempDir::removeNow() noexcept {
    if (path_.empty() || keepDirs()) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

std::filesystem::path TempDir::file(std::string_view name) const {
    return path_ / name;
}

Status writeTextFile(const std::filesystem::path& file, std::string_view text, unsigned mode) {
    // The umask cuts the mode given to open, and an existing file ignores it; the fchmod below
    // sets it exactly in both cases.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return Error{"cannot write " + file.string() + ": " + std::strerror(errno)};
    }
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // close may change errno, so the write's error is saved first.
            const int err = errno;
            ::close(fd);
            return Error{"cannot write " + file.string() + ": " + std::strerror(err)};
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return Error{"cannot write " + file.string() + ": " + std::strerror(errno)};
    }
    return {};
}

std::string readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string tailOfFile(const std::filesystem::path& file, std::size_t lines) {
    std::ifstream in(file, std::ios::binary);
    std::deque<std::string> last;
    std::string line;
    while (std::getline(in, line)) {
        last.push_back(std::move(line));
        // At most one line more than asked is held: with 2, a file of a, b, c yields b and c, and
        // 0 yields nothing.
        if (last.size() > lines) {
            last.pop_front();
        }
    }
    std::string out;
    for (const auto& l : last) {
        out += l;
        out += '\n';
    }
    return out;
}

}  // namespace testsupport
