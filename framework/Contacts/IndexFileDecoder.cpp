/*
 * Decodes the contact index from its bytes, accepting only a plain subset of the format and
 * returning nothing for the rest. Reader::open must succeed first, since it sets the table
 * position and widths that the other reads rely on. From the root dictionary the path goes by
 * object index: a reference leads to an offset, the offset to a head, and the head to a text,
 * number, date or further dictionary. Both identifier maps are gathered in one builder, which
 * copies the texts.
 */
#include "IndexFileDecoder.h"

#include "IndexFileFormat.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace framework {

namespace {

using namespace indexfile;

bool plainWidth(std::uint64_t bytes) { return bytes == 1 || bytes == 2 || bytes == 3 || bytes == 4 || bytes == 8; }

// Every read is checked against the objects' end (where the offset table
// starts), as the library checks it; anything out of place is "not plain".
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool open() {
        // The size test comes first so that the trailer position below cannot wrap.
        if (bytes_.size() < kMagic.size() + kTrailerBytes || bytes_.substr(0, kMagic.size()) != kMagic) return false;
        const std::size_t trailer = bytes_.size() - kTrailerBytes;
        offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        refSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        objects_ = number(trailer + 8, 8);
        root_ = number(trailer + 16, 8);
        table_ = number(trailer + 24, 8);
        // Widths of at most 8 bytes fit the 64-bit result of number, and a width above zero keeps
        // the divisions valid.
        if (!plainWidth(offsetSize_) || !plainWidth(refSize_) || objects_ == 0 || root_ >= objects_) return false;
        if (table_ < kMagic.size() || table_ > trailer) return false;
        // Dividing avoids the overflow that objects_ times offsetSize_ could cause. With 10 table
        // bytes and width 2, at most 5 objects pass. An index below objects_ then has its offset
        // inside the table.
        return objects_ <= (trailer - table_) / offsetSize_;
    }

    std::uint64_t root() const { return root_; }

    struct Head {
        std::uint8_t marker;
        std::uint64_t count;  // the low nibble, or the length after it
        std::uint64_t data;   // where the object's own bytes start
    };

    // The index must be below objects_; open checks this for the root and reference for the
    // others.
    std::optional<Head> head(std::uint64_t index) const {
        const std::uint64_t at = number(table_ + index * offsetSize_, offsetSize_);
        if (at < kMagic.size() || at >= table_) return std::nullopt;
        Head head{static_cast<std::uint8_t>(bytes_[at]), 0, at + 1};
        head.count = head.marker & 0x0F;
        const std::uint8_t type = head.marker & 0xF0;
        // A nibble of 15 means that the count follows as an integer object. If that integer's own
        // nibble is 1, its width is 2: the bytes 01 2C give count 300, and data moves on by 3.
        if (head.count == 0x0F && (type == kAscii || type == kDict)) {
            if (head.data >= table_) return std::nullopt;
            const auto lengthMarker = static_cast<std::uint8_t>(bytes_[head.data]);
            if ((lengthMarker & 0xF0) != kInt || (lengthMarker & 0x0F) > 3) return std::nullopt;
            const unsigned width = 1u << (lengthMarker & 0x0F);
            if (head.data + 1 + width > table_) return std::nullopt;
            head.count = number(head.data + 1, width);
            head.data += 1 + width;
        }
        return head;
    }

    // A text of 7-bit characters without a NUL byte: the library reads such
    // a text byte for byte.
    std::optional<std::string_view> text(std::uint64_t index) const {
        const auto found = head(index);
        // Comparing the count with the space left cannot overflow, however large the count,
        // because head keeps data at or below table_.
        if (!found || (found->marker & 0xF0) != kAscii || found->count > table_ - found->data) return std::nullopt;
        const std::string_view text = bytes_.substr(found->data, found->count);
        for (const char c : text) {
            if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        }
        return text;
    }

    // A dictionary's references: `count` keys, then as many values.
    std::optional<Head> dict(std::uint64_t index) const {
        const auto found = head(index);
        if (!found || (found->marker & 0xF0) != kDict) return std::nullopt;
        // Each entry takes two references: with 12 bytes left and one-byte references, a count up
        // to 6 passes. The reference method relies on this, as it does not check its slot.
        if (found->count > (table_ - found->data) / (2 * refSize_)) return std::nullopt;
        return found;
    }

