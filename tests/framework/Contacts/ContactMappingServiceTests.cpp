// The internal-number rule and its persisted limit.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/Contacts/ContactMappingService.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/MemoryKeychain.h"

namespace {

// Checks that ContactMappingService calls a number internal by its length in characters alone, and
// that a limit set through one service is found by the next. Each test builds its keychain here
// over an in-memory store, with a constant random source and a background runner that drops the
// work it is given. What passes from one service to the next therefore has to be in the store
// itself.
std::unique_ptr<framework::QZKeychain> keychainOver(std::shared_ptr<platform::MemoryKeychain> store) {
    framework::QZKeychain::Options options;
    options.store = std::move(store);
    options.random = [] { return 1u; };
    options.background = [](std::function<void()>) {};
    return std::make_unique<framework::QZKeychain>(options);
}

TEST(ContactMappingServiceTest, InternalNumbersAreNoLongerThanTheLimit) {
    auto keychain = keychainOver(std::make_shared<platform::MemoryKeychain>());
    framework::ContactMappingService contacts(*keychain);
    struct Row {
        std::string number;
        bool internal;
    };
    // Default limit 2: characters are counted, not examined; "e" with a
    // combining accent is one character.
    for (const Row& row : {Row{"", true}, Row{"7", true}, Row{"12", true}, Row{"ab", true}, Row{"123", false},
                           Row{"+4", true}, Row{"e\xCC\x81" "1", true}, Row{"\xC3\xA9\xC3\xA9\xC3\xA9", false}}) {
        EXPECT_EQ(contacts.isInternal(row.number), row.internal) << row.number;
    }
    // The new limit counts at once for the same service: four characters pass, five do not.
    contacts.setMaximumLenghtOfInternalNumbers(4);
    EXPECT_TRUE(contacts.isInternal("1234"));
    EXPECT_FALSE(contacts.isInternal("12345"));
}

TEST(ContactMappingServiceTest, LimitSurvivesIntoTheNextRun) {
    // Declared outside the block so that the store outlives the first keychain and service.
    auto store = std::make_shared<platform::MemoryKeychain>();
    {
        auto keychain = keychainOver(store);
        framework::ContactMappingService contacts(*keychain);
        EXPECT_EQ(contacts.maximumLenghtOfInternalNumbers(), 2);
        contacts.setMaximumLenghtOfInternalNumbers(5);
        EXPECT_EQ(contacts._maximumLenghtOfInternalNumbers(), 5);
    }
    auto keychain = keychainOver(store);  // a new process: empty caches
    framework::ContactMappingService contacts(*keychain);
    // The underscored accessor is empty in a new service although the store holds 5; the plain one
    // still finds the 5 instead of the default 2.
    EXPECT_FALSE(contacts._maximumLenghtOfInternalNumbers());
    EXPECT_EQ(contacts.maximumLenghtOfInternalNumbers(), 5);
    EXPECT_TRUE(contacts.isInternal("12345"));
}

}  // namespace
