/*
 * Provides the one process-wide settings object, created on first use.
 */
#include <pjsipkit/SIPSettings.h>

namespace sip {

SIPSettings& SIPSettings::shared() {
    static SIPSettings instance;
    return instance;
}

}  // namespace sip
