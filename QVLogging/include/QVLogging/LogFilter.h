#pragma once
// Filters decide per destination whether a line is dropped.

#include <QVLogging/LogDetails.h>

#include <string>
#include <string_view>
#include <vector>

namespace qvlogging {

class LogFilter {
public:
    virtual ~LogFilter() = default;
    // True drops the line.
    virtual bool shouldExclude(const LogDetails& details, std::string_view message) const = 0;
    virtual std::string debugDescription() const = 0;
};

// Includes only lines carrying at least one of the tags, or excludes every
// line carrying any of them. Lines without tags fail an include filter and
// pass an exclude filter.
class TagFilter final : public LogFilter {
public:
    enum class Mode { include, exclude };

    TagFilter(std::vector<std::string> tagNames, Mode mode);

    bool shouldExclude(const LogDetails& details, std::string_view message) const override;
    std::string debugDescription() const override;

    Mode mode() const { return mode_; }
    const std::vector<std::string>& tagNames() const { return tagNames_; }

private:
    std::vector<std::string> tagNames_;
    Mode mode_;
};

}  // namespace qvlogging
