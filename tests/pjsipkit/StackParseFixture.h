#pragma once
// A fixture for tests that compare a parse against the SIP stack's own: the
// stack's objects live in a pool of the suite's (its parses hand over
// unowned objects), its recognition errors stay out of the output, and the
// stack's parse of a message reads its headers with its own header parse,
// not the program's, which answers the plain shape first.

#include "PlainHeader.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

class StackParseFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
        pool_ = belle_sip_object_pool_push();
        sip::setPlainHeaderParseFirst(false);
    }
    static void TearDownTestSuite() {
        sip::setPlainHeaderParseFirst(true);
        belle_sip_object_unref(pool_);
    }
    static inline belle_sip_object_pool_t* pool_ = nullptr;
};
