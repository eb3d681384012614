#pragma once
// Region monitoring kept for the location trigger switch. This desktop has
// no location source: nothing is monitored, the region callbacks do nothing,
// and nothing in the program makes one. The switch starts off.

#include <string>

namespace app {

class LocationHandler {
public:
    bool locationTriggerEnabled = false;

    void didEnterRegion(const std::string& regionIdentifier);
    void didExitRegion(const std::string& regionIdentifier);
};

}  // namespace app
