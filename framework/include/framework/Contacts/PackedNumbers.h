#pragma once
// A record's numbers in one block, for lists of many records that are only
// read: each number's text, kind, fixed label and default flag, made into
// number objects again at each read. A number of a free-text label (or a
// missing number) does not pack; its record keeps the objects instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/Contacts/PhoneNumber.h"

namespace framework {

class PackedNumbers {
public:
    PackedNumbers() = default;
    PackedNumbers(const PackedNumbers& other);
    PackedNumbers& operator=(const PackedNumbers& other);
    PackedNumbers(PackedNumbers&&) noexcept = default;
    PackedNumbers& operator=(PackedNumbers&&) noexcept = default;

    // None when some number does not pack.
    static std::optional<PackedNumbers> pack(const std::vector<PhoneNumber::Ptr>& numbers);

    std::size_t size() const;
    // New objects each call, in the order packed.
    std::vector<PhoneNumber::Ptr> unpack() const;
    // A number of the fixed label with exactly this text, without making objects.
    bool contains(RawLabel label, std::string_view handle) const;

private:
    struct Entry {
        std::string_view handle;
        std::uint8_t code;
    };
    Entry at(std::size_t index) const;
    // The block's length, read from its table (not kept beside it: a large
    // list keeps one of these per record).
    std::size_t bytes() const;

    // count (4 bytes), then per number its code (1 byte) and the end of its
    // text (4 bytes), then the texts' characters.
    std::unique_ptr<char[]> block_;
};

}  // namespace framework
