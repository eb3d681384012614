#include <framework/Edition/Davirazizu.h>

#include <framework/Edition/CalvoriaConfig.h>

namespace framework {

const DavirazizuConfig& Davirazizu::config() {
    // A function-local static: made exactly once even when several threads
    // ask first at the same time, and immutable afterwards.
    static const CalvoriaConfig instance;
    return instance;
}

}  // namespace framework
