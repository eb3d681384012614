/*
 * Moves log lines from the submitting threads to one writer thread. Submitters append the text to
 * pending_ and an item with its length to items_; the writer swaps both out and cuts the text back
 * into lines by those lengths, so the two must always be changed together under mutex_. The
 * counters submitted_ and written_ count items and let flush wait for what was queued before it.
 * Destinations are held as plain pointers and must outlive their queued items.
 */
#include "QVLogging/FileLoggerQueue.h"

#include "QVLogging/AutoRotatingFileDestination.h"
#include "QVLogging/ThreadInfo.h"

#include <algorithm>

namespace qvlogging {
namespace {
// Bytes waiting for the writer before submitters wait for it.
constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;
}

FileLoggerQueue::FileLoggerQueue(std::string label) : label_(std::move(label)) {
    writer_ = std::thread([this] { run(); });
}

FileLoggerQueue::~FileLoggerQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the writer cannot miss it between testing its condition and going
        // to sleep. The writer still drains queued items before it ends.
        stopping_ = true;
    }
    workAvailable_.notify_one();
    writer_.join();
}

bool FileLoggerQueue::isWriterThread() const { return std::this_thread::get_id() == writer_.get_id(); }

void FileLoggerQueue::submit(AutoRotatingFileDestination* destination, std::string_view line) {
    enqueue(Item{destination, line.size()}, line);
}

void FileLoggerQueue::submitStart(AutoRotatingFileDestination* destination) {
    enqueue(Item{destination, 0, true}, {});
}

void FileLoggerQueue::enqueue(Item item, std::string_view line) {
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        // The writer never waits here, as it alone makes room. A submitter gets in once at most 16
        // MiB are pending, so its own line may take the buffer past that limit.
        if (pending_.size() > kMaxPendingBytes && !isWriterThread()) {
            workDone_.wait(lock, [&] { return pending_.size() <= kMaxPendingBytes; });
        }
        pending_.append(line);
        items_.push_back(item);
        ++submitted_;
        // One wake-up per writer cycle: lines arriving meanwhile join the batch.
        if (writerWaiting_ && !wakePending_) {
            wakePending_ = true;
            wake = true;
        }
    }
    if (wake) workAvailable_.notify_one();
}

void FileLoggerQueue::flush() {
    if (isWriterThread()) return;
    std::unique_lock lock(mutex_);
    // The target is fixed here, so lines submitted later do not prolong the wait.
    const std::uint64_t target = submitted_;
    if (written_ >= target) return;
    if (writerWaiting_ && !wakePending_) {
        wakePending_ = true;
        workAvailable_.notify_one();
    }
    workDone_.wait(lock, [&] { return written_ >= target; });
}

void FileLoggerQueue::run() {
    setCurrentThreadName(label_);
    std::vector<Item> batch;
    std::string bytes;
    std::vector<AutoRotatingFileDestination*> touched;
    std::unique_lock lock(mutex_);
    for (;;) {
        writerWaiting_ = true;
        workAvailable_.wait(lock, [&] { return !items_.empty() || stopping_; });
        writerWaiting_ = false;
        wakePending_ = false;
        if (items_.empty()) break;  // stopping, nothing left
        // Swapping keeps the lock short and hands the emptied buffers, with their capacity, back
        // to the submitters.
        batch.swap(items_);
        bytes.swap(pending_);
        lock.unlock();
        workDone_.notify_all();  // submitters waiting for room may go on

        // Lines go out in submission order; each file's buffer is written
        // out at the end of the batch.
        std::size_t offset = 0;
        const std::string_view all(bytes);
        for (std::size_t i = 0; i < batch.size();) {
            // A run of lines for one file is written under one lock.
            AutoRotatingFileDestination* destination = batch[i].destination;
            auto writing = destination->lockForWriting();
            for (; i < batch.size() && batch[i].destination == destination; ++i) {
                // A start item has length 0 and no text, so the offset stays where it is.
                if (batch[i].start) {
                    destination->startIfWaitingLocked();
                    continue;
                }
                destination->writeLineLocked(all.substr(offset, batch[i].length));
                offset += batch[i].length;
            }
            writing.unlock();
            if (std::find(touched.begin(), touched.end(), destination) == touched.end()) touched.push_back(destination);
        }
        // Must come before written_ is raised: flush() returns on that count and relies on the
        // file buffers having been flushed.
        for (auto* destination : touched) destination->flushBuffer();
        const auto count = batch.size();
        batch.clear();
        bytes.clear();
        if (bytes.capacity() > 2 * kMaxPendingBytes) std::string().swap(bytes);
        touched.clear();

        lock.lock();
        written_ += count;
        workDone_.notify_all();
    }
}

}  // namespace qvlogging
