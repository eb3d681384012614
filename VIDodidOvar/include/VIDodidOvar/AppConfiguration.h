#pragma once
// Through which channel the running build was distributed.

namespace vidodidovar {

enum class AppConfiguration { debug, testFlight, appStore };

// A desktop build has no store receipt: the channel is fixed when the build
// is configured (beta builds define VIDODIDOVAR_BETA_CHANNEL). Never `debug`.
AppConfiguration currentAppConfiguration();

}  // namespace vidodidovar
