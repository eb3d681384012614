#pragma once
// The lines of one log file and the filter over them. The file is read once,
// when the model is made, and not followed afterwards. Bytes that are not
// UTF-8 become replacement characters, so one bad byte hides nothing else.
// At most kMaxBytesRead bytes are read; a longer file shows its lines up to
// there and then a note saying the rest is left out (the note is never
// filtered away). Filtering compares lower-cased texts; while the filter
// grows only the lines shown so far are searched again. Main thread.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace app {

class LogViewModel {
public:
    // Log files rotate at about 1 MiB; far more than any rotated file, small
    // enough to read and decode in well under a second.
    static constexpr std::int64_t kMaxBytesRead = 32 * 1024 * 1024;

    explicit LogViewModel(const std::filesystem::path& url, std::int64_t maxBytesRead = kMaxBytesRead);

    const QString& filter() const { return filter_; }
    // Stores the filter and runs applyFilter() when it differs.
    void setFilter(const QString& filter);
    // lines = allLines when the filter is empty, else the lines whose
    // lower-cased text contains the lower-cased filter, in file order.
    void applyFilter();

    std::size_t allLineCount() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    QStringView allLine(std::size_t index) const;
    QStringList allLines() const;

    // The shown lines (with the note of a cut file last).
    std::size_t lineCount() const { return shown_.size() + (cut_ ? 1 : 0); }
    QString line(std::size_t index) const;
    QStringList lines() const;

    // Called after every change of the shown lines (one observer: the view).
    void onLinesChanged(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void read(const std::filesystem::path& url, std::int64_t maxBytesRead);
    bool lineContains(std::uint32_t index, QStringView needle) const;

    QString filter_;
    QString appliedLowered_;
    QString text_;
    QString lowered_;
    // Start of every line in text_ and in lowered_, which has the same
    // length, and one past the end.
    std::vector<qsizetype> starts_;
    std::vector<std::uint32_t> shown_;
    bool cut_ = false;
    std::function<void()> observer_;
};

}  // namespace app
