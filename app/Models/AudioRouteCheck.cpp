/*
 * Copies the session's outputs once and tests for emptiness before reading the front element.
 */
#include "app/Models/AudioRouteCheck.h"

#include "pjsipkit/media/AudioSessionPort.h"

namespace app {

bool isBluetoothHeadsetConnected(const sip::AudioSessionPort& session) {
    const auto outputs = session.currentOutputs();
    return !outputs.empty() && outputs.front().type == sip::AudioPortType::bluetooth;
}

}  // namespace app
