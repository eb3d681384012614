#pragma once
// The longest number the layer places a call, a transfer or a subscription
// to, and the longest the program lets a user dial: what a phone number with
// its dialling marks or a SIP user part needs. The engine renders a call's
// address through a fixed buffer; a longer "number" came out of it as an
// address that names a host of its own.

#include <cstddef>

namespace sip {

inline constexpr std::size_t kMaxDialledNumberLength = 64;

}  // namespace sip
