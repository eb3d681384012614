#include "QVLogging/CustomTagFilter.h"

namespace qvlogging {

CustomTagFilter::CustomTagFilter(std::string tag) : tag_(std::move(tag)) {}

bool CustomTagFilter::shouldExclude(const LogDetails& details, std::string_view) const {
    // A line without tags does not carry the filter's tag.
    return !details.userInfo.hasTag(tag_);
}

std::string CustomTagFilter::debugDescription() const { return "CustomTagFilter: " + tag_; }

}  // namespace qvlogging
