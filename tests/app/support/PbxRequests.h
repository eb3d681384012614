#pragma once
// The requests the test PBX received for one method and path.

#include <string>
#include <vector>

#include "PbxServer.h"

namespace apptest {

inline std::vector<testsupport::RecordedRequest> pbxRequestsTo(const std::string& method, const std::string& path) {
    std::vector<testsupport::RecordedRequest> out;
    if (auto all = pbx().server->requests())
        for (const auto& r : *all)
            if (r.method == method && r.path == std::string(kRestPrefix) + path) out.push_back(r);
    return out;
}

}  // namespace apptest
