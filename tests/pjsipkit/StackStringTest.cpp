/*
 * Checks how text given as a pointer and a length becomes a std::string, both by the returned
 * bytes and by the exact log lines the conversion leaves behind. The fixture puts a collector into
 * the process-wide logger and switches the extended traces off, so each test starts from the same
 * settings. Tests that convert several inputs and compare lines per input clear the collector
 * before each one.
 */
#include "LogCollector.h"

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/StackString.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sip::StackString;

class StackStringTest : public testing::Test {
protected:
    void SetUp() override {
        sip::SIPLogger::shared().setExternalLogger(log);
        sip::SIPSettings::shared().setExtendedStringLog(false);
    }
    void TearDown() override {
        // The logger and the settings are shared by the whole process, so both are put back here;
        // otherwise the next test would inherit this collector or the extended traces.
        sip::SIPLogger::shared().setExternalLogger(nullptr);
        sip::SIPSettings::shared().setExtendedStringLog(false);
    }
    // Passes the length explicitly, so the bytes need no terminator. The view has to stay valid
    // just for the call, because the result is a string of its own.
    static std::string convert(std::string_view bytes) {
        return sip::stringWithStackString(StackString{bytes.data(), static_cast<std::int64_t>(bytes.size())});
    }
    std::shared_ptr<sipcoretest::LogCollector> log = std::make_shared<sipcoretest::LogCollector>(true);
};

constexpr const char* kUtf8Failed =
    "warning:TRAMEX UTF8 Encoding not Working with PJString. Will alloc NSString with Alteernative Encodeing";
constexpr const char* kUsedCp1252 = "error:PJST: Did Use CP1252 Encoding for NSString Encoding TRAMEX";
constexpr const char* kNoEncoding = "error:Error in Generating String no encoding Working TRAMEX";

TEST_F(StackStringTest, Utf8PassesUnchangedWithoutLogLines) {
    for (const char* text : {"Anna", "Jürgen Müller <sip:101@pbx>", "日本語", "emoji \xF0\x9F\x93\x9E"}) {
        EXPECT_EQ(convert(text), text);
    }
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(StackStringTest, InvalidUtf8FallsBackToWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each input breaks UTF-8 in another way and is then read byte by byte as Windows-1252. For
    // example ED A0 80 becomes í, a no-break space and the euro sign, which are C3 AD, C2 A0 and
    // E2 82 AC in the result.
    const Case cases[] = {
        {"\xE9", "\xC3\xA9"},                          // é alone
        {"Ren\xE9 M\xFCller", "Ren\xC3\xA9 M\xC3\xBCller"},
        {"\x80", "\xE2\x82\xAC"},                      // euro sign
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},              // overlong form
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // encoded surrogate
        {"ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},      // truncated sequence
    };
    for (const auto& c : cases) {
        log->clear();
        EXPECT_EQ(convert(c.bytes), c.text);
        // Written with the extra traces off (their default).
        EXPECT_EQ(log->lines(), (std::vector<std::string>{kUtf8Failed, kUsedCp1252}));
    }
}

TEST_F(StackStringTest, BytesNeitherEncodingReadsGiveEmptyTextAndAnError) {
    // 0x81 is a continuation byte without a lead byte in UTF-8 and has no character in
    // Windows-1252. The readable abc is dropped with it: the result is empty, not a partial text.
    EXPECT_EQ(convert("abc\x81"), "");
    EXPECT_EQ(log->lines(), (std::vector<std::string>{kUtf8Failed, kNoEncoding}));
}

TEST_F(StackStringTest, LongTextsAreKeptWhole) {
    const std::string name300 = std::string(150, 'a') + std::string(75, 'b') + std::string(75, 'c');
    EXPECT_EQ(convert(name300), name300);
    // Starts at 1 byte and grows by 26 per phrase (each ü takes two), so the loop ends at 287
    // bytes, before the address part is added.
    std::string identity = "\"";
    while (identity.size() < 280) identity += "Dr. Müller-Lüdenscheidt ";
    identity += "\" <sip:+4930123456789@pbx.example.com;user=phone>";
    EXPECT_EQ(convert(identity), identity);
    const std::string atCap(sip::kMaxStackStringLength, 'x');
    EXPECT_EQ(convert(atCap), atCap);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(StackStringTest, RefusedInputsGiveEmptyText) {
    const std::string overCap(sip::kMaxStackStringLength + 1, 'x');
    EXPECT_EQ(convert(overCap), "");
    // Dropping a whole text is logged even with the extra traces off.
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"error:PJST-TRAMEX: Lenght of pjstring to large returning empty String."}));
    // A negative length, and a null pointer with or without a length, must all end in an empty
    // string.
    EXPECT_EQ(sip::stringWithStackString(StackString{"abc", -3}), "");
    EXPECT_EQ(sip::stringWithStackString(StackString{nullptr, 4}), "");
    EXPECT_EQ(sip::stringWithStackString(StackString{nullptr, 0}), "");
    EXPECT_EQ(sip::textFromEngine(nullptr), "");
    EXPECT_EQ(sip::textFromEngine("sip:100@pbx"), "sip:100@pbx");
}

TEST_F(StackStringTest, ExtendedTracesNameTheCheckThatRefused) {
    sip::SIPSettings::shared().setExtendedStringLog(true);
    struct Case {
        StackString input;
        const char* line;
    };
    const Case cases[] = {
        // Zero length wins over the null pointer.
        {StackString{nullptr, 0}, "verbose:PJST-TRAMEX: Lenght of pjstring = 0 return empty String"},
        {StackString{nullptr, 3}, "verbose:PJST-TRAMEX: Pointer for string NULL. returning empty String."},
        {StackString{"abc", 3}, "verbose:PJST: NS Return exact String abc"},
        {StackString{"\xC3\xA9", 2}, "verbose:PJST: NS Return full String \xC3\xA9"},
    };
    for (const auto& c : cases) {
        log->clear();
        (void)sip::stringWithStackString(c.input);
        // Compares the whole list, so one conversion must leave exactly one line; a second trace
        // for the same input would fail the test.
        EXPECT_EQ(log->lines(), std::vector<std::string>{c.line});
    }
    log->clear();
    // string() puts two lines of its own around the conversion's trace, and writes them at error
    // level although nothing failed.
    EXPECT_EQ((StackString{"hello", 5}.string()), "hello");
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"error:TRAMEX Generating String From PJString with count 5@string",
                                                    "verbose:PJST: NS Return exact String hello",
                                                    "error:TRAMEX did generate String From PJString with count 5@string"}));
}

TEST_F(StackStringTest, HandleOwnsANulTerminatedUtf8Copy) {
    std::string source = "Jürgen";
    sip::PJStringHandle handle(source);
    // Overwriting the source after the handle was made shows that the handle does not point into
    // it.
    source.assign("changed");
    EXPECT_STREQ(handle.cString(), "Jürgen");
    EXPECT_EQ(handle.length(), 7);  // UTF-8 bytes, not characters
    EXPECT_EQ(handle.stackString().slen, 7);
    EXPECT_EQ(handle.stackString().string(), "Jürgen");
}

}  // namespace
