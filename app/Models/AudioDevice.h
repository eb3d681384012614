#pragma once
// One sound input or output device as the desktop plug-in lists it. A
// device exists only as decoded from the plug-in's JSON text (an array of
// objects with "id", "name", "channels" and "transport", all required);
// two devices are the same only when they are the same object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace app {

enum class AudioDeviceTransportType : std::uint8_t {
    unknown = 0,
    builtIn,
    aggregate,
    virtual_,
    pci,
    usb,
    fireWire,
    bluetooth,
    bluetoothLE,
    hdmi,
    displayPort,
    airPlay,
    avb,
    thunderbolt,
};

// Raw values 0 to 13; any other: none.
std::optional<AudioDeviceTransportType> audioDeviceTransportTypeFromRawValue(std::int64_t raw);
// The text the device lists show ("USB", ...; unknown: the localised text).
std::string displayName(AudioDeviceTransportType transport);

class AudioDevice {
public:
    using List = std::vector<std::shared_ptr<const AudioDevice>>;
    // Bounded size and depth; one bad element fails the whole list.
    static platform::Result<List> decodeList(std::string_view json);
    // The list, or an empty one when the text does not decode.
    static List decodeListOrEmpty(std::string_view json);

    std::uint32_t id() const { return id_; }
    const std::string& name() const { return name_; }
    std::int64_t channels() const { return channels_; }
    AudioDeviceTransportType transport() const { return transport_; }

private:
    AudioDevice(std::uint32_t id, std::string name, std::int64_t channels, AudioDeviceTransportType transport)
        : id_(id), name_(std::move(name)), channels_(channels), transport_(transport) {}
    std::uint32_t id_;
    std::string name_;
    std::int64_t channels_;
    AudioDeviceTransportType transport_;
};

}  // namespace app
