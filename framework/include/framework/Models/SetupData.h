#pragma once
// What the chat engine is started with: the chat module's start parameters.

#include <DazErerKit/SetupData.h>

namespace framework {

using SetupData = dazererkit::SetupData;

}  // namespace framework
