#pragma once
// The log tag of the REST client; other modules tag their REST-related lines
// with it too.

namespace velisto {

inline constexpr const char* kRestLogTag = "REST";

}  // namespace velisto
