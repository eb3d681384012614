#pragma once
// Tuning switches of the SIP layer and the call diagnostics, fetched as a
// JSON document and kept in the settings store.

namespace framework {

struct AppProvisioningData {
    bool rForeground = false;    // restart the SIP stack on return to the foreground
    bool rreachWithout = false;  // ... on reachability change without a registered account
    bool rreachWith = false;     // ... on reachability change with a registered account
    bool rtimeout = true;        // ... on a manual time-out
    double pushSleep = 0.4;      // seconds to wait after a call push before registering
    bool callDump = true;        // send each finished call's report
    bool mAudioH = true;         // handle call audio manually

    bool operator==(const AppProvisioningData&) const = default;
};

}  // namespace framework
