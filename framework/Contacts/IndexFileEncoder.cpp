/*
 * Numbers the objects of a binary property list in one counting pass, then writes them in the same
 * order without holding the file in memory. The constructor scans both maps for NUL bytes and runs
 * a counting Walk that fills tables_ and objects_. encode() repeats the walk over the now constant
 * tables, notes each object's offset as it is placed, and ends with the offset table and the
 * trailer. The tables hold views of the maps' texts, so both maps must outlive the encoder and
 * stay unchanged, in content and in order, until encode() returns.
 */
#include "IndexFileEncoder.h"

#include "IndexFileFormat.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace framework {

namespace {

using namespace indexfile;

// The property-list writer's widths: references and offsets may take 3
// bytes, numbers written as objects never do.
unsigned neededBytes(std::uint64_t value) {
    // The limits are exclusive: 255 takes one byte, 256 two, 70000 three. From 2^32 on the answer
    // jumps to 8, so 5, 6 and 7 are never returned.
    if (value < (1ull << 8)) return 1;
    if (value < (1ull << 16)) return 2;
    if (value < (1ull << 24)) return 3;
    if (value < (1ull << 32)) return 4;
    return 8;
}

void appendBigEndian(std::string& out, std::uint64_t value, unsigned bytes) {
    // Counts down from the highest byte: 300 in two bytes gives 01, then 2C. Bits above the given
    // width are dropped, so the caller must pass a width that holds the value.
    for (unsigned at = bytes; at-- > 0;) out.push_back(static_cast<char>((value >> (8 * at)) & 0xFF));
}

void appendInt(std::string& out, std::uint64_t value) {
    unsigned size = neededBytes(value);
    // An integer object states its size as a power of two, so three bytes are widened to four. The
    // marker's low half is that exponent: 300 is written as 11 01 2C, and 70000 as 12 00 01 11 70.
    if (size == 3) size = 4;
    const std::uint8_t width = size == 8 ? 3 : size == 4 ? 2 : size == 2 ? 1 : 0;
    out.push_back(static_cast<char>(kInt | width));
    appendBigEndian(out, value, size);
}

void appendMarker(std::string& out, std::uint8_t mark, std::uint64_t count) {
    // Counts up to 14 fit in the marker's low half; 15 itself is the sign that an integer object
    // with the count follows. A text of 20 ASCII characters thus begins 5F 10 14.
    out.push_back(static_cast<char>(mark | (count < 15 ? count : 0xF)));
    if (count >= 15) appendInt(out, count);
}

// The writer's own reading of UTF-8: a sequence is taken by its lead byte
// and continuation bytes without checking further, and the text ends at the
// first byte it cannot take, as the stored files always did.
std::vector<std::uint16_t> utf16Units(std::string_view text) {
    std::vector<std::uint16_t> units;
    // No sequence gives more units than it has bytes, so this reservation is enough.
    units.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t at = 0;
    auto byte = [&](std::size_t index) -> std::uint32_t {
        // Reading past the end gives 0, which is no continuation byte, so the four bytes can be
        // fetched before the length is checked.
        return index < size ? static_cast<unsigned char>(text[index]) : 0u;
    };
    while (at < size) {
        const std::uint32_t c0 = byte(at), c1 = byte(at + 1), c2 = byte(at + 2), c3 = byte(at + 3);
        // The longest form is tried first, and a lead byte that fails its test falls through to
        // the shorter ones. F0 9F 98 80 gives w = F600 and so the surrogate pair D83D DE00.
        if (c0 >= 0xF0 && at + 3 < size && c1 >= 0x80 && c2 >= 0x80 && c3 >= 0x80) {
            const std::uint32_t w =
                ((((c0 & 7) << 18) + ((c1 & 0x3F) << 12) + ((c2 & 0x3F) << 6) + (c3 & 0x3F)) & 0x1FFFFF) - 0x010000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (w >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (w & 0x3FF)));
            at += 4;
        } else if (c0 >= 0xE0 && at + 2 < size && c1 >= 0x80 && c2 >= 0x80) {
            units.push_back(static_cast<std::uint16_t>(((c2 & 0x3F) + ((c1 & 3) << 6)) + (((c1 >> 2) & 15) << 8) +
                                                       ((c0 & 15) << 12)));
            at += 3;
        } else if (c0 >= 0xC0 && at + 1 < size && c1 >= 0x80) {
            units.push_back(static_cast<std::uint16_t>(((c1 & 0x3F) + ((c0 & 3) << 6)) + (((c0 >> 2) & 7) << 8)));
            at += 2;
        } else if (c0 < 0x80) {
            units.push_back(static_cast<std::uint16_t>(c0));
            at += 1;
        } else {
            // A stray continuation byte, or a lead byte without one after it, ends the text here;
            // the units gathered so far are kept.
            break;
        }
    }
    return units;
}

