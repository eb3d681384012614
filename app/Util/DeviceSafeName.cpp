#include "app/Util/DeviceSafeName.h"

#include "platform/DeviceIdentification.h"

namespace app {

std::string safeName() { return platform::DeviceIdentification::deviceName(); }

}  // namespace app
