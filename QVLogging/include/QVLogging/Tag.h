#pragma once
// Tags carried by log lines. A line's tags decide which tag-set files receive it.

#include <string>

namespace qvlogging {

struct Tag {
    std::string name;

    // "LC": lines of the application's life cycle (own file).
    static const Tag& appLifeCycleTag();
    // "Call": call-related lines.
    static const Tag& call();
    // "dazerer": lines of the chat library.
    static const Tag& dazerer();
    // "pjsua": lines of the SIP layer and its stack.
    static const Tag& pjsua();

    friend bool operator==(const Tag&, const Tag&) = default;
};

}  // namespace qvlogging
