#pragma once
// The SIP layer's own string table: display texts by key. A key missing from
// the table reads as the key itself.

#include <string>
#include <string_view>

namespace sip {

std::string localizedString(std::string_view key);

}  // namespace sip
