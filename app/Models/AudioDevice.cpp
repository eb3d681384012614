/*
 * Decodes the plug-in's device list and names transports for display. The shared list decoder
 * calls a function per element that checks presence, then JSON type, then range, and only then
 * builds a device; returning none marks that element as bad.
 */
#include "app/Models/AudioDevice.h"

#include <array>
#include <limits>

#include "PluginJsonList.h"
#include "framework/L10n/L10n.h"

namespace app {

std::optional<AudioDeviceTransportType> audioDeviceTransportTypeFromRawValue(std::int64_t raw) {
    // The range is checked before narrowing to the 8-bit enum, where 256 would otherwise wrap to
    // 0.
    if (raw < 0 || raw > static_cast<std::int64_t>(AudioDeviceTransportType::thunderbolt)) return std::nullopt;
    return static_cast<AudioDeviceTransportType>(raw);
}

std::string displayName(AudioDeviceTransportType transport) {
    static constexpr std::array<const char*, 14> kNames{
        nullptr, "BuiltIn",   "Aggregate", "Virtual",     "PCI",     "USB", "FireWire",
        "Bluetooth", "BluetoothLE", "HDMI", "DisplayPort", "AirPlay", "AVB", "Thunderbolt"};
    const auto index = static_cast<std::size_t>(transport);
    // Entry 0 is a null pointer, so this test must come before the table is read.
    if (index == 0 || index >= kNames.size()) return framework::L10n::unknown();
    return kNames[index];
}

platform::Result<AudioDevice::List> AudioDevice::decodeList(std::string_view json) {
    using Device = std::shared_ptr<const AudioDevice>;
    return detail::decodePluginList<Device>(json, "audio devices", [](const nlohmann::json& item) -> std::optional<Device> {
        const auto id = item.find("id");
        const auto name = item.find("name");
        const auto channels = item.find("channels");
        const auto transport = item.find("transport");
        if (id == item.end() || name == item.end() || channels == item.end() || transport == item.end()) return std::nullopt;
        if (!id->is_number_integer() || !name->is_string() || !channels->is_number_integer() ||
            !transport->is_number_integer())
            return std::nullopt;
        // The JSON library keeps signed and unsigned integers apart, so each form is tested in its
        // own type. 4294967296 is refused here; the cast below would turn it into 0.
        if (id->is_number_unsigned() ? id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()
                                     : id->get<std::int64_t>() < 0)
            return std::nullopt;
        // A larger unsigned value would turn negative when read as signed.
        if (channels->is_number_unsigned() &&
            channels->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        const auto kind = transport->is_number_unsigned() && transport->get<std::uint64_t>() > 13
                              ? std::nullopt
                              : audioDeviceTransportTypeFromRawValue(transport->get<std::int64_t>());
        if (!kind) return std::nullopt;
        // The constructor is private, which rules out std::make_shared.
        return Device(new AudioDevice(static_cast<std::uint32_t>(id->get<std::uint64_t>()), name->get<std::string>(),
                                      channels->get<std::int64_t>(), *kind));
    });
}

AudioDevice::List AudioDevice::decodeListOrEmpty(std::string_view json) {
    auto decoded = decodeList(json);
    // The decoding error is dropped, so callers can't tell a failure from an empty list.
    return decoded.ok() ? std::move(decoded).value() : List{};
}

}  // namespace app