void appendText(std::string& out, std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        appendMarker(out, kAscii, text.size());
        out.append(text);
        return;
    }
    const auto units = utf16Units(text);
    // The count is of 16-bit units, not of bytes or characters: one character outside the basic
    // plane counts as 2 and takes four bytes.
    appendMarker(out, kUtf16, units.size());
    for (const std::uint16_t unit : units) appendBigEndian(out, unit, 2);
}

struct Ref {
    std::uint64_t index;
    bool fresh;  // its first place, where the object itself is written
};

enum class Object { root, key, count, date, dict, value };

// The objects in the writer's order: a container, then each of its children
// in turn (a dictionary's key, then its value), an equal text only where it
// first comes. Counting (non-const tables) records the places of the texts
// that come again; a later walk only reads them, so it finds the same
// references.
template <class Tables>
class Walk {
public:
    static constexpr bool kCounting = !std::is_const_v<Tables>;

    // `next` is the index the next new object will get. A walk may start in the middle, at the
    // first child of a container, as long as it then visits the same objects in the same order as
    // the full walk.
    Walk(Tables& tables, std::uint64_t next) : tables_(tables), next_(next) {}

    std::uint64_t next() const { return next_; }

    Ref key(std::string_view text) {
        if constexpr (kCounting) {
            // try_emplace keeps the first place when the text comes again. A key that is not in
            // the table occurs once in the file, so it simply takes the next index.
            if (tables_.keysSeenTwice.count(text) != 0) tables_.repeatedKeys.try_emplace(text, next_);
        }
        const auto found = tables_.repeatedKeys.find(text);
        return take(found != tables_.repeatedKeys.end() ? found->second : next_);
    }

    Ref value(std::string_view text) {
        if constexpr (kCounting) {
            return take(tables_.values.try_emplace(text, next_).first->second);
        } else {
            // No check for a missing entry: the counting walk entered every value of both maps,
            // which is why the maps must not change afterwards.
            return take(tables_.values.find(text)->second);
        }
    }

    // For the objects that are never shared: the root, the count, the date and the two
    // dictionaries.
    Ref single() { return take(next_); }

    // visit(Object, Ref, text, map) for each object at its first place.
    template <class Visit>
    void all(const IdentifierMap& numbers, const IdentifierMap& chats, Visit&& visit) {
        // With both maps empty the root is 0, the names are 1, 3, 5 and 7, their values 2, 4, 6
        // and 8, and the walk ends at 9 objects.
        visit(Object::root, single(), std::string_view(), nullptr);
        const IdentifierMap* maps[] = {&numbers, &chats};
        for (std::size_t name = 0; name < kNames.size(); ++name) {
            if (const Ref ref = key(kNames[name]); ref.fresh) visit(Object::key, ref, kNames[name], nullptr);
            if (name == 0) {
                visit(Object::count, single(), std::string_view(), nullptr);
            } else if (name == 1) {
                visit(Object::date, single(), std::string_view(), nullptr);
            } else {
                const IdentifierMap& map = *maps[name - 2];
                visit(Object::dict, single(), std::string_view(), &map);
                entries(map, [&](Ref keyRef, std::string_view k, Ref valueRef, std::string_view v) {
                    if (keyRef.fresh) visit(Object::key, keyRef, k, nullptr);
                    if (valueRef.fresh) visit(Object::value, valueRef, v, nullptr);
                });
            }
        }
    }

    template <class Each>
    void entries(const IdentifierMap& map, Each&& each) {
        map.forEach([&](std::string_view k, std::string_view v) {
            // Key and value are taken in two statements because each may advance next_; as
            // arguments of one call their order would be unspecified and the numbering with it.
            const Ref keyRef = key(k);
            const Ref valueRef = value(v);
            each(keyRef, k, valueRef, v);
        });
    }

private:
    Ref take(std::uint64_t index) {
        // An index equal to next_ is being used for the first time. A repeated text has a smaller
        // index, so it is referred to again without using up a number.
        const bool fresh = index == next_;
        if (fresh) ++next_;
        return {index, fresh};
    }

    Tables& tables_;
    std::uint64_t next_;
};

}  // namespace

