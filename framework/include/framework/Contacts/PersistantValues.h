#pragma once
// The persisted part of a source index list: the two reverse maps (number
// form to identifier, chat address to identifier), the number of elements
// they were built from and when. Stored as a property list with the keys
// "numberOfContacts", "creationDate", "numberCache" and "imCache"; written in
// the binary form, read in the binary or the XML form.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/Contacts/IdentifierMap.h"
#include "platform/Result.h"

namespace framework {

struct PersistantValues {
    using Clock = std::chrono::system_clock;

    // Earlier than any real date: maps that were never built are stale.
    static constexpr Clock::time_point distantPast() { return Clock::time_point::min(); }
    // Index files are read up to this size; larger ones are refused whole.
    static constexpr std::uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;

    std::int64_t numberOfContacts = 0;
    Clock::time_point creationDate = distantPast();
    IdentifierMap numberCache;
    IdentifierMap imCache;

    // Same element count and younger than a day (a date in the future counts
    // as young).
    bool isFresh(std::int64_t count, Clock::time_point now) const;

    // Binary property list. Fails for a date a property list cannot hold.
    platform::Result<std::string> encode() const;
    // Binary or XML property list; all four keys with their types required,
    // other keys ignored.
    static platform::Result<PersistantValues> decode(std::string_view bytes);

    // Whole-file forms of the above (bounded read). The file the index
    // writes goes to and from the maps an entry at a time, without a
    // document of it; the write replaces the file whole (owner only).
    static platform::Result<PersistantValues> read(const std::filesystem::path& file);
    platform::Result<void> write(const std::filesystem::path& file) const;
};

}  // namespace framework
