#pragma once
// A file name from outside as it may be kept and shown: without control
// characters and without the invisible formatting characters (direction
// overrides and isolates, zero-width marks and joiners, line separators)
// with which a sender makes "\u202Egnp.exe" read "exe.png". Bytes that are
// not UTF-8 stay as they are. Any thread.

#include <string>
#include <string_view>

namespace app {

std::string withoutInvisibleCharacters(std::string_view name);

}  // namespace app
