#pragma once
// Tags carried by log lines. A line's tags decide which tag-set files receive it.

#include <string>
#include <string_view>

namespace qvlogging {

// The name of the tag that marks lines free of personal data. Files that
// show tags write it as the line's tag element ("[NP]" when it is the only
// tag); crash reports keep only such lines unless whole logs are allowed.
inline constexpr std::string_view nonPersonalLogTag = "NP";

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
    // nonPersonalLogTag: lines free of personal data.
    static const Tag& nonPersonal();

    friend bool operator==(const Tag&, const Tag&) = default;
};

}  // namespace qvlogging
