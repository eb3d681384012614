#pragma once
// Finds web links in a text: addresses with a scheme ("https://host/...")
// and hosts written with a leading "www.". A linear scan over the UTF-8
// bytes (no regular expression), so any text, however long or odd, is
// read in one pass; the ranges are byte offsets into the text.
//
// Threads: pure functions, callable from any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace app {

struct LinkRange {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool operator==(const LinkRange&) const = default;
};

// Every link of `text`, in order of appearance.
std::vector<LinkRange> findLinks(std::string_view text);

// Whether a chat text holds no link, a link among other text, or nothing
// but one link (white space and line breaks around it aside).
enum class LinkContentKind { noLink, containsLink, onlyLink };
LinkContentKind linkContentKind(std::string_view text);

}  // namespace app
