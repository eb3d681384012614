#pragma once
// A font as the framework sees it: a text style of the platform's type
// scale and two traits. The Qt side turns it into a concrete font.

namespace framework {

enum class TextStyle { largeTitle, title1, title2, title3, headline, body, callout, subheadline, footnote, caption1, caption2 };

struct Font {
    TextStyle style = TextStyle::body;
    bool bold = false;
    bool italic = false;
    static constexpr Font preferred(TextStyle style) { return Font{style, false, false}; }
    bool operator==(const Font&) const = default;
};

}  // namespace framework
