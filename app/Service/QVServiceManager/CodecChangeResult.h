#pragma once
// Whether a codec reset applied a codec other than the previous one, and
// the stack's codec text of each codec setting.

#include <string>

#include "framework/UserDefaults/SettingEnums/Codec.h"

namespace app {

enum class CodecChangeResult { didChangeCodec, noChangeNeeded };

// "didChangeCodec" / "noChangeNeeded".
const char* rawValue(CodecChangeResult result);
// The stack's identifier (encoding/clock rate/channels); `no` is the empty text.
std::string codecText(framework::Codec codec);

}  // namespace app
