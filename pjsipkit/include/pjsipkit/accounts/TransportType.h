#pragma once
// The signalling transport of an account. There is no UDP.

#include <cstdint>

namespace sip {

enum class TransportType : std::uint8_t { TCP = 0, TLS = 1 };

// The URI parameter the transport becomes: ";transport=TCP" or ";transport=TLS".
constexpr const char* transportParameter(TransportType type) {
    return type == TransportType::TLS ? ";transport=TLS" : ";transport=TCP";
}

}  // namespace sip
