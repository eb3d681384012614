/*
 * Looks the vendor and product ids up in the supported lists to decide whether a device is a
 * light, and builds its name for log lines; the overload for device info only passes its fields on
 * to the one that formats.
 */
#include "BusyLight/LightDevice.h"

#include <algorithm>
#include <cstdio>

namespace busylight {

bool isSupportedLight(std::uint16_t vendorId, std::uint16_t productId) {
    return std::ranges::find(kSupportedVendorIds, vendorId) != kSupportedVendorIds.end() &&
           std::ranges::find(kSupportedProductIds, productId) != kSupportedProductIds.end();
}

std::string deviceDescription(std::string_view manufacturer, std::string_view product,
                              std::optional<long> productId) {
    // "%2x" takes the id as an unsigned int, so -1 reads ffffffff.
    char id[24];
    // The padding is a space, not a zero: 0x0A reads " a", 0xF848 reads "f848".
    std::snprintf(id, sizeof id, "%2x", static_cast<unsigned>(productId.value_or(-1)));
    std::string text(manufacturer.empty() ? "Unknown" : manufacturer);
    text += ' ';
    text += product.empty() ? "Unknown" : product;
    text += " (USB Product ID: ";
    text += id;
    text += ')';
    return text;
}

std::string deviceDescription(const platform::HidDeviceInfo& info) {
    return deviceDescription(info.manufacturer, info.product, info.productId);
}

}  // namespace busylight
