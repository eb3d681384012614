#pragma once
// Push payloads made the way the chat server makes them: zlib, then base64.

#include <zlib.h>

#include <string>
#include <string_view>

#include "framework/Push/ZlibData.h"
#include "platform/Base64.h"

namespace pushfixtures {

inline framework::Bytes zlibStream(std::string_view text, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    framework::Bytes out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level);
    out.resize(size);
    return out;
}

inline std::string payload(std::string_view stanza) { return platform::base64Encode(zlibStream(stanza)); }

inline std::string payloadOf(const framework::Bytes& stream) { return platform::base64Encode(stream); }

}  // namespace pushfixtures
