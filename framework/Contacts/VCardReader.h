#pragma once
// Reads vCard 3.0 and 4.0 text into address-book records. Files are
// outside input: the reader is linear, bounded and never throws; a file
// that is not a sequence of well-formed cards is refused whole with a
// reason that does not quote the file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/AddressBookRecord.h"
#include "platform/Result.h"

namespace framework::contacts {

inline constexpr std::size_t kMaxVCardFileBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t kMaxCardsPerFile = 10000;

struct VCardOptions {
    // Gives a card without UID the identifier "<fileName>#<position>".
    std::string fileName;
    // Keep photos (a fetch by identifier) or leave them out (bulk fetch).
    bool withPhotos = false;
    // Larger photos are dropped without being decoded.
    std::size_t maxPhotoBytes = 4u * 1024u * 1024u;
};

platform::Result<std::vector<AddressBookRecord>> readVCards(std::string_view text, const VCardOptions& options);

// The English display text of a TEL TYPE list (lower-case, comma-free
// values); the empty text when no type names a label.
std::string labelTextForTelTypes(const std::vector<std::string>& types);

}  // namespace framework::contacts
