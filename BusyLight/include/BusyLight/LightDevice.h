#pragma once
// Which HID devices are presence lights, and how a light is named in the
// log.
//
// A device is a light when it sits on the vendor-defined usage page 0xFF00
// with usage 1 and its vendor and product identifiers are in the supported
// lists. The two lists are consulted apart: any listed vendor with any
// listed product is accepted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HidDevice.h"
#include "platform/HidManager.h"

namespace busylight {

inline constexpr platform::HidMatching kLightMatching{0xFF00, 1};

inline constexpr std::array<std::uint16_t, 2> kSupportedVendorIds{0x27BB, 0x04D8};
inline constexpr std::array<std::uint16_t, 8> kSupportedProductIds{0x3BCA, 0x3BCB, 0x3BCC, 0x3BCD,
                                                                   0x3BC0, 0xF848, 0x3BCE, 0x3BCF};

bool isSupportedLight(std::uint16_t vendorId, std::uint16_t productId);

// "<manufacturer> <product> (USB Product ID: <id>)": a missing or empty
// manufacturer or product reads "Unknown"; the id is written "%2x" (lower-case
// hexadecimal, at least two places), and an unknown id as -1 in that form.
std::string deviceDescription(std::string_view manufacturer, std::string_view product,
                              std::optional<long> productId);
std::string deviceDescription(const platform::HidDeviceInfo& info);

}  // namespace busylight
