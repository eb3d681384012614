#pragma once
// A call that rings: SIPp calls through a proxy and lets the call ring
// without a final answer, then cancels. Its exit code is 0 only when the
// callee rang and neither answered nor refused (do-not-disturb, say).

#include <chrono>
#include <string>

#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"

namespace apptest {

// `caller` (number and name) calls `callee` at the proxy `target`
// ("host:port", UDP) and lets it ring for `ring`.
inline testsupport::Sipp::Options ringingCall(const std::string& target, const std::string& callee,
                                              std::chrono::milliseconds ring, const std::string& caller = "202",
                                              const std::string& callerName = "Ben") {
    testsupport::Sipp::Options call;
    call.scenario = testsupport::sourcePath("tests/app/sipp/uac_invite_ring_then_cancel.xml").string();
    call.target = target;
    call.service = callee;
    call.keys = {{"caller", caller}, {"caller_name", callerName}};
    call.extraArgs = {"-d", std::to_string(ring.count())};
    call.timeout = std::chrono::duration_cast<std::chrono::seconds>(ring) + std::chrono::seconds(20);
    return call;
}

}  // namespace apptest
