#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Large enough that a long text costs few writes, small beside any list.
constexpr std::size_t kBufferBytes = 256 * 1024;

}  // namespace

int syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path file)
    : file_(std::move(file)), temporary_((file_.parent_path() / ".tmp-XXXXXX").string()) {
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    if (::fchmod(fd_, 0600) != 0) error_ = errno;
    buffer_.reserve(kBufferBytes);
}

AtomicFileWriter::~AtomicFileWriter() {
    // Only an uncommitted writer still has its file open.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

void AtomicFileWriter::append(std::string_view bytes) {
    if (error_ != 0 || done_) return;
    if (buffer_.size() + bytes.size() > kBufferBytes) flush();
    // A piece larger than the buffer goes out as it is, uncopied.
    if (bytes.size() >= kBufferBytes) writeAll(bytes);
    else buffer_ += bytes;
}

void AtomicFileWriter::flush() {
    writeAll(buffer_);
    buffer_.clear();
}

void AtomicFileWriter::writeAll(std::string_view bytes) {
    std::size_t done = 0;
    while (error_ == 0 && done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
}

int AtomicFileWriter::commit() {
    if (done_) return error_;
    done_ = true;
    if (error_ == 0) flush();
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (fd_ < 0) return error_;  // no temporary file was made
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && ::rename(temporary_.c_str(), file_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        ::unlink(temporary_.c_str());
        return error_;
    }
    return syncFolder(file_.parent_path());
}

int writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    AtomicFileWriter writer(file);
    writer.append(bytes);
    return writer.commit();
}

}  // namespace platform
