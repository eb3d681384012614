#pragma once
// The one serial write queue of a process: every file destination hands its
// lines to it; a single writer thread writes them in submission order.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvlogging {

class AutoRotatingFileDestination;

class FileLoggerQueue {
public:
    explicit FileLoggerQueue(std::string label = "FileLoggerQueue");
    // Writes out everything submitted, then stops the writer thread.
    ~FileLoggerQueue();
    FileLoggerQueue(const FileLoggerQueue&) = delete;
    FileLoggerQueue& operator=(const FileLoggerQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues one line for a destination. The destination must outlive the
    // write (file destinations flush the queue in their destructor). Blocks
    // while the writer is far behind, so pending lines stay bounded.
    void submit(AutoRotatingFileDestination* destination, std::string_view line);
    // Queues the start of a destination's file (the last run's file archived
    // or appended to, the file opened), in order with its lines.
    void submitStart(AutoRotatingFileDestination* destination);
    // Blocks until every line submitted before the call is written to its
    // file. A call from the writer thread itself returns at once.
    void flush();
    bool isWriterThread() const;

private:
    // Lines travel as one byte buffer plus their lengths: no allocation per line.
    struct Item {
        AutoRotatingFileDestination* destination;
        std::size_t length;
        bool start = false;  // no line: the file's start
    };
    void enqueue(Item item, std::string_view line);
    void run();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workDone_;
    std::vector<Item> items_;
    std::string pending_;
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    bool writerWaiting_ = false;
    bool wakePending_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace qvlogging
