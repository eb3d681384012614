#pragma once
// The identifier of chat messages: a 128-bit UUID. Messages that the chat
// engine sends or receives carry time-based (version 1) identifiers, whose
// embedded time dates the message.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DazErerKit/JsonDate.h"

namespace dazererkit {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID() = default;  // the nil UUID
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A new time-based identifier of the current time (timeBased()).
    static UUID timeBased();
    // A new random (version 4) identifier.
    static UUID random();
    // The 36-character 8-4-4-4-12 form, either case; none for anything else.
    static std::optional<UUID> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    // Upper-case 36-character form.
    std::string uuidString() const;
    // The RFC 4122 version number (1 for time-based identifiers).
    int version() const { return bytes_[6] >> 4; }
    // getDateFromTimeBased(): the embedded 60-bit time read as a version 1
    // timestamp, whatever the version (unsigned arithmetic, whole seconds).
    Date dateFromTimeBased() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

}  // namespace dazererkit

template <>
struct std::hash<dazererkit::UUID> {
    std::size_t operator()(const dazererkit::UUID& id) const noexcept
    {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
