#include <gtest/gtest.h>

#include <string>

#include "VIDodidOvar/HtmlEntities.h"

namespace vidodidovar {
namespace {

struct EntityCase {
    const char* input;
    const char* expected;
};

TEST(HtmlEntities, NamedReferences) {
    const EntityCase cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;", "<b>"},
        {"&quot;x&quot;", "\"x\""},
        {"&apos;", "'"},
        {"&nbsp;&yuml;", "\u00A0\u00FF"},           // ends of the Latin-1 run
        {"&Auml;&auml;", "\u00C4\u00E4"},           // case-sensitive pair
        {"&Rho;&Sigma;&sigmaf;", "\u03A1\u03A3\u03C2"},  // the gap at U+03A2
        {"&thetasym;&piv;&euro;&trade;", "\u03D1\u03D6\u20AC\u2122"},
        {"&lang;&rang;", "\u2329\u232A"},           // HTML 4.01 values
        {"&loz;&diams;", "\u25CA\u2666"},
        {"&AMP;", "&AMP;"},
        {"&nosuch;", "&nosuch;"},
        {"&amp;amp;", "&amp;"},                      // decoded text is not scanned again
        {"a & b &amp; c", "a & b &amp; c"},          // candidate runs to the first ';'
        {"x &amp y", "x &amp y"},                    // no ';' ends the decoding
        {"&amp; then &amp y", "& then &amp y"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const EntityCase& c : cases) EXPECT_EQ(decodingHTML(c.input), c.expected) << c.input;
}

TEST(HtmlEntities, NumericReferences) {
    const EntityCase cases[] = {
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&#x1F600;", "\U0001F600"},
        {"&#12ab;", "\x0C"},  // reading stops at the first non-digit
        {"&#x0x41;", "A"},
        {"&# 65;", "A"},
        {"&#+65;", "A"},
        {"&#-0;", "&#-0;"},   // zero is refused whatever its sign
        {"&#-65;", "&#-65;"},
        {"&#xD800;", "&#xD800;"},
        {"&#xDFFF;", "&#xDFFF;"},
        {"&#1114111;", "\U0010FFFF"},
        {"&#1114112;", "&#1114112;"},
        {"&#18446744073709551616;", "&#18446744073709551616;"},  // above 64 bits
        {"&#x10000000000000041;", "&#x10000000000000041;"},
    };
    for (const EntityCase& c : cases) EXPECT_EQ(decodingHTML(c.input), c.expected) << c.input;
}

TEST(HtmlEntities, NeverProducesNul) {
    for (const char* input : {"&#0;", "&#;", "&#x;", "&#x0;", "&#00;", "a&#0;b"}) {
        const std::string out = decodingHTML(input);
        EXPECT_EQ(out.find('\0'), std::string::npos) << input;
        EXPECT_EQ(out, input);
    }
}

}  // namespace
}  // namespace vidodidovar
