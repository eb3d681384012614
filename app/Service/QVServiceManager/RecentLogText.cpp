#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#include "QVLogging/LogConfiguration.h"
#include "QVLogging/Tag.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"

namespace app {
namespace {

using FileTime = std::filesystem::file_time_type;

FileTime modificationDate(const std::filesystem::path& path) {
    std::error_code ec;
    const FileTime time = std::filesystem::last_write_time(path, ec);
    return ec ? FileTime::min() : time;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file's lines, or nothing when it cannot be read as text.
std::optional<std::vector<std::string>> readLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream split(content.str());
    for (std::string line; std::getline(split, line);) lines.push_back(std::move(line));
    return lines;
}

std::string joined(const std::deque<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

std::string ServiceLogging::recentLogText(std::size_t lineLimit) {
    std::vector<std::filesystem::path> files;
    if (const auto& logFiles = owner_.environment().logFiles) {
        files = logFiles();
    } else {
        for (const auto& group : LogFileGroup::loadAll()) {
            files.insert(files.end(), group.logfileURLS.begin(), group.logfileURLS.end());
        }
    }
    std::vector<std::pair<FileTime, std::filesystem::path>> dated;
    dated.reserve(files.size());
    for (auto& file : files) dated.emplace_back(modificationDate(file), std::move(file));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    const auto& configuration = qvlogging::LogConfiguration::shared();
    const std::string sipMarker = configuration.filemarker({qvlogging::Tag::pjsua()});
    const std::string chatMarker = configuration.filemarker({qvlogging::Tag::dazerer()});

    std::deque<std::string> appLines;
    std::deque<std::string> sipLines;
    for (const auto& [date, path] : dated) {
        if (appLines.size() >= lineLimit && sipLines.size() >= lineLimit) break;
        const std::string full = path.string();
        if (endsWith(full, ".json") || full.find("dazerer") != std::string::npos) continue;
        const std::string name = path.filename().string();
        if (startsWith(name, chatMarker)) continue;
        auto lines = readLines(path);
        if (!lines) continue;
        std::deque<std::string>& target = startsWith(name, sipMarker) ? sipLines : appLines;
        for (auto line = lines->rbegin(); line != lines->rend() && target.size() < lineLimit; ++line) {
            target.push_front(*line);
        }
    }
    return "App:\n\n " + joined(appLines) + "\n\nSIP:\n\n" + joined(sipLines);
}

}  // namespace app
