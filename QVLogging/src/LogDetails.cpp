/*
 * Keeps the tags of a record and turns tags and source into the text shown in a line. The tag list
 * does not exist until the first tag is added.
 */
#include "QVLogging/LogDetails.h"

#include <algorithm>

namespace qvlogging {

UserInfo UserInfo::tagged(std::string_view tagName) {
    UserInfo info;
    info.addTag(tagName);
    return info;
}

UserInfo& UserInfo::addTag(std::string_view tagName) {
    if (!tags) tags.emplace();
    if (!hasTag(tagName)) tags->emplace_back(tagName);
    return *this;
}

bool UserInfo::hasTag(std::string_view tagName) const {
    return tags && std::find(tags->begin(), tags->end(), tagName) != tags->end();
}

std::string_view LogSource::functionName() const {
    if (!compilerSignature) return function;
    // "void ns::Type::method(int) const" -> "ns::Type::method"
    std::string_view name = function.substr(0, function.find('('));
    // Counts template brackets from the end, so a space inside them does not split the name: "void
    // ns::Box<int, long>::put" gives "ns::Box<int, long>::put".
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if (c == ' ' && depth == 0) return name.substr(i + 1);
    }
    return name;
}

std::optional<std::string> tagString(const LogDetails& details) {
    const auto& tags = details.userInfo.tags;
    // No list gives no value, while an existing but empty list gives an empty string.
    if (!tags) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < tags->size(); ++i) {
        if (i > 0) text += ',';
        text += (*tags)[i];
    }
    return text;
}

}  // namespace qvlogging
