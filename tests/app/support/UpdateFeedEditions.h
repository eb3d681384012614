#pragma once
// An edition with the chosen update channels' feed tokens ("live-token",
// "beta-token", "alpha-token"), for tests of the update feed.

#include "framework/Edition/CalvoriaConfig.h"

namespace apptest {

inline framework::CalvoriaConfig updateFeedEdition(bool live, bool beta, bool alpha) {
    framework::EditionValues values;
    values.name = "Calvoria Test";
    if (live) values.appCenterIDMac = "live-token";
    if (beta) values.appCenterIDMacBeta = "beta-token";
    if (alpha) values.appCenterIDMacAlpha = "alpha-token";
    return framework::CalvoriaConfig(values);
}

}  // namespace apptest