    std::optional<std::uint64_t> reference(const Head& dict, std::uint64_t slot) const {
        const std::uint64_t index = number(dict.data + slot * refSize_, refSize_);
        if (index >= objects_) return std::nullopt;
        return index;
    }

    std::optional<std::uint64_t> unsignedNumber(std::uint64_t index) const {
        const auto found = head(index);
        // The low nibble is an exponent: 0 to 3 stand for 1, 2, 4 or 8 bytes.
        if (!found || (found->marker & 0xF0) != kInt || found->count > 3) return std::nullopt;
        const unsigned width = 1u << found->count;
        if (found->data + width > table_) return std::nullopt;
        return number(found->data, width);
    }

    std::optional<double> date(std::uint64_t index) const {
        const auto found = head(index);
        if (!found || found->marker != kDate || found->data + 8 > table_) return std::nullopt;
        const std::uint64_t bits = number(found->data, 8);
        double value = 0;
        static_assert(sizeof value == sizeof bits);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    // Reads the most significant byte first and has no bounds check of its own; callers ensure
    // that the whole width lies inside bytes_.
    std::uint64_t number(std::uint64_t at, unsigned width) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

    // Not owned: the bytes must outlive the reader and the views that text returns.
    std::string_view bytes_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objects_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t table_ = 0;
};

// The map at `index` into the builder's map `into`; false when it is not plain.
bool map(const Reader& reader, std::uint64_t index, IdentifierMap::Builder& builder, std::size_t into) {
    const auto dict = reader.dict(index);
    if (!dict) return false;
    for (std::uint64_t entry = 0; entry < dict->count; ++entry) {
        const auto keyAt = reader.reference(*dict, entry);
        // Values follow after all the keys: with count 3, entry 0 has its key in slot 0 and its
        // value in slot 3.
        const auto valueAt = reader.reference(*dict, dict->count + entry);
        if (!keyAt || !valueAt) return false;
        const auto key = reader.text(*keyAt);
        const auto value = reader.text(*valueAt);
        if (!key || !value) return false;
        // Entries added before a later failure stay in the builder, which decodePlainIndexFile
        // then discards.
        builder.assign(into, *key, *value);
    }
    return true;
}

}  // namespace

std::optional<IndexFileContent> decodePlainIndexFile(std::string_view bytes) {
    Reader reader(bytes);
    if (!reader.open()) return std::nullopt;
    const auto root = reader.dict(reader.root());
    if (!root || root->count != kNames.size()) return std::nullopt;
    std::array<std::optional<std::uint64_t>, 4> values;
    for (std::uint64_t entry = 0; entry < root->count; ++entry) {
        const auto keyAt = reader.reference(*root, entry);
        const auto valueAt = reader.reference(*root, root->count + entry);
        if (!keyAt || !valueAt) return std::nullopt;
        const auto key = reader.text(*keyAt);
        if (!key) return std::nullopt;
        std::size_t name = 0;
        while (name < kNames.size() && kNames[name] != *key) ++name;
        // An unknown or repeated name ends the decoding. As the entry count equals the number of
        // names, each name has been found once when the loop ends, so the values below can be
        // dereferenced.
        if (name == kNames.size() || values[name]) return std::nullopt;
        values[name] = *valueAt;
    }

    IndexFileContent content;
    const auto count = reader.unsignedNumber(*values[0]);
    const auto date = reader.date(*values[1]);
    // The library's own conversion of the date, taken only where it is
    // defined.
    constexpr double kLimit = 2147483647.0;
    // The range is tested before the casts because converting a double that does not fit the
    // integer type is undefined.
    if (!count || !date || !std::isfinite(*date) || *date <= -kLimit || *date >= kLimit) return std::nullopt;
    content.numberOfContacts = *count;
    content.seconds = static_cast<std::int32_t>(*date);
    // The casts cut toward zero and fabs drops the sign: 12.5 gives 12 seconds and 500000 micros,
    // -1.25 gives -1 and 250000.
    content.micros = static_cast<std::int32_t>(std::fabs((*date - static_cast<std::int64_t>(*date)) * 1000000));
    // The file keeps each map in key order, a contact's forms apart: the
    // two maps' identifiers are gathered into one table, each once.
    IdentifierMap::Builder maps(2);
    if (!map(reader, *values[2], maps, 0) || !map(reader, *values[3], maps, 1)) return std::nullopt;
    auto built = std::move(maps).buildAll();
    content.numbers = std::move(built[0]);
    content.chats = std::move(built[1]);
    return content;
}

}  // namespace framework
