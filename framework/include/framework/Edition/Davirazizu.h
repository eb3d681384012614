#pragma once
// Entry point to the edition configuration:
//   framework::Davirazizu::config().appgroup()

#include <framework/Edition/DavirazizuConfig.h>

namespace framework {

struct Davirazizu {
    Davirazizu() = delete;

    // The build's configuration, made once on first use (thread-safe) and
    // kept, unchanged, for the life of the process.
    static const DavirazizuConfig& config();
};

}  // namespace framework
