// Caller names: INVITE name, contact, number, the CTI target, and a push
// name that later refreshes never replace.

#include <gtest/gtest.h>

#include "CallControlFakes.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "framework/L10n/L10n.h"

namespace {

using apptest::EngineRecords;
using Kind = app::CallProviderNameCache::NameForCall::Kind;

// Checks which source supplies a caller's name and how the chosen name is kept per call. A stub
// contact sits behind the cache's lookup, so a result shows whether the INVITE, the contact, the
// number or a push was used. The table test calls generateCallerName directly with plain values.
// The other goes through updateName, which takes its input from a call and stores the result under
// the call's UUID for name to return.
class NameCacheContact final : public framework::Contact {
public:
    std::string uniqueIdentifier() const override { return "uid-7"; }
    framework::PersonNameComponents nameComponents() const override {
        framework::PersonNameComponents name;
        name.givenName = "Berta";
        name.familyName = "Kuhn";
        return name;
    }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
    framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return ""; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }
};

class CallProviderNameCacheTest : public testing::Test {
protected:
    std::shared_ptr<NameCacheContact> berta = std::make_shared<NameCacheContact>();
    // Only 201 has a contact. Null for other numbers lets the table reach the plain number as the
    // name.
    app::CallProviderNameCache cache{[this](std::string_view number) {
        return number == "201" ? std::shared_ptr<framework::Contact>(berta) : nullptr;
    }};
};

TEST_F(CallProviderNameCacheTest, GeneratedNamesTable) {
    // Taken from the contact itself, so the test does not depend on how given and family name are
    // joined.
    const auto bertaName = berta->displayName();
    struct Case {
        std::string name, number;
        std::optional<std::string> cti;
        Kind kind;
        std::string text;
    };
    // A name equal to the number counts as no name, even with spaces around it: " 201 " with
    // number 201 gives the contact. A real name has its HTML entities decoded but keeps its outer
    // spaces. The CTI number is added to a contact or number, except when it equals the caller's
    // number, as in the last row.
    const Case table[] = {
        {"Anna", "202", std::nullopt, Kind::fromInvite, "Anna"},
        {" M&uuml;ller ", "202", std::nullopt, Kind::fromInvite, " Müller "},
        {"201", "201", std::nullopt, Kind::fromContact, bertaName},
        {" 201 ", "201", "0301234", Kind::fromContact, framework::L10n::ctiDisplayNameFormat(bertaName, "0301234")},
        {"", "203", std::nullopt, Kind::number, "203"},
        {"203", "203", "0301234", Kind::number, framework::L10n::ctiDisplayNameFormat("203", "0301234")},
        {"", "0301234", "0301234", Kind::number, "0301234"},
    };
    for (const auto& c : table) {
        const auto got = cache.generateCallerName(c.name, c.number, false, c.cti);
        EXPECT_EQ(got.kind, c.kind) << c.name << "/" << c.number;
        EXPECT_EQ(got.text, c.text) << c.name << "/" << c.number;
    }
    EXPECT_EQ(cache.generateCallerName("Push Name", "1", true, std::nullopt).kind, Kind::fromPush);
}

TEST_F(CallProviderNameCacheTest, UpdateStoresByCallAndUnknownCallsHaveNoName) {
    EngineRecords records;
    // The display name only repeats the number 201, so the contact is used instead.
    auto call = records.make(1, true, "\"201\" <sip:201@pbx>");
    EXPECT_EQ(cache.name(call->uuid()), "");
    EXPECT_EQ(cache.updateName(*call).kind, Kind::fromContact);
    EXPECT_EQ(cache.name(call->uuid()), berta->displayName());
    // The CTI number travels on the call as user info and shows only after another updateName. It
    // is wrapped as std::string because std::any keeps the exact type; a bare literal would be
    // held as const char*.
    call->setUserInfo(std::any(std::string("0301234")), app::kCtiForwardNumberKey);
    EXPECT_EQ(cache.updateName(*call).text, framework::L10n::ctiDisplayNameFormat(berta->displayName(), "0301234"));
    EXPECT_EQ(cache.name(sip::UUID::random()), "");
}

}  // namespace
