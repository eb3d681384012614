#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>

#include "app/ViewController/Settings/View/LogViewer/LogTextSearch.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

// Lower case by code point with the one-to-one mappings, so the lowered
// text has the same length as the text and both share the line starts;
// ASCII, most of a log, takes no table look-up.
QString loweredLogText(const QString& text) {
    QString made(text.size(), Qt::Uninitialized);
    const auto* from = reinterpret_cast<const char16_t*>(text.constData());
    auto* to = reinterpret_cast<char16_t*>(made.data());
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t unit = from[at];
        if (unit < 0x80) {
            to[at] = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        } else if (QChar::isHighSurrogate(unit) && at + 1 < size && QChar::isLowSurrogate(from[at + 1])) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(unit, from[at + 1]));
            // Simple lower-case mappings keep a code point outside the basic plane there.
            if (QChar::requiresSurrogates(lower)) {
                to[at] = QChar::highSurrogate(lower);
                to[at + 1] = QChar::lowSurrogate(lower);
            } else {
                to[at] = unit;
                to[at + 1] = from[at + 1];
            }
            ++at;
        } else {
            to[at] = static_cast<char16_t>(QChar::toLower(static_cast<char32_t>(unit)));
        }
    }
    return made;
}

}  // namespace


LogViewModel::LogViewModel(const std::filesystem::path& url, std::int64_t maxBytesRead) {
    read(url, maxBytesRead);
    shown_.resize(allLineCount());
    for (std::uint32_t index = 0; index < shown_.size(); ++index) shown_[index] = index;
}

void LogViewModel::read(const std::filesystem::path& url, std::int64_t maxBytesRead) {
    QFile file(QString::fromStdString(url.string()));
    if (!file.open(QIODevice::ReadOnly)) return;
    // One byte past the limit tells a file that is longer from one that just fits.
    QByteArray bytes = file.read(maxBytesRead + 1);
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) return;
    if (bytes.size() > maxBytesRead) {
        cut_ = true;
        bytes.truncate(maxBytesRead);
        // Show whole lines only: the part after the last line feed is the
        // start of a line whose rest was not read.
        const qsizetype lastFeed = bytes.lastIndexOf('\n');
        if (lastFeed >= 0) bytes.truncate(lastFeed);
    }
    text_ = QString::fromUtf8(bytes);
    lowered_ = loweredLogText(text_);
    starts_.clear();
    starts_.push_back(0);
    for (qsizetype at = text_.indexOf(u'\n'); at >= 0; at = text_.indexOf(u'\n', at + 1)) starts_.push_back(at + 1);
    // One past the end, as if a line feed followed the last line.
    starts_.push_back(text_.size() + 1);
}

QStringView LogViewModel::allLine(std::size_t index) const {
    const qsizetype start = starts_[index];
    return QStringView(text_).sliced(start, starts_[index + 1] - 1 - start);
}

QStringList LogViewModel::allLines() const {
    QStringList made;
    made.reserve(static_cast<qsizetype>(allLineCount()));
    for (std::size_t index = 0; index < allLineCount(); ++index) made.push_back(allLine(index).toString());
    return made;
}

QString LogViewModel::line(std::size_t index) const {
    if (index < shown_.size()) return allLine(shown_[index]).toString();
    return QString::fromStdString(framework::L10n::logViewerFileCut());
}

QStringList LogViewModel::lines() const {
    QStringList made;
    made.reserve(static_cast<qsizetype>(lineCount()));
    for (std::size_t index = 0; index < lineCount(); ++index) made.push_back(line(index));
    return made;
}

void LogViewModel::setFilter(const QString& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    applyFilter();
}

bool LogViewModel::lineContains(std::uint32_t index, QStringView needle) const {
    const qsizetype start = starts_[index];
    return findLogText(QStringView(lowered_).sliced(start, starts_[index + 1] - 1 - start), needle) >= 0;
}

void LogViewModel::applyFilter() {
    const QString needle = loweredLogText(filter_);
    const std::size_t count = allLineCount();
    if (needle.isEmpty()) {
        shown_.resize(count);
        for (std::uint32_t index = 0; index < count; ++index) shown_[index] = index;
    } else if (!appliedLowered_.isEmpty() && needle.contains(appliedLowered_) && shown_.size() * 4 < count) {
        // A line holding the longer filter holds the shorter one too: only
        // the lines shown so far can still match. Checking them one by one
        // beats the search through the whole text only while they are few.
        std::erase_if(shown_, [&](std::uint32_t index) { return !lineContains(index, needle); });
    } else if (needle.contains(u'\n')) {
        shown_.clear();
    } else {
        // One search through the whole text, skipping to the next line after
        // each hit, passes the lines without a hit at the search's own speed.
        shown_.clear();
        const QStringView text(lowered_);
        qsizetype from = 0;
        auto lineStart = starts_.begin();
        for (qsizetype hit = findLogText(text, needle, from); hit >= 0; hit = findLogText(text, needle, from)) {
            // The hit's line: mostly the next one or one soon after, else
            // found by halving.
            auto next = lineStart + 1;
            for (int step = 0; next != starts_.end() && *next <= hit; ++next) {
                if (++step == 8) {
                    next = std::upper_bound(next, starts_.end(), hit);
                    break;
                }
            }
            lineStart = next - 1;
            const auto index = static_cast<std::uint32_t>(lineStart - starts_.begin());
            shown_.push_back(index);
            from = starts_[index + 1];
        }
    }
    appliedLowered_ = needle;
    if (observer_) observer_();
}

}  // namespace app
