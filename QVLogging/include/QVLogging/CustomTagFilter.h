#pragma once
// Lets through only lines carrying one given tag.

#include <QVLogging/LogFilter.h>

#include <string>

namespace qvlogging {

class CustomTagFilter final : public LogFilter {
public:
    explicit CustomTagFilter(std::string tag);

    const std::string& tag() const { return tag_; }
    bool shouldExclude(const LogDetails& details, std::string_view message) const override;
    std::string debugDescription() const override;  // "CustomTagFilter: <tag>"

private:
    std::string tag_;
};

}  // namespace qvlogging
