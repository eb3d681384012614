/*
 * Keeps or drops records by whether they carry at least one of the listed tags.
 */
#include "QVLogging/LogFilter.h"

namespace qvlogging {

TagFilter::TagFilter(std::vector<std::string> tagNames, Mode mode) : tagNames_(std::move(tagNames)), mode_(mode) {}

bool TagFilter::shouldExclude(const LogDetails& details, std::string_view) const {
    bool carries = false;
    for (const auto& name : tagNames_) {
        if (details.userInfo.hasTag(name)) {
            carries = true;
            break;
        }
    }
    // With an empty tag list nothing carries a tag, so include mode drops every record and exclude
    // mode drops none.
    return mode_ == Mode::include ? !carries : carries;
}

std::string TagFilter::debugDescription() const {
    std::string text = mode_ == Mode::include ? "TagFilter: include" : "TagFilter: exclude";
    for (const auto& name : tagNames_) {
        text += ' ';
        text += name;
    }
    return text;
}

}  // namespace qvlogging
