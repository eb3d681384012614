#include "VIDodidOvar/AppConfiguration.h"

namespace vidodidovar {

// Picks the distribution channel at compile time: testFlight when VIDODIDOVAR_BETA_CHANNEL is
// non-zero, otherwise appStore.
AppConfiguration currentAppConfiguration() {
#if defined(VIDODIDOVAR_BETA_CHANNEL) && VIDODIDOVAR_BETA_CHANNEL
    return AppConfiguration::testFlight;
#else
    return AppConfiguration::appStore;
#endif
}

}  // namespace vidodidovar
