#pragma once
// Whether the network namespace this process is in has a default route, as
// the kernel's IPv4 routing table lists it: the program's network monitor
// takes a machine with one for online.

#include <fstream>
#include <sstream>
#include <string>

namespace apptest {

inline bool hasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        fields >> name >> destination;
        if (destination == "00000000") return true;
    }
    return false;
}

}  // namespace apptest
