#pragma once
// The icon pictures built into the library (PNG bytes by resource name).

#include <optional>
#include <string_view>

namespace framework::detail {

std::optional<std::string_view> iconResourceBytes(std::string_view resourceName);

}  // namespace framework::detail
