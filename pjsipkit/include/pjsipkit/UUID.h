#pragma once
// A 128-bit UUID as the SIP layer uses it: identity of tasks and calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sip {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero).
    UUID() = default;
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) UUID.
    static UUID random();
    // Standard text form "8-4-4-4-12" hex digits, either case; nothing else.
    static std::optional<UUID> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    // Upper-case standard text form.
    std::string toString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

}  // namespace sip

template <>
struct std::hash<sip::UUID> {
    std::size_t operator()(const sip::UUID& uuid) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : uuid.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
