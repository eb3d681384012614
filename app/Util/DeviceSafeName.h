#pragma once
// The display name of this device: the model the firmware names, else the
// kernel's machine name, else the raw host identifier (never empty). Reads
// small system files; any thread.

#include <string>

namespace app {

std::string safeName();

}  // namespace app
