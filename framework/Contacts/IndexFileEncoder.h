#pragma once
// The index file's binary property list written straight from the two
// maps, a few bytes at a time: the same bytes the property-list library
// makes from a document of them, without the document (a node and a copy
// of each text, several times the file for a company's colleagues) or the
// whole file's bytes in memory. Equal texts are stored once, as the library
// does, so the file and its object references are the same.

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framework/Contacts/IdentifierMap.h"

namespace framework {

class IndexFileEncoder {
public:
    using Sink = std::function<void(std::string_view)>;

    // `date` counts seconds from 1 January 2001, as the file stores it.
    IndexFileEncoder(std::uint64_t numberOfContacts, double date, const IdentifierMap& numbers,
                     const IdentifierMap& chats);

    // False when a text holds a NUL byte: the document cuts such a text
    // there (and may then merge two keys), which this encoder does not copy;
    // the caller writes those maps through the document instead.
    bool encodable() const { return encodable_; }

    // The whole file, piece by piece. Only when encodable().
    void encode(const Sink& sink) const;

private:
    // The object of each distinct value text, and of the key texts that
    // can come again (the top-level names, a chat address that is also a
    // number form): the keys of one map are distinct, so they need no table
    // of their own.
    struct Tables {
        std::unordered_map<std::string_view, std::uint64_t> values;
        std::unordered_map<std::string_view, std::uint64_t> repeatedKeys;
        std::unordered_set<std::string_view> keysSeenTwice;  // only while the objects are counted
    };

    std::uint64_t numberOfContacts_;
    double date_;
    const IdentifierMap& numbers_;
    const IdentifierMap& chats_;
    bool encodable_ = true;
    std::uint64_t objects_ = 0;
    Tables tables_;
};

}  // namespace framework
