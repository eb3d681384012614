/*
 * Drives the detection of the keychain access group against a fake keychain, and checks the
 * desktop answer through the static getters. Detection queries a probe item, adds it if it is not
 * found and queries again, since the group is read from the stored item. The result is split into
 * a prefix and a name.
 */
#include <framework/Keychain/KeyChainAccessGroupHelper.h>

#include <gtest/gtest.h>

namespace {

using framework::KeyChainAccessGroupHelper;
using framework::KeyChainAccessGroupInfo;
using framework::KeyChainProbeServices;

// A keychain that assigns `group` to the probe item once it is added.
class AssigningServices final : public KeyChainProbeServices {
public:
    explicit AssigningServices(std::optional<std::string> group, int addStatus = kSuccess)
        : group_(std::move(group)), addStatus_(addStatus) {}
    Match copyMatching(std::string_view account) override {
        ++queries;
        EXPECT_EQ(account, "detectAppIdentifierForKeyChainGroupIdUsageAfterFirstUnlock");
        // Nothing matches until an add succeeds; a refused add leaves later queries empty as well.
        if (!added_) return {kItemNotFound, std::nullopt};
        return {kSuccess, group_};
    }
    int add(std::string_view) override {
        if (addStatus_ == kSuccess) added_ = true;
        return addStatus_;
    }
    int queries = 0;

private:
    std::optional<std::string> group_;
    int addStatus_;
    bool added_ = false;
};

TEST(AccessGroup, ParsesTheAssignedGroup) {
    struct Case {
        std::string assigned;
        KeyChainAccessGroupInfo expected;
    };
    // The part before the first dot is the prefix. The rest is kept only if it ends in lower-case
    // .keychain; otherwise the caller's group plus .keychain replaces it, as for P.A.B. A prefix
    // repeated inside the name is dropped, so P.x.P.keychain gives x.keychain.
    const Case cases[] = {
        {"P.A.B.keychain", {"P", "A.B.keychain", "P.A.B.keychain"}},
        {"P.A.B", {"P", "group.app.keychain", "P.group.app.keychain"}},
        {"P", {"P", "group.app.keychain", "P.group.app.keychain"}},
        {"P.x.P.keychain", {"P", "x.keychain", "P.x.keychain"}},
        {"P.Keychain", {"P", "group.app.keychain", "P.group.app.keychain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assigned);
        AssigningServices services(c.assigned);
        auto info = KeyChainAccessGroupHelper::detectAccessGroupInfo(services, "group.app");
        ASSERT_TRUE(info);
        EXPECT_EQ(*info, c.expected);
        // The first probe adds the item; a second one finds it with one query.
        const int before = services.queries;
        EXPECT_TRUE(KeyChainAccessGroupHelper::detectAccessGroupInfo(services, "group.app"));
        EXPECT_EQ(services.queries, before + 1);
    }
}

TEST(AccessGroup, FailuresGiveNothing) {
    AssigningServices addFails("P.a.keychain", -25299);
    EXPECT_EQ(KeyChainAccessGroupHelper::detectAccessGroupInfo(addFails, "g"), std::nullopt);
    // The item is found here but carries no group, which must give nothing rather than the
    // fallback name.
    AssigningServices noGroup(std::nullopt);
    EXPECT_EQ(KeyChainAccessGroupHelper::detectAccessGroupInfo(noGroup, "g"), std::nullopt);
}

TEST(AccessGroup, TheDesktopKeychainAnswersTheConfiguredGroup) {
    auto info = KeyChainAccessGroupHelper::getAccessGroupInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->prefix, "local");
    EXPECT_EQ(KeyChainAccessGroupHelper::getRaw(), info->rawValue);
    EXPECT_EQ(KeyChainAccessGroupHelper::getPrefix(), "local");
    // The suffix has nine characters, so its last occurrence must start at size minus nine, for
    // example at 5 in the 14 characters of P.A.B.keychain.
    EXPECT_EQ(info->rawValue.rfind(".keychain"), info->rawValue.size() - 9);
}

}  // namespace