IndexFileEncoder::IndexFileEncoder(std::uint64_t numberOfContacts, double date, const IdentifierMap& numbers,
                                   const IdentifierMap& chats)
    : numberOfContacts_(numberOfContacts), date_(date), numbers_(numbers), chats_(chats) {
    auto clean = [&](const IdentifierMap& map) {
        map.forEach([&](std::string_view k, std::string_view v) {
            if (k.find('\0') != std::string_view::npos || v.find('\0') != std::string_view::npos) encodable_ = false;
        });
    };
    clean(numbers_);
    clean(chats_);
    // The tables stay empty and objects_ stays 0, so encode() has nothing to work from.
    if (!encodable_) return;
    // A map key may equal one of the top-level names, and then both must share one object.
    tables_.keysSeenTwice.insert(kNames.begin(), kNames.end());
    chats_.forEach([&](std::string_view k, std::string_view) {
        if (numbers_.count(k) != 0) tables_.keysSeenTwice.insert(k);
    });
    Walk<Tables> counting(tables_, 0);
    counting.all(numbers_, chats_, [](Object, Ref, std::string_view, const IdentifierMap*) {});
    objects_ = counting.next();
    // Swapping with an empty set releases its memory, and the later walks do not read it.
    decltype(tables_.keysSeenTwice)().swap(tables_.keysSeenTwice);
}

void IndexFileEncoder::encode(const Sink& sink) const {
    // Taken from the number of objects, not from the highest index, so 256 objects already use
    // two-byte references.
    const unsigned refSize = neededBytes(objects_);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_);
    std::uint64_t written = 0;
    std::string piece(kMagic);
    // Pieces go out at about this size: a sink call per object would cost
    // more than the object.
    constexpr std::size_t kPiece = 16 * 1024;
    auto send = [&] {
        // The count must grow before the piece is cleared, since later offsets build on it. The
        // sink's view is valid only during the call, as the buffer is used again.
        written += piece.size();
        sink(piece);
        piece.clear();
    };
    auto place = [&] {
        // Must run before the object's first byte is appended. Objects are visited in index order,
        // so offsets[i] belongs to object i; the root's offset is 8, just behind the magic.
        offsets.push_back(written + piece.size());
        if (piece.size() >= kPiece) send();
    };
    auto reference = [&](std::uint64_t index) {
        appendBigEndian(piece, index, refSize);
        if (piece.size() >= kPiece) send();
    };

    Walk<const Tables> objects(tables_, 0);
    objects.all(numbers_, chats_, [&](Object object, Ref ref, std::string_view text, const IdentifierMap* map) {
        place();
        switch (object) {
        case Object::root:
            appendMarker(piece, kDict, kNames.size());
            // The four keys, then their values: each name is followed by its
            // value, a dictionary followed by all its entries.
            {
                // The names' indexes depend on how many objects the maps before them take, so the
                // entries are walked just to move the counter on. With one new pair in the first
                // map its dictionary is 6, the pair 7 and 8, and the last name 9.
                Walk<const Tables> names(tables_, 1);
                std::array<std::uint64_t, 4> values{};
                for (std::size_t name = 0; name < kNames.size(); ++name) {
                    reference(names.key(kNames[name]).index);
                    values[name] = names.single().index;
                    if (name >= 2) names.entries(name == 2 ? numbers_ : chats_, [](Ref, auto, Ref, auto) {});
                }
                for (const std::uint64_t value : values) reference(value);
            }
            break;
        case Object::key:
        case Object::value:
            appendText(piece, text);
            break;
        case Object::count:
            appendInt(piece, numberOfContacts_);
            break;
        case Object::date: {
            std::uint64_t bits = 0;
            static_assert(sizeof bits == sizeof date_);
            // The double's bits are copied unchanged, then written with the highest byte first
            // whatever the machine's own byte order.
            std::memcpy(&bits, &date_, sizeof bits);
            piece.push_back(static_cast<char>(kDate));
            appendBigEndian(piece, bits, 8);
            break;
        }
        case Object::dict: {
            appendMarker(piece, kDict, map->size());
            // A dictionary lists all its key references before its value references, while the
            // objects alternate. Hence two walks from the same start, each taking both texts of a
            // pair so that the numbering stays in step.
            Walk<const Tables> keys(tables_, ref.index + 1);
            keys.entries(*map, [&](Ref keyRef, auto, Ref, auto) { reference(keyRef.index); });
            Walk<const Tables> values(tables_, ref.index + 1);
            values.entries(*map, [&](Ref, auto, Ref valueRef, auto) { reference(valueRef.index); });
            break;
        }
        }
    });

    const std::uint64_t table = written + piece.size();
    // The table lies behind every object, so a width that holds its own position holds each offset
    // too.
    const unsigned offsetSize = neededBytes(table);
    for (const std::uint64_t offset : offsets) {
        appendBigEndian(piece, offset, offsetSize);
        if (piece.size() >= kPiece) send();
    }
    // The trailer is 32 bytes: 6 zeros, the two widths, then three 8-byte numbers for the object
    // count, the root's index and the table's position.
    piece.append(6, '\0');
    piece.push_back(static_cast<char>(offsetSize));
    piece.push_back(static_cast<char>(refSize));
    appendBigEndian(piece, objects_, 8);
    appendBigEndian(piece, 0, 8);  // the root is the first object
    appendBigEndian(piece, table, 8);
    send();
}

}  // namespace framework
