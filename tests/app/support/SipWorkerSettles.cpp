// A test program ends with exit() while the process's SIP worker may still be
// starting an engine that a test's main window asked for, and exit's handlers
// destroy the engine library's process-wide objects under it. The running
// program shuts SIP down before it returns; a test program instead lets the
// worker's queue run empty once its tests are done.

#include <gtest/gtest.h>

#include "pjsipkit/SIPDispatch.h"

namespace {

class SipWorkerSettles : public testing::Environment {
public:
    void TearDown() override { (void)sip::SIPDispatch::runOnWorkerThreadAndWait([] {}); }
};

[[maybe_unused]] testing::Environment* const gSettles = testing::AddGlobalTestEnvironment(new SipWorkerSettles);

}  // namespace
