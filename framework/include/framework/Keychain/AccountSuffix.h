#pragma once
// The one-letter suffix (a to d) at the end of a SIP account name.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class AccountSuffix { a, b, c, d };

inline constexpr std::array<AccountSuffix, 4> kAllAccountSuffixes = {AccountSuffix::a, AccountSuffix::b,
                                                                    AccountSuffix::c, AccountSuffix::d};

// "a" .. "d".
std::string_view rawValue(AccountSuffix suffix);
// Exactly "a", "b", "c" or "d".
std::optional<AccountSuffix> accountSuffixFromRawValue(std::string_view text);
// The text lowercased, then matched exactly.
std::optional<AccountSuffix> accountSuffixIgnoringCase(std::string_view text);
// The last character of an account name, lowercased; nothing for an empty
// name or any other last character.
std::optional<AccountSuffix> accountSuffixFromAccount(std::string_view account);

}  // namespace framework
