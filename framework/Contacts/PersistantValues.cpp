/*
 * Turns an index of contacts (a count, a creation date and two identifier maps) into file bytes
 * and back. Reading checks the file's size, loads it and passes the bytes to decode, which tries
 * the plain decoder first and falls back to the property-list library. Writing goes the other way:
 * IndexFileEncoder streams the pieces when it can take the values, otherwise encode builds the
 * whole property list in memory. Dates cross between the clock and the 2001 reference through
 * storedDate and dateOf. Failures come back as platform::Error values.
 */
#include "framework/Contacts/PersistantValues.h"

#include <plist/plist.h>

#include "IndexFileDecoder.h"
#include "IndexFileEncoder.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include "platform/LateLibrary.h"

namespace framework {

namespace {

using Seconds = std::chrono::seconds;
using Micros = std::chrono::microseconds;

// Property-list dates count from 1 January 2001 00:00 UTC.
constexpr Seconds kReferenceDate{978307200};
constexpr Seconds kOneDay{86400};

// Lets a Node own the root of a property-list tree; freeing the root frees its children too. Nodes
// got with plist_dict_get_item are borrowed from their dictionary and must stay plain plist_t, or
// they would be freed twice.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

platform::Error decodeError(std::string what) { return platform::Error{EINVAL, "index file: " + std::move(what)}; }

// The property-list library is opened with the first file encoded or
// decoded, not by the loader at the program's start.
std::optional<platform::Error> openPropertyLists() {
    if (platform::openLibraryLate(CALVORIA_PLIST_LIBRARY) != nullptr) return std::nullopt;
    return platform::Error{ELIBACC, "index file: the property-list library could not be opened"};
}

// The map under `key` into the builder's map `into`.
std::optional<platform::Error> stringMap(plist_t dict, const char* key, IdentifierMap::Builder& map, std::size_t into) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr) return decodeError(std::string("missing key ") + key);
    if (plist_get_node_type(node) != PLIST_DICT) return decodeError(std::string("wrong type of ") + key);
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        char* name = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &name, &value);
        // A null name is how the library reports the end of the dictionary.
        if (name == nullptr) break;
        // The library hands over an allocated copy of the name. It is copied and freed at once, so
        // that the early return below has only the iterator left to free.
        std::string nameText(name);
        std::free(name);
        if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
            std::free(iter);
            return decodeError(std::string("a value of ") + key + " is not a string");
        }
        char* text = nullptr;
        plist_get_string_val(value, &text);
        // A null text is stored as an empty string, so the key is kept.
        map.assign(into, nameText, text != nullptr ? std::string_view(text) : std::string_view());
        std::free(text);
    }
    std::free(iter);
    return std::nullopt;
}

// Builds a new dictionary that the caller owns. Each string node belongs to the dictionary once it
// is set, so only the dictionary needs a Node. The views are copied into strings because the C
// functions need text that ends in a zero.
Node dictOf(const IdentifierMap& map) {
    Node dict(plist_new_dict());
    map.forEach([&](std::string_view key, std::string_view value) {
        plist_dict_set_item(dict.get(), std::string(key).c_str(), plist_new_string(std::string(value).c_str()));
    });
    return dict;
}

// A moment split so that micros lies in 0 to 999999 even before 2001. A quarter second before the
// reference date is seconds -1 and micros 750000, and value() gives -1 + 0.75 = -0.25.
struct StoredDate {
    std::int32_t seconds;
    std::int32_t micros;
    // As the property list holds it: seconds from the reference date.
    double value() const { return double(seconds) + double(micros) / 1000000; }
};

platform::Result<StoredDate> storedDate(PersistantValues::Clock::time_point date) {
    const auto sinceReference = std::chrono::floor<Micros>(date.time_since_epoch()) - kReferenceDate;
    // Rounds down, not towards zero, which keeps the remainder below from being negative. Unix
    // time 978307201.5 gives 1.5 s from the reference date: seconds 1, micros 500000.
    const auto seconds = std::chrono::floor<Seconds>(sinceReference);
    // distantPast stands for "no date" and is refused by name. Other dates must fit signed 32-bit
    // seconds, roughly 68 years either side of 2001, or the casts below would change them.
    if (date == PersistantValues::distantPast() || seconds.count() < std::numeric_limits<std::int32_t>::min() ||
        seconds.count() > std::numeric_limits<std::int32_t>::max()) {
        return platform::Error{EINVAL, "creation date out of the property-list range"};
    }
    return StoredDate{static_cast<std::int32_t>(seconds.count()),
                      static_cast<std::int32_t>((sinceReference - seconds).count())};
}

// Inverse of storedDate, down to the microsecond. The sum is formed in 64-bit chrono units before
// it is cast to the clock's own tick, so adding the two 32-bit parts cannot overflow.
PersistantValues::Clock::time_point dateOf(std::int32_t seconds, std::int32_t micros) {
    return PersistantValues::Clock::time_point(
        std::chrono::duration_cast<PersistantValues::Clock::duration>(kReferenceDate + Seconds(seconds) + Micros(micros)));
}

}  // namespace

