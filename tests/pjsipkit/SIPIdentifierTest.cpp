#include <pjsipkit/SHA256.h>
#include <pjsipkit/SIPIdentifier.h>
#include <pjsipkit/SIPSettings.h>

#include <gtest/gtest.h>

namespace {

using sip::SIPIdentifier;
using sip::UUID;

std::string hex(const sip::SHA256Digest& d) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

TEST(SHA256, PublishedVectors) {
    // printf '' | sha256sum
    EXPECT_EQ(hex(*sip::sha256Digest(std::string_view())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // printf 'abcdefghijdefault' | sha256sum
    EXPECT_EQ(hex(*sip::sha256Digest(std::string_view("abcdefghijdefault"))),
              "b51cce09d15f1a94fecb00754026088e376f91e9f04def0217ff8f10509d3300");
}

// Expected UUIDs are the digest bytes at even positions, taken by hand from
// sha256sum output (shown beside each case).
TEST(SIPIdentifier, DerivesUUIDFromEveryOtherDigestByte) {
    struct Case {
        const char* callId;
        const char* appIdentifier;
        const char* uuid;
    };
    const Case cases[] = {
        // printf 'abcdefghijdefault' | sha256sum
        //   b51cce09d15f1a94fecb00754026088e376f91e9f04def0217ff8f10509d3300
        {"abcdefghij", "default", "B5CED11A-FE00-4008-3791-F0EF178F5033"},
        // printf 'abcdefghijdevice-42' | sha256sum
        //   8c7fff51811d2bb50f44f9a649d9308159262e04eca7bccabcb9c570983f98c2
        {"abcdefghij", "device-42", "8CFF812B-0FF9-4930-592E-ECBCBCC59898"},
        // printf 'call-4711-xyzdefault' | sha256sum
        //   df315cdaf8ba631db431bf536aa786cf09bb9e9f0d4ef41d1f878fc0102136b3
        {"call-4711-xyz", "default", "DF5CF863-B4BF-6A86-099E-0DF41F8F1036"},
        // printf 'Müller-Call-1default' | sha256sum   (UTF-8 bytes)
        //   71df26808859023ac541732952cd80b2e027a622ebd0f90516bd1d203181b46f
        {"Müller-Call-1", "default", "71268802-C573-5280-E0A6-EBF9161D31B4"},
    };
    for (const auto& c : cases) {
        const auto uuid = SIPIdentifier::callIdentifier(c.callId, c.appIdentifier);
        ASSERT_TRUE(uuid.has_value()) << c.callId;
        EXPECT_EQ(uuid->toString(), c.uuid) << c.callId << " + " << c.appIdentifier;
    }
}

TEST(SIPIdentifier, RefusalsAndPassThrough) {
    struct Case {
        const char* callId;
        bool derived;
    };
    const Case cases[] = {
        {"", false},
        {"123456789", false},        // nine characters
        {"1234567890", true},        // ten characters
        {"error-12345", false},      // "error" prefix, any case
        {"ERROR-12345", false},
        {"eRrOr_something", false},
        {"myerror-12345", true},     // not a prefix
        {"Müllerweg", false},        // nine characters, ten bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SIPIdentifier::callIdentifier(c.callId, "default").has_value(), c.derived) << c.callId;
    }
    // A UUID text is that UUID whatever the application identifier; either case.
    const char* text = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    EXPECT_EQ(SIPIdentifier::callIdentifier(text, "a")->toString(), text);
    EXPECT_EQ(SIPIdentifier::callIdentifier("3f2504e0-4f89-11d3-9a0c-0305e82c3301", "b")->toString(), text);
}

TEST(SIPIdentifier, DevicesWithOtherAppIdentifiersDeriveOtherUUIDs) {
    EXPECT_NE(SIPIdentifier::callIdentifier("push-call-0001", "device-a"),
              SIPIdentifier::callIdentifier("push-call-0001", "device-b"));
    EXPECT_EQ(SIPIdentifier::callIdentifier("push-call-0001", "device-a"),
              SIPIdentifier::callIdentifier("push-call-0001", "device-a"));
}

TEST(SIPIdentifier, SettingsFormReadsTheSharedAppIdentifier) {
    auto& settings = sip::SIPSettings::shared();
    const std::string saved = settings.appIdentifier();
    settings.setAppIdentifier("device-42");
    EXPECT_EQ(SIPIdentifier::callIdentifier("abcdefghij")->toString(), "8CFF812B-0FF9-4930-592E-ECBCBCC59898");
    settings.setAppIdentifier(saved);
}

TEST(UUID, ParseAcceptsOnlyTheStandardForm) {
    EXPECT_TRUE(UUID::parse("00000000-0000-0000-0000-000000000000"));
    EXPECT_FALSE(UUID::parse("3F2504E04F8911D39A0C0305E82C3301"));       // no hyphens
    EXPECT_FALSE(UUID::parse("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));  // braces
    EXPECT_FALSE(UUID::parse("3F2504E0-4F89-11D3-9A0C-0305E82C330G"));   // not hex
    EXPECT_FALSE(UUID::parse(std::string_view("3F2504E0-4F89-11D3-9A0C-0305E82C3301\0", 37)));
    EXPECT_NE(UUID::random(), UUID::random());
}

}  // namespace
