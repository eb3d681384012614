#pragma once
// Whether the call audio goes to a Bluetooth headset: the first output of
// the audio session's current route is a Bluetooth port (only the first
// output counts; no output: false). Any thread.

namespace sip {
class AudioSessionPort;
}

namespace app {

bool isBluetoothHeadsetConnected(const sip::AudioSessionPort& session);

}  // namespace app
