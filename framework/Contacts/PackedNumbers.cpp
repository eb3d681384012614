/*
 * Packs a list of phone numbers into one heap block and reads it back. The block holds a 4-byte
 * count, then 5 bytes per number (a code byte and the end offset of its handle), then all handles
 * joined without separators. pack() refuses a list it cannot represent in full, and the caller
 * must then keep the objects. Everything else goes through size() and at(), which decode the block
 * in place.
 */
#include "framework/Contacts/PackedNumbers.h"

#include <cstring>

namespace framework {

namespace {

// A code: the fixed label's index (kRawLabelCount for "unknown" without
// text), the kind in bit 5, the default flag in bit 6.
constexpr std::uint8_t kUnknownLabel = kRawLabelCount;
constexpr std::uint8_t kChatKind = 1u << 5;
constexpr std::uint8_t kDefault = 1u << 6;
// The five bits below the kind bit, 0 to 31, hold the label.
constexpr std::uint8_t kLabelMask = kChatKind - 1;
static_assert(kRawLabelCount < kChatKind, "the labels fit below the kind bit");

constexpr std::size_t kHeader = 4;
constexpr std::size_t kPerNumber = 5;

// Copies bytes because the offsets sit at unaligned positions such as 5 and 10. The value is in
// the machine's own byte order.
std::uint32_t readU32(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void writeU32(char* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// Label index 2 on a default chat address gives 2 + 32 + 64 = 98.
std::optional<std::uint8_t> codeOf(const PhoneNumber& number) {
    std::uint8_t code = 0;
    if (const auto simple = number.label.simpleLabel()) {
        code = static_cast<std::uint8_t>(*simple);
    } else if (!number.label.unknownText()) {
        code = kUnknownLabel;
    } else {
        return std::nullopt;  // a free text is kept as an object
    }
    // Any other type leaves the bit clear and comes back from unpack() as phoneNumber.
    if (number.type == ContactHandleType::imAdress) code |= kChatKind;
    if (number.isDefault) code |= kDefault;
    return code;
}

}  // namespace

PackedNumbers::PackedNumbers(const PackedNumbers& other) {
    if (other.block_) {
        const std::size_t bytes = other.bytes();
        block_ = std::make_unique_for_overwrite<char[]>(bytes);
        std::memcpy(block_.get(), other.block_.get(), bytes);
    }
}

PackedNumbers& PackedNumbers::operator=(const PackedNumbers& other) {
    // The temporary selects the move assignment. The copy is complete before the old block goes,
    // so a failed allocation leaves this object as it was.
    if (this != &other) *this = PackedNumbers(other);
    return *this;
}

// An empty list succeeds without a block. A null entry or a label with free text gives nullopt for
// the whole list.
std::optional<PackedNumbers> PackedNumbers::pack(const std::vector<PhoneNumber::Ptr>& numbers) {
    PackedNumbers packed;
    if (numbers.empty()) return packed;
    std::size_t characters = 0;
    std::vector<std::uint8_t> codes;
    codes.reserve(numbers.size());
    for (const auto& number : numbers) {
        if (!number) return std::nullopt;
        const auto code = codeOf(*number);
        if (!code) return std::nullopt;
        codes.push_back(*code);
        characters += number->handle.size();
    }
    // The count and the end offsets are stored in 32 bits.
    if (numbers.size() > UINT32_MAX || characters > UINT32_MAX) return std::nullopt;
    // For "110" and "0301" the table ends at 4 + 5 * 2 = 14, the stored ends are 3 and 7, and the
    // block takes 21 bytes.
    const std::size_t table = kHeader + kPerNumber * numbers.size();
    packed.block_ = std::make_unique_for_overwrite<char[]>(table + characters);
    char* block = packed.block_.get();
    writeU32(block, static_cast<std::uint32_t>(numbers.size()));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& handle = numbers[i]->handle;
        std::memcpy(block + table + offset, handle.data(), handle.size());
        offset += handle.size();
        block[kHeader + kPerNumber * i] = static_cast<char>(codes[i]);
        writeU32(block + kHeader + kPerNumber * i + 1, static_cast<std::uint32_t>(offset));
    }
    return packed;
}

std::size_t PackedNumbers::size() const { return block_ ? readU32(block_.get()) : 0; }

std::size_t PackedNumbers::bytes() const {
    const std::size_t count = size();
    if (count == 0) return block_ ? kHeader : 0;
    // The last number's end offset is also the total length of the handles.
    return kHeader + kPerNumber * count + readU32(block_.get() + kHeader + kPerNumber * (count - 1) + 1);
}

// The index must be below size(); it is not checked here. The returned handle is a view into the
// block and lasts only as long as the block does.
PackedNumbers::Entry PackedNumbers::at(std::size_t index) const {
    const char* block = block_.get();
    const std::size_t table = kHeader + kPerNumber * size();
    const char* slot = block + kHeader + kPerNumber * index;
    // A handle begins where the one before it ends, so this reads the previous slot's offset.
    const std::size_t begin = index == 0 ? 0 : readU32(slot - kPerNumber + 1);
    const std::size_t end = readU32(slot + 1);
    return {std::string_view(block + table + begin, end - begin), static_cast<std::uint8_t>(*slot)};
}

// Each call makes new objects, so changing one does not change the block.
std::vector<PhoneNumber::Ptr> PackedNumbers::unpack() const {
    std::vector<PhoneNumber::Ptr> numbers;
    const std::size_t count = size();
    numbers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = at(i);
        const std::uint8_t label = entry.code & kLabelMask;
        auto number = PhoneNumber::make(std::string(entry.handle),
                                        (entry.code & kChatKind) ? ContactHandleType::imAdress : ContactHandleType::phoneNumber,
                                        label == kUnknownLabel ? VelistoHandleLabel::unknown()
                                                               : VelistoHandleLabel::simple(static_cast<RawLabel>(label)));
        number->isDefault = (entry.code & kDefault) != 0;
        numbers.push_back(std::move(number));
    }
    return numbers;
}

// Compares in place without building objects; the kind and default bits are masked out and do not
// affect the match.
bool PackedNumbers::contains(RawLabel label, std::string_view handle) const {
    const std::size_t count = size();
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = at(i);
        if ((entry.code & kLabelMask) == static_cast<std::uint8_t>(label) && entry.handle == handle) return true;
    }
    return false;
}

}  // namespace framework
