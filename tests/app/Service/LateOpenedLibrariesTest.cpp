// Libraries that the program's shared core library opens at their first use
// rather than at the program's start: a test program linked like the program
// (against the core library alone) reads and writes through them. Without
// the open before the first call, the process ends at that call with an
// unresolved symbol.

#include <gtest/gtest.h>

#include <chrono>

#include "DazErerKit/AppInterfaceBridge.h"
#include "framework/Contacts/PersistantValues.h"

namespace {

TEST(LibrariesOpenedLate, TheContactIndexFileAndAChatStanzaAreReadThroughThem) {
    framework::PersistantValues values;
    values.numberOfContacts = 3;
    values.creationDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const auto encoded = values.encode();
    ASSERT_TRUE(encoded) << encoded.error().message;
    const auto decoded = framework::PersistantValues::decode(encoded.value());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value().numberOfContacts, 3);
    EXPECT_EQ(decoded.value().creationDate, values.creationDate);

    const auto descriptor =
        dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza("<message from='bob@localhost/77' id='M-1'/>");
    ASSERT_TRUE(descriptor);
    EXPECT_NE(descriptor->find("M-1"), std::string::npos);
    EXPECT_FALSE(dazererkit::AppInterfaceBridge::limitedDescriptorFromStanza("not xml"));
}

}  // namespace
