#pragma once
// The chat-name files' two tables merged from the contact sources: each
// chat address with its contact's name, and each compare form of that
// contact's numbers with the address. Entries are added in the order the
// sources rank, the lowest first; where a key comes more than once, the one
// added last wins, as an assignment into a map would.
//
// A sorted map of a company's every number form held about 150 bytes a
// form (a node, a string object and a pointer each); here a form is 16
// bytes (and its characters, unless a map that outlives the merge holds
// them), in an arena mapped outside the heap and given back whole with the
// merge, and the tables are sorted once when written.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>

#include "HelperCacheFile.h"
#include "framework/Contacts/IdentifierMap.h"
#include "platform/MappedArena.h"

namespace framework::contacts {

class ChatNameMerge {
public:
    // Room for about this many addresses and forms is taken at once (an
    // estimate only: pages of room never used are never touched, so the
    // forms get twice theirs, and a table that outgrows its room leaves the
    // old room resident beside the new until the merge ends).
    explicit ChatNameMerge(std::size_t expectedNames = 0, std::size_t expectedForms = 0);
    ChatNameMerge(const ChatNameMerge&) = delete;
    ChatNameMerge& operator=(const ChatNameMerge&) = delete;

    // The address's text must outlive the merge (it is kept as a view); the
    // name is copied. A form that is a key of `held` is kept as a view into
    // the map, which must then outlive the merge; any other is copied.
    void add(std::string_view address, std::string_view name, const std::set<std::string>& forms,
             const IdentifierMap* held = nullptr);

    // Each table in increasing byte order of its key, once a key. The texts
    // are valid during the call only. Each sorts its table in place, so
    // the merge is written once: the forms first, then the names.
    void forEachForm(const HelperCacheEntry& each);
    void forEachName(const HelperCacheEntry& each);

private:
    // Pointers and sizes apart: 32 bytes where two views took 40.
    struct Name {
        const char* addressText;
        const char* nameText;
        std::uint32_t addressSize, nameSize;
        std::uint32_t order;
        std::string_view address() const { return {addressText, addressSize}; }
        std::string_view name() const { return {nameText, nameSize}; }
    };
    // A form refers to its address by the position of the name added with
    // it: positions rise in the order added, so the highest one of a form
    // is the one added last.
    struct Form {
        const char* text;
        std::uint32_t size;
        std::uint32_t name;
        std::string_view view() const { return {text, size}; }
    };

    std::string_view keep(std::string_view text);

    platform::MappedArena arena_;
    std::pmr::vector<Name> names_{arena_.resource()};
    std::pmr::vector<Form> forms_{arena_.resource()};
};

}  // namespace framework::contacts
