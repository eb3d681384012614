/*
 * Writes log lines to one live file and moves that file aside, under a name with a time stamp,
 * once it grows too large or too old. output() hands a line to the queue if there is one and
 * otherwise writes it directly; writeLineLocked() buffers it and flushBufferLocked() brings the
 * buffer to disk. Descriptor, buffer, size and drop count belong to writeMutex_, which the methods
 * ending in Locked expect to be held. queueMutex_ guards the list of queues. The start can be put
 * off after construction, at the latest until the first line is written.
 */
#include "QVLogging/AutoRotatingFileDestination.h"

#include "QVLogging/FileLoggerQueue.h"
#include "QVLogging/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include "platform/Paths.h"

namespace qvlogging {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

// "yyyy-MM-ddTHH-mm-ss-SSS" in UTC.
std::string archiveStamp(TimePoint when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t second = static_cast<std::time_t>(ms / 1000);
    long milli = static_cast<long>(ms % 1000);
    // Division truncates toward zero, so a time before the epoch needs a correction: -1 ms gives
    // second 0 and milli -1, which becomes second -1 and milli 999.
    if (milli < 0) {
        milli += 1000;
        --second;
    }
    std::tm parts{};
    ::gmtime_r(&second, &parts);
    char buffer[48];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%S", &parts);
    std::snprintf(buffer + n, sizeof buffer - n, "-%03ld", milli);
    return buffer;
}

// Does `middle` look like an archive stamp, optionally followed by "_<n>"?
bool isArchiveStamp(std::string_view middle) {
    // pruneArchivesLocked() deletes files picked by this test, so a name such as "app_old.log"
    // must fail it. Each 0 in the shape stands for a digit and the other characters must match
    // exactly; digit values are not checked for range.
    constexpr std::string_view shape = "0000-00-00T00-00-00-000";
    if (middle.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char expected = shape[i];
        const char c = middle[i];
        if (expected == '0' ? (c < '0' || c > '9') : c != expected) return false;
    }
    std::string_view rest = middle.substr(shape.size());
    if (rest.empty()) return true;
    if (rest.front() != '_' || rest.size() == 1) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes as much as the file takes; the count of bytes written.
std::size_t writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

AutoRotatingFileDestination::AutoRotatingFileDestination(Options options)
    : Destination(std::move(options.identifier)),
      file_(std::move(options.file)),
      appendMarker_(std::move(options.appendMarker)),
      clock_(options.clock ? std::move(options.clock) : systemClock()),
      maxFileSize_(options.maxFileSize),
      maxTimeInterval_(options.maxTimeInterval),
      targetMaxLogFiles_(options.targetMaxLogFiles),
      shouldAppend_(options.shouldAppend) {
    if (options.startsOnItsQueue) return;
    std::lock_guard lock(writeMutex_);
    startLocked();
}

void AutoRotatingFileDestination::startLocked() {
    // Set before anything is written: the marker below goes through writeLineLocked(), which would
    // otherwise start again without end.
    started_ = true;
    std::error_code ec;
    if (file_.has_parent_path()) platform::createPrivateFolders(file_.parent_path(), ec);

    const bool exists = fs::is_regular_file(file_, ec);
    const std::uint64_t existingSize = exists ? fs::file_size(file_, ec) : 0;
    if (!exists || ec) {
        openCurrentFile(true);
        return;
    }
    if (!shouldAppend_) {
        // Each start begins a fresh file; the previous one becomes an archive.
        if (existingSize > 0) archiveCurrentFileLocked();
        openCurrentFile(true);
        return;
    }
    const TimePoint createdAt = fileCreationDate(file_).value_or(now());
    const double age = std::chrono::duration<double>(now() - createdAt).count();
    const double maxAge = maxTimeInterval();
    // Both limits are exclusive, and an interval of 0 or less turns the age test off. With a limit
    // of 600 s, a file aged 600 s goes on and one aged 601 s is archived.
    if (existingSize > maxFileSize() || (maxAge > 0 && age > maxAge)) {
        archiveCurrentFileLocked();
        openCurrentFile(true);
        return;
    }
    if (openCurrentFile(false)) {
        // openCurrentFile() set created_ to now; the file's own date is put back so that its age
        // runs on across restarts.
        size_ = existingSize;
        created_ = createdAt;
        if (appendMarker_ && existingSize > 0) {
            writeLineLocked(*appendMarker_);
            flushBufferLocked();
        }
    }
}

AutoRotatingFileDestination::~AutoRotatingFileDestination() {
    // Lines were submitted with a raw pointer to this object, so the queue is flushed before
    // anything is torn down. writeMutex_ is taken only afterwards, so that a queue thread writing
    // here is not blocked.
    if (auto* queue = queue_.load(std::memory_order_acquire)) queue->flush();
    std::lock_guard lock(writeMutex_);
    flushBufferLocked();
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileLoggerQueue> AutoRotatingFileDestination::logQueue() const {
    std::lock_guard lock(queueMutex_);
    FileLoggerQueue* current = queue_.load(std::memory_order_acquire);
    for (const auto& queue : queues_) {
        if (queue.get() == current) return queue;
    }
    return nullptr;
}

void AutoRotatingFileDestination::setLogQueue(std::shared_ptr<FileLoggerQueue> queue) {
    FileLoggerQueue* previous = nullptr;
    {
        std::lock_guard lock(queueMutex_);
        // queues_ owns each queue that was set and none is taken out on a change, because output()
        // uses the raw pointer without a lock: a thread that loaded the old one may still be
        // submitting to it.
        if (queue && std::find(queues_.begin(), queues_.end(), queue) == queues_.end()) queues_.push_back(queue);
        previous = queue_.exchange(queue.get(), std::memory_order_acq_rel);
    }
    // Lines already handed to the old queue are written before new ones.
    if (previous != nullptr && previous != queue.get()) previous->flush();
    if (!queue) return;
    bool waiting = false;
    {
        std::lock_guard lock(writeMutex_);
        waiting = !started_;
    }
    // If a line is written before the queue gets to this, writeLineLocked() has done the start
    // already.
    if (waiting) queue->submitStart(this);
}

void AutoRotatingFileDestination::startIfWaitingLocked() {
    if (!started_) startLocked();
}

TimePoint AutoRotatingFileDestination::now() const { return clock_(); }

void AutoRotatingFileDestination::output(const LogDetails&, std::string_view line) {
    if (auto* queue = queue_.load(std::memory_order_acquire)) {
        queue->submit(this, line);
        return;
    }
    std::lock_guard lock(writeMutex_);
    writeLineLocked(line);
    flushBufferLocked();
}

void AutoRotatingFileDestination::flush() {
    if (auto* queue = queue_.load(std::memory_order_acquire)) queue->flush();
    std::lock_guard lock(writeMutex_);
    flushBufferLocked();
}

void AutoRotatingFileDestination::flushBuffer() {
    std::lock_guard lock(writeMutex_);
    flushBufferLocked();
}

void AutoRotatingFileDestination::writeLineLocked(std::string_view line) {
    startIfWaitingLocked();
    if (fd_ < 0 && !openCurrentFile(false)) {
        ++droppedLines_;
        droppedReason_ = "the file cannot be opened";
        return;
    }
    const double maxAge = maxTimeInterval();
    // Age is tested before the line is added, so a late line opens the new file; size is tested
    // after it, so the line that crosses the limit still ends the old one. With a limit of 1000
    // and size_ at 990, a line of 20 characters makes 1011 and then the file rolls.
    if (maxAge > 0 && std::chrono::duration<double>(now() - created_).count() > maxAge) rollFileLocked();
    buffer_.append(line);
    buffer_ += '\n';
    size_ += line.size() + 1;
    if (buffer_.size() >= kBufferLimit) flushBufferLocked();
    if (size_ > maxFileSize()) rollFileLocked();
}

// A file system that is full (or a file that refuses more) takes only part
// of the buffer. The part of a line it took is cut off again, so the file
// holds whole lines only; the lines not written are counted and named in one
// line once the file takes lines again.
void AutoRotatingFileDestination::flushBufferLocked() {
    if (buffer_.empty()) return;
    if (fd_ < 0) {
        droppedLines_ += static_cast<std::uint64_t>(std::count(buffer_.begin(), buffer_.end(), '\n'));
        buffer_.clear();
        return;
    }
    if (droppedLines_ > 0) {
        buffer_.insert(0, "-- " + std::to_string(droppedLines_) + " log lines dropped: " + droppedReason_ + " --\n");
    }
    struct stat info {};
    const bool sized = ::fstat(fd_, &info) == 0;
    const std::size_t written = writeAll(fd_, buffer_.data(), buffer_.size());
    if (written == buffer_.size()) {
        // The note was part of this buffer, so counting starts again and a new failure is reported
        // on stderr again.
        if (droppedLines_ > 0) {
            droppedLines_ = 0;
            reportedWriteFailure_ = false;
        }
        buffer_.clear();
        return;
    }
    const int error = errno;
    // Keep what ends with a line break; cut the torn rest.
    const auto lastBreak = std::string_view(buffer_.data(), written).rfind('\n');
    // If 7 bytes of "abc\ndefgh\n" are taken, the last break is at 3 and kept is 4: the file is
    // cut back to its old size plus 4, and "defgh" counts as one lost line.
    const std::size_t kept = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    if (sized) {
        const off_t whole = info.st_size + static_cast<off_t>(kept);
        while (kept < written && ::ftruncate(fd_, whole) != 0 && errno == EINTR) {
        }
        size_ = static_cast<std::uint64_t>(whole);
    }
    const std::string_view lost = std::string_view(buffer_).substr(kept);
    const auto lostLines = static_cast<std::uint64_t>(std::count(lost.begin(), lost.end(), '\n'));
    // The note's own line break is in lostLines, hence the -1: 5 lines dropped earlier and 3 new
    // ones lost give 5 + 4 - 1 = 8. Once the note is in the file, its count is settled and just
    // the new losses remain.
    if (droppedLines_ > 0 && kept == 0) {
        // The note itself did not fit: it is made again next time.
        droppedLines_ += lostLines - 1;
    } else {
        droppedLines_ = lostLines;
    }
    droppedReason_ = std::strerror(error);
    if (!reportedWriteFailure_) {
        reportedWriteFailure_ = true;
        std::fprintf(stderr, "log file %s: write failed, lines dropped: %s\n", file_.c_str(), std::strerror(error));
    }
    buffer_.clear();
}

// No open descriptor may be in fd_ on entry, as it is overwritten without a close. O_APPEND keeps
// writes at the end of the file even after ftruncate() has shortened it.
bool AutoRotatingFileDestination::openCurrentFile(bool truncate) {
    std::error_code ec;
    if (file_.has_parent_path()) platform::createPrivateFolders(file_.parent_path(), ec);
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    fd_ = ::open(file_.c_str(), flags, 0600);
    if (fd_ < 0) {
        // Report once; lines are dropped until the file can be opened again.
        if (!reportedOpenFailure_) {
            reportedOpenFailure_ = true;
            std::fprintf(stderr, "log file %s: cannot open: %s\n", file_.c_str(), std::strerror(errno));
        }
        return false;
    }
    reportedOpenFailure_ = false;
    size_ = 0;
    created_ = now();
    if (!truncate) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0) size_ = static_cast<std::uint64_t>(info.st_size);
    }
    return true;
}

void AutoRotatingFileDestination::rollFileLocked() {
    // The order matters: the buffer belongs to the old file and must be written before the close,
    // and the rename comes before the truncating open, which would otherwise empty the file.
    flushBufferLocked();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    archiveCurrentFileLocked();
    openCurrentFile(true);
}

void AutoRotatingFileDestination::archiveCurrentFileLocked() {
    const std::string stem = file_.stem().string();
    const std::string extension = file_.extension().string();
    const std::string stamp = archiveStamp(now());
    fs::path target = file_.parent_path() / (stem + "_" + stamp + extension);
    std::error_code ec;
    // Two rolls within one millisecond get the same stamp; the second becomes "_1", and so on up
    // to "_999".
    for (int n = 1; fs::exists(target, ec) && n < 1000; ++n) {
        target = file_.parent_path() / (stem + "_" + stamp + "_" + std::to_string(n) + extension);
    }
    fs::rename(file_, target, ec);
    pruneArchivesLocked();
}

std::vector<fs::path> AutoRotatingFileDestination::archivedLogFiles() const {
    const std::string prefix = file_.stem().string() + "_";
    const std::string extension = file_.extension().string();
    std::vector<fs::path> archives;
    std::error_code ec;
    fs::directory_iterator it(file_.parent_path().empty() ? fs::path(".") : file_.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Leaves at least one character for the middle and keeps the subtraction below from
        // wrapping around.
        if (name.size() <= prefix.size() + extension.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(extension)) continue;
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - extension.size());
        if (isArchiveStamp(middle)) archives.push_back(it->path());
    }
    // The UTC stamp sorts chronologically; "_n" follows its own stamp.
    std::sort(archives.begin(), archives.end());
    return archives;
}

void AutoRotatingFileDestination::pruneArchivesLocked() {
    const std::size_t target = targetMaxLogFiles();
    const std::size_t keep = target > 0 ? target - 1 : 0;  // the live file counts too
    auto archives = archivedLogFiles();
    if (archives.size() <= keep) return;
    std::error_code ec;
    // Sorted oldest first, so the front goes. With a target of 10 and 11 archives, keep is 9 and
    // two are removed; a target of 0 or 1 removes them all, the newest included.
    for (std::size_t i = 0; i < archives.size() - keep; ++i) fs::remove(archives[i], ec);
}

}  // namespace qvlogging
