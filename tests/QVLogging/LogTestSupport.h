/*
 * Gives the logging tests surroundings they control and ways to read back what was logged. Lines
 * can be checked in memory, where a capturing destination stores what the logging pipeline passes
 * to output(), or on disk through the readers at the end. The readers take a file as it is at that
 * moment, so a test whose files are written by a queue has to flush it first. Captured data and
 * the clock's time may be used from several threads; a mutex guards the one and an atomic holds
 * the other.
 */
#pragma once
// Small fixtures for the logging tests: a temporary folder, a destination
// that captures decorated lines, a settable clock and file readers.

#include <QVLogging/Destination.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qvlogging::test {

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not
        // a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qvlogging-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error code, a failed removal is ignored instead of throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Two owners of one path would each delete it, the first while the other still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A clock the test moves by hand.
class ManualClock {
public:
    explicit ManualClock(TimePoint start = std::chrono::system_clock::now()) : now_(start.time_since_epoch().count()) {}
    TimePoint now() const { return TimePoint(TimePoint::duration(now_.load())); }
    void advance(std::chrono::system_clock::duration by) { now_ += by.count(); }
    void set(TimePoint to) { now_ = to.time_since_epoch().count(); }
    // The returned function keeps a pointer to this object, so the clock must outlive whatever it
    // is given to. Later calls to advance() or set() show through it at once.
    Clock clock() const {
        return [this] { return now(); };
    }

private:
    std::atomic<TimePoint::rep> now_;
};

// Records every decorated line it is given.
class CaptureDestination final : public Destination {
public:
    explicit CaptureDestination(std::string identifier = "capture") : Destination(std::move(identifier)) {}
    bool showTags = false;

    void process(const LogDetails& details) override { processCustom(details, showTags); }
    // Lines of the message alone: no date, level, file, line or function.
    void showMessageOnly() {
        // The "> " before the message remains, so a captured line reads "> done".
        setShowDate(false);
        setShowLevel(false);
        setShowFileName(false);
        setShowLineNumber(false);
        setShowFunctionName(false);
    }
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<LogDetails> details() const {
        std::lock_guard lock(mutex_);
        return details_;
    }

protected:
    void output(const LogDetails& details, std::string_view line) override {
        std::lock_guard lock(mutex_);
        LogDetails copy = details;
        copy.source = LogSource();  // the views are only valid during the call
        // Both lists grow under one lock, so equal indexes belong to the same log call.
        details_.push_back(std::move(copy));
        lines_.emplace_back(line);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<LogDetails> details_;
};

// A missing file reads as empty text, so a test that needs to tell the two apart must check for
// existence itself.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Messages of a file's lines: the text after the first "> ".
inline std::vector<std::string> readMessages(const std::filesystem::path& path) {
    std::vector<std::string> messages;
    for (const auto& line : readLines(path)) {
        // Cuts at the first marker, so a later one stays in the message: "D > a > b" gives "a >
        // b". A line without a marker is kept whole.
        const auto at = line.find("> ");
        messages.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return messages;
}

inline std::vector<std::string> fileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the result comparable. Subfolders
    // are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

// A fixed UTC instant: 2024-03-05 06:07:08.009.
inline TimePoint fixedInstant() {
    using namespace std::chrono;
    return TimePoint(sys_days(year(2024) / 3 / 5) + hours(6) + minutes(7) + seconds(8) + milliseconds(9));
}

}  // namespace qvlogging::test
