#pragma once
// The index file's binary property list read straight into the two maps,
// an entry at a time from the file's bytes, without a document of it (a
// node and a copy of each text, many times the file for a company's
// colleagues).
//
// It takes only the file the index writes of plain texts: the four
// top-level keys and nothing else, maps of texts of 7-bit characters. Any
// other file, well formed or not, is left to the property-list library, so
// what is read or refused stays as it was.

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/Contacts/IdentifierMap.h"

namespace framework {

struct IndexFileContent {
    std::uint64_t numberOfContacts = 0;
    std::int32_t seconds = 0;  // from 1 January 2001, as the library hands them out
    std::int32_t micros = 0;
    IdentifierMap numbers;
    IdentifierMap chats;
};

// None when the file is not of that shape (the library then decides).
std::optional<IndexFileContent> decodePlainIndexFile(std::string_view bytes);

}  // namespace framework
