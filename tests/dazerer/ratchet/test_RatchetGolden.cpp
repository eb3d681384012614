// Regression vectors of our own key schedule: a fixed sending state must
// always give these bytes. They change only if a derivation label or step
// changes, which would break every stored session.
#include "RatchetTestSupport.h"


namespace ratchettest {
namespace {

const char* kSender =
    R"({"partner":{"alias":""},"RK":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
    R"("CKs":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",)"
    R"("DHRs":{"private":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=",)"
    R"("public":"AQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ"},)"
    R"("Ns":0,"Nr":0,"PNs":0,"preKeyId":0,"signedPreKeyId":0,"ratchet":0,)"
    R"("contextId":5,"versionNumber":1,"identityKeyChanged":false})";

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(RatchetGolden, FixedStateGivesFixedMessages)
{
    SQLiteStoreConv store;
    DuziConversation conv("me", "you");
    ASSERT_TRUE(conv.deserialize(kSender));
    const std::string payload = "0123456789abcdef0123456789abcdef";
    const char* expected[][2] = {
        // Checked once against an independent computation (Python's hmac and
        // the cryptography package) of the same key schedule.
        {"6f1e5af242c3baa3df47083be271e0c55a47b5a59ea3bcc66aa0d0649537b151550f1b7c67b8af347664ec8fa0e79e08",
         "a1dbc9fc815400e55eb1602757ba2591e804eb9f60b8b1799d6fcedfa9b619af"},
        {"a2fdb80fc85e87e73c8ff6f71b3b79b469148dfe085b31d1c14a64c4cc930e6e92ce6a8b839ccda7ffe8b7f8cc860c87",
         "52aa698e492eebc8e9cc9f8d046ebd4d220f7948e17e638f4ba99448703f828a"},
    };
    for (int n = 0; n < 2; ++n) {
        Wire w;
        ASSERT_EQ(SUCCESS, DuziRatchet::encrypt(conv, payload, "", w.header, w.body, store));
        EXPECT_EQ(n, w.header.np());
        EXPECT_EQ(5u, w.header.contextidlong());
        EXPECT_EQ(expected[n][0], hex(w.body.encrypted)) << n;
        EXPECT_EQ(expected[n][1], hex(w.body.mac)) << n;
    }
}

} // namespace
} // namespace ratchettest
