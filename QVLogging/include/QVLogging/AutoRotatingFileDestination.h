#pragma once
// A file destination that rolls its file over by size or age and keeps a
// target number of files. Archives stay beside the file, named
// "<stem>_<UTC yyyy-MM-ddTHH-mm-ss-SSS>[_n]<extension>".
//
// At construction the existing file is archived at once when the append flag
// is off; with the flag on it is continued (after the append marker) unless
// it already exceeds the construction limits.

#include <QVLogging/Clock.h>
#include <QVLogging/Destination.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvlogging {

class FileLoggerQueue;

class AutoRotatingFileDestination : public Destination {
public:
    struct Options {
        std::filesystem::path file;
        std::string identifier;
        bool shouldAppend = false;
        std::optional<std::string> appendMarker = std::string("-- ** ** ** --");
        std::uint64_t maxFileSize = 1048576;
        double maxTimeInterval = 600;  // seconds; 0 disables the age limit
        std::uint8_t targetMaxLogFiles = 10;
        Clock clock;  // empty: the system clock
        // The last run's file is archived (or appended to) and the file
        // opened on the log queue's thread once a queue is set (or with the
        // first line, whichever comes first), instead of at construction:
        // the program's start makes its destinations before its first
        // window, where that file work does not belong.
        bool startsOnItsQueue = false;
    };

    explicit AutoRotatingFileDestination(Options options);
    ~AutoRotatingFileDestination() override;

    const std::filesystem::path& filePath() const { return file_; }

    std::uint64_t maxFileSize() const { return maxFileSize_.load(std::memory_order_relaxed); }
    void setMaxFileSize(std::uint64_t bytes) { maxFileSize_.store(bytes, std::memory_order_relaxed); }
    double maxTimeInterval() const { return maxTimeInterval_.load(std::memory_order_relaxed); }
    void setMaxTimeInterval(double seconds) { maxTimeInterval_.store(seconds, std::memory_order_relaxed); }
    std::uint8_t targetMaxLogFiles() const { return targetMaxLogFiles_.load(std::memory_order_relaxed); }
    void setTargetMaxLogFiles(std::uint8_t count) { targetMaxLogFiles_.store(count, std::memory_order_relaxed); }

    // The queue that writes this destination's lines; none writes on the
    // logging thread.
    std::shared_ptr<FileLoggerQueue> logQueue() const;
    void setLogQueue(std::shared_ptr<FileLoggerQueue> queue);

    // Archived files of this destination, oldest first.
    std::vector<std::filesystem::path> archivedLogFiles() const;

    void flush() override;

protected:
    void output(const LogDetails& details, std::string_view line) override;

private:
    friend class FileLoggerQueue;
    // Writer side.
    std::unique_lock<std::mutex> lockForWriting() { return std::unique_lock<std::mutex>(writeMutex_); }
    void flushBuffer();
    void writeLineLocked(std::string_view line);
    void flushBufferLocked();

    void startLocked();
    void startIfWaitingLocked();
    bool openCurrentFile(bool truncate);
    void rollFileLocked();
    void archiveCurrentFileLocked();
    void pruneArchivesLocked();
    TimePoint now() const;

    const std::filesystem::path file_;
    const std::optional<std::string> appendMarker_;
    Clock clock_;
    std::atomic<std::uint64_t> maxFileSize_;
    std::atomic<double> maxTimeInterval_;
    std::atomic<std::uint8_t> targetMaxLogFiles_;

    // The queue is read on every line without a lock; every queue ever set
    // stays alive until the destination goes.
    mutable std::mutex queueMutex_;
    std::vector<std::shared_ptr<FileLoggerQueue>> queues_;
    std::atomic<FileLoggerQueue*> queue_{nullptr};

    std::mutex writeMutex_;
    const bool shouldAppend_;
    bool started_ = false;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    TimePoint created_{};
    std::string buffer_;
    bool reportedOpenFailure_ = false;
    // Lines the file did not take since the last line it took, and why.
    std::uint64_t droppedLines_ = 0;
    std::string droppedReason_;
    bool reportedWriteFailure_ = false;
};

}  // namespace qvlogging
