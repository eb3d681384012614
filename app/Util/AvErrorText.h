#pragma once
// The text libav gives for one of its error codes, for the recorder's and
// the player's error lines.

#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "app/Util/AudioCodecs.h"

namespace app {

inline std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    codecs().av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace app
