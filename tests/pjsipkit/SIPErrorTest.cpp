/*
 * Checks the texts, names and equality of SIPError, how collected errors are folded into one, and
 * the result types that carry a value or an error. Bare codes, SIPErrors and foreign errors are
 * mixed freely, relying on implicit conversions into SIPError and AnyError. The tests share no
 * state and can run in any order.
 */
#include <pjsipkit/Result.h>
#include <pjsipkit/SIPError.h>

#include <gtest/gtest.h>

namespace {

using sip::AnyError;
using sip::SIPError;
using C = SIPError::Code;

// Both strings are compared letter by letter, so any change of spelling in the layer must be made
// here too.
TEST(SIPError, EveryCaseHasItsDisplayTextAndName) {
    struct Case {
        SIPError error;
        const char* text;
        const char* description;
    };
    // A foreign error's first text is for display and its second for the description: "disk full"
    // and "IOError(28)". With one text it serves both, so the list of a timeout and "boom" shows
    // "Timeout, boom" but describes itself as "list([timeout, boom])".
    const Case cases[] = {
        {SIPError::pjError(171039), "PJSUA Error Code 171039", "pjError(171039)"},
        {SIPError::pjError(-70001), "PJSUA Error Code -70001", "pjError(-70001)"},
        {SIPError::underlying(AnyError::foreign("disk full", "IOError(28)")), "UNDERLYING:\n disk full",
         "underlying(IOError(28))"},
        {SIPError::list({}), "", "list([])"},
        {SIPError::list({SIPError(C::timeout), AnyError::foreign("boom")}), "Timeout, boom",
         "list([timeout, boom])"},
        {C::invalidCallId, "Invalid Call ID", "invalidCallId"},
        {C::invalidAccountId, "Invalid Account ID", "invalidAccountId"},
        {C::unsupportedDTMF, "Unsupported DTMF", "unsupporetdDTMF"},
        {C::timeout, "Timeout", "timeout"},
        {C::missingAccount, "Missing Account", "missingAccount"},
        {C::invalidNumberHandle, "Invalid Number Handle", "invalidNumberHandle"},
        {C::invalidSIPUri, "Invalid SIP URI", "invalidSIPUri"},
        {C::errorCreatingCallObject, "Error Creating Call Object", "errorCreatingCallObject"},
        {C::subscriptionNotAllowedBecauseOfState, "Subscription Not Allowed Because of State",
         "subscriptionNotAllowedBecauseOfState"},
        {C::emptyValue, "Empty Value", "emptyValue"},
        {C::receivedErrorStatusCode, "Received Error Status code", "receivedErrrStatusCode"},
        {C::unknownRegistrationError, "unknownRegistrationError", "unknownRegistrationError"},
        {C::unknownDeregistrationError, "unknownDeregistrationError", "unknownDeregistrationError"},
    };
    // The rows share these checks, so the description is printed to tell which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.description;
        EXPECT_EQ(c.error.localizedDescription(), c.text) << c.description;
        EXPECT_EQ(c.error.description(), c.description);
    }
}

// Two cases read their text from the layer's string table by key; the
// wording is ours but must be a real text, not the bare key.
TEST(SIPError, LocalizedCasesUseTheStringTable) {
    EXPECT_EQ(SIPError(C::unknown).errorDescription(), "Unknown");
    const std::string registration = SIPError(C::accountNotRegistered).errorDescription();
    EXPECT_FALSE(registration.empty());
    EXPECT_NE(registration, "call_failed_reason_registration");
    // The name does not come from the string table, so it can be compared exactly.
    EXPECT_EQ(SIPError(C::accountNotRegistered).description(), "accountNotRegistered");
}

TEST(SIPError, CombiningCollectedErrors) {
    // One SIPError stays itself, not a list of one.
    EXPECT_EQ(SIPError::combine({SIPError(C::timeout)}), SIPError(C::timeout));
    // One foreign error is wrapped.
    const SIPError wrapped = SIPError::combine({AnyError::foreign("socket closed")});
    // The code tells wrapping from a list of one, whose text would lack the "UNDERLYING:" prefix.
    EXPECT_EQ(wrapped.code(), C::underlying);
    EXPECT_EQ(wrapped.errorDescription(), "UNDERLYING:\n socket closed");
    // Two errors (or none) become a list in their order.
    const SIPError two = SIPError::combine({SIPError(C::timeout), SIPError::pjError(-1)});
    EXPECT_EQ(two.code(), C::list);
    ASSERT_EQ(two.errors().size(), 2u);
    EXPECT_EQ(two.errorDescription(), "Timeout, PJSUA Error Code -1");
    // No errors still give a SIPError, an empty list with empty text, so getting a result from
    // combine does not mean that something failed.
    EXPECT_EQ(SIPError::combine({}).code(), C::list);
    EXPECT_EQ(SIPError::combine({}).errorDescription(), "");
}

// Comparing codes alone would pass the first and third checks but fail the second (5 against 6)
// and the last, where both sides are lists with different elements.
TEST(SIPError, EqualityComparesPayloads) {
    EXPECT_EQ(SIPError::pjError(5), SIPError::pjError(5));
    EXPECT_NE(SIPError::pjError(5), SIPError::pjError(6));
    EXPECT_NE(SIPError(C::timeout), SIPError(C::unknown));
    EXPECT_NE(SIPError::list({SIPError(C::timeout)}), SIPError::list({SIPError(C::emptyValue)}));
}

TEST(Result, CarriesValueOrError) {
    auto ok = sip::Result<int>::success(7);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), 7);
    auto bad = sip::Result<int>::failure(C::missingAccount);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), C::missingAccount);
    // A task's error stays an AnyError, so a foreign error arrives unwrapped, while the error of a
    // Result above is read directly by its SIPError code.
    auto task = sip::TaskResult::failure(AnyError::foreign("x"));
    ASSERT_FALSE(task.ok());
    EXPECT_FALSE(task.error().isSIPError());
    EXPECT_TRUE(sip::TaskResult::success().ok());
}

}  // namespace