// An index is fresh if it was built for exactly this number of contacts and is less than a day
// old: at 86399 s it still is, at 86400 s it is not. An index without a date is never fresh.
bool PersistantValues::isFresh(std::int64_t count, Clock::time_point now) const {
    if (numberOfContacts != count || creationDate == distantPast()) return false;
    // A creation date ahead of now, as after the clock was set back, counts as fresh.
    if (creationDate > now) return true;
    return now - creationDate < kOneDay;
}

platform::Result<std::string> PersistantValues::encode() const {
    if (auto unopened = openPropertyLists()) return *unopened;
    const auto date = storedDate(creationDate);
    if (!date) return date.error();
    Node root(plist_new_dict());
    plist_dict_set_item(root.get(), "numberOfContacts", plist_new_uint(static_cast<std::uint64_t>(numberOfContacts)));
    plist_dict_set_item(root.get(), "creationDate", plist_new_date(date->seconds, date->micros));
    // release() gives the dictionary to root, which frees it from then on. With get() instead,
    // both the Node and root would free it.
    plist_dict_set_item(root.get(), "numberCache", dictOf(numberCache).release());
    plist_dict_set_item(root.get(), "imCache", dictOf(imCache).release());
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // The library reports failure by leaving the pointer null, so it has to start as null.
    if (bytes == nullptr) return platform::Error{EINVAL, "property list not encodable"};
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

// Nothing is returned half filled: the first missing key or wrong type ends the decoding with an
// error.
platform::Result<PersistantValues> PersistantValues::decode(std::string_view bytes) {
    if (bytes.size() > kMaxFileBytes) return decodeError("too large");
    // Tried before openPropertyLists, so a file the plain decoder accepts does not need the
    // library here. If it returns nothing, the same bytes go on to the library.
    if (auto plain = decodePlainIndexFile(bytes)) {
        PersistantValues values;
        values.numberOfContacts = static_cast<std::int64_t>(plain->numberOfContacts);
        values.creationDate = dateOf(plain->seconds, plain->micros);
        values.numberCache = std::move(plain->numbers);
        values.imCache = std::move(plain->chats);
        return values;
    }
    if (auto unopened = openPropertyLists()) return *unopened;
    plist_t raw = nullptr;
    // Binary property lists start with "bplist"; everything else is parsed as XML. Input shorter
    // than six bytes is no problem for substr and takes the XML way.
    if (bytes.substr(0, 6) == "bplist") {
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    } else {
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    }
    // Takes ownership before the first check, so each return below frees the tree. A failed parse
    // leaves raw null, which the next line catches.
    Node root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return decodeError("not a property-list dictionary");

    PersistantValues values;
    plist_t count = plist_dict_get_item(root.get(), "numberOfContacts");
    if (count == nullptr || plist_get_node_type(count) != PLIST_UINT) return decodeError("numberOfContacts");
    std::uint64_t countValue = 0;
    plist_get_uint_val(count, &countValue);
    values.numberOfContacts = static_cast<std::int64_t>(countValue);

    plist_t date = plist_dict_get_item(root.get(), "creationDate");
    if (date == nullptr || plist_get_node_type(date) != PLIST_DATE) return decodeError("creationDate");
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
    plist_get_date_val(date, &seconds, &micros);
    values.creationDate = dateOf(seconds, micros);

    // One table of identifiers for both maps, as the index builds them.
    IdentifierMap::Builder maps(2);
    // The numbers 0 and 1 are the places of the maps in the builder and must match built[0] and
    // built[1] below.
    if (auto failed = stringMap(root.get(), "numberCache", maps, 0)) return *failed;
    if (auto failed = stringMap(root.get(), "imCache", maps, 1)) return *failed;
    auto built = std::move(maps).buildAll();
    values.numberCache = std::move(built[0]);
    values.imCache = std::move(built[1]);
    return values;
}

platform::Result<PersistantValues> PersistantValues::read(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return platform::Error{ec.value(), ec.message()};
    // Refuses a large file before loading it. decode checks the size again, on the bytes really
    // read, in case the file grew in between.
    if (size > kMaxFileBytes) return decodeError("too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) return platform::Error{errno, std::strerror(errno)};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode(bytes);
}

platform::Result<void> PersistantValues::write(const std::filesystem::path& file) const {
    // The date is checked before the writer is made, so a date that cannot be stored ends the call
    // before any output begins.
    const auto date = storedDate(creationDate);
    if (!date) return date.error();
    // The contacts' numbers and addresses are the user's: owner only, and a
    // crash leaves the old file or the new one whole.
    platform::AtomicFileWriter writer(file);
    const IndexFileEncoder encoder(static_cast<std::uint64_t>(numberOfContacts), date->value(), numberCache, imCache);
    // The encoder hands its output over in pieces, so the whole file need not be held in memory.
    // Values it cannot take go through encode, which needs the property-list library and may fail;
    // that return leaves the writer uncommitted.
    if (encoder.encodable()) {
        encoder.encode([&](std::string_view piece) { writer.append(piece); });
    } else {
        auto bytes = encode();
        if (!bytes) return bytes.error();
        writer.append(*bytes);
    }
    // This is the one place where a failure to write is seen here; 0 means success, other codes
    // are read as errno values.
    if (const int code = writer.commit(); code != 0) {
        return platform::Error{code, std::string("cannot write: ") + std::strerror(code)};
    }
    return {};
}

}  // namespace framework
