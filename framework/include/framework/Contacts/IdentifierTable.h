#pragma once
// Contacts' identifiers, each held once and named by its position: the
// table that the reverse maps of one list share, so that a colleague's
// identifier is kept once however many of his number forms and addresses
// name it, and in however many maps. Its characters sit in one block, each
// identifier's end beside them (4 bytes an identifier beside its
// characters).
//
// Made through a Builder; a built table is immutable and may be read from
// any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class IdentifierTable {
public:
    class Builder {
    public:
        // The identifier's position: the one it was given when added before.
        std::uint32_t add(std::string_view identifier);
        // The builder is left empty.
        std::shared_ptr<const IdentifierTable> build() &&;

    private:
        std::size_t slotOf(std::string_view identifier) const;
        void grow();

        std::string characters_;
        std::vector<std::uint32_t> ends_;
        // Open addressing over the identifiers while they are added: 0 is
        // free, else the position plus one. One block, no node an
        // identifier, let go with the builder.
        std::vector<std::uint32_t> slots_;
    };

    std::string_view at(std::uint32_t position) const { return slice(characters_, ends_, position); }
    std::size_t size() const { return ends_.size(); }

private:
    // The identifier at `position` of characters laid out as the table's.
    static std::string_view slice(std::string_view characters, const std::vector<std::uint32_t>& ends,
                                  std::uint32_t position) {
        const std::uint32_t begin = position == 0 ? 0 : ends[position - 1];
        return characters.substr(begin, ends[position] - begin);
    }

    std::string characters_;
    std::vector<std::uint32_t> ends_;  // where each identifier ends in characters_
};

}  // namespace framework
