#pragma once
// The output reports of the presence light. A command is 64 bytes: the body
// in bytes 0-58, FF FF FF in bytes 59-61, and in bytes 62-63 the sum of bytes
// 0-61 as a 16-bit number, high byte first (the "trailer"). Every way of
// building a command ends with the trailer.
//
// The marker type says how a command must be sent: a KuandoCommand<OneOff>
// goes once with Busylight::send, a KuandoCommand<Sustained> is kept alive
// with Busylight::sustain.
//
// Refused loudly: a literal of no byte or of more than 64 bytes does not
// compile; ringing() with a volume above 7 or a ringtone above 15 is a
// programming error that ends the process with a message, never a value
// folded into other bits.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>

namespace busylight {

struct OneOff {
    OneOff() = delete;
};

struct Sustained {
    Sustained() = delete;
};

// The 64 bytes of an output report.
using ReportBytes = std::array<std::uint8_t, 64>;

namespace detail {
[[noreturn]] void programmingError(const char* what);
}  // namespace detail

template <class Marker>
    requires std::same_as<Marker, OneOff> || std::same_as<Marker, Sustained>
class KuandoCommand {
public:
    using Bytes = ReportBytes;
    static constexpr std::size_t kSize = std::tuple_size_v<Bytes>;

    // A command written as 1 to 64 bytes: they become the leading bytes of
    // 64 zero bytes, then the trailer is applied (it overwrites bytes 59-63).
    template <std::size_t N>
        requires(N >= 1 && N <= kSize)
    constexpr explicit KuandoCommand(const std::uint8_t (&bytes)[N]) {
        std::copy(bytes, bytes + N, data_.begin());
        applyTrailer();
    }

    constexpr const Bytes& data() const { return data_; }

    bool operator==(const KuandoCommand&) const = default;

    // Built once, on first use, and shared.
    static const KuandoCommand& reset()
        requires std::same_as<Marker, OneOff>
    {
        static const KuandoCommand command = fromBody({0x20, 0x01});
        return command;
    }

    static const KuandoCommand& stop()
        requires std::same_as<Marker, OneOff>
    {
        static const KuandoCommand command = fromBody({0x11, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x81});
        return command;
    }

    static const KuandoCommand& busy()
        requires std::same_as<Marker, Sustained>
    {
        static const KuandoCommand command = [] {
            auto c = fromBody({0x11, 0x01, 0x64, 0x00, 0x00, 0xF0, 0x00, 0x80, 0x10});
            c.setColour(0x64, 0x00, 0x00);
            c.applyTrailer();
            return c;
        }();
        return command;
    }

    // Volume 0-7, ringtone 0-15; anything else ends the process.
    static KuandoCommand ringing(std::uint8_t volume, std::uint8_t ringtone)
        requires std::same_as<Marker, Sustained>
    {
        if (volume > 7) detail::programmingError("KuandoCommand::ringing: volume above 7");
        if (ringtone > 15) detail::programmingError("KuandoCommand::ringing: ringtone above 15");
        auto c = fromBody({0x11, 0x01, 0x64, 0x32, 0x00, 0x0C, 0x0C, 0xB2, 0x10});
        c.setColour(0x64, 0x32, 0x00);
        // Bits 0-2 the volume, bits 3-6 the ringtone, bit 7 stays set: the
        // template's own ringtone and volume are always replaced.
        c.data_[kAudio] = static_cast<std::uint8_t>((c.data_[kAudio] & 0xF8) + volume);
        c.data_[kAudio] = static_cast<std::uint8_t>((c.data_[kAudio] & 0x87) + ringtone * 8);
        c.applyTrailer();
        return c;
    }

private:
    static constexpr std::size_t kRed = 2;
    static constexpr std::size_t kAudio = 7;
    static constexpr std::size_t kTrailer = 59;
    static constexpr std::size_t kChecksumHigh = 62;

    constexpr KuandoCommand() = default;

    static constexpr KuandoCommand fromBody(std::initializer_list<std::uint8_t> body) {
        KuandoCommand c;
        std::copy(body.begin(), body.end(), c.data_.begin());
        c.applyTrailer();
        return c;
    }

    constexpr void setColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        data_[kRed] = red;
        data_[kRed + 1] = green;
        data_[kRed + 2] = blue;
    }

    constexpr void applyTrailer() {
        data_[kTrailer] = data_[kTrailer + 1] = data_[kTrailer + 2] = 0xFF;
        unsigned sum = 0;  // 62 bytes of at most 0xFF stay below 0x10000
        for (std::size_t i = 0; i < kChecksumHigh; ++i) sum += data_[i];
        data_[kChecksumHigh] = static_cast<std::uint8_t>(sum >> 8);
        data_[kChecksumHigh + 1] = static_cast<std::uint8_t>(sum & 0xFF);
    }

    Bytes data_{};
};

}  // namespace busylight
