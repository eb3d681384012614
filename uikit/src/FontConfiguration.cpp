#include "uikit/FontConfiguration.h"

#include <fontconfig/fontconfig.h>

#include "platform/GlobalQueue.h"

namespace uikit {

void loadFontConfigurationSoon() {
    // The library keeps the first configuration made: a second reader at
    // the same moment (Qt on the main thread) makes its own and drops it.
    platform::GlobalQueue::async([] { FcInit(); });
}

}  // namespace uikit
