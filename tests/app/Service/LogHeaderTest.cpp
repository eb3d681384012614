// The diagnostic log header: its thirteen rows in order, each read from the
// state it names, with nothing stored and with logins, SIP data and
// permissions of each kind.

#include <memory>
#include <cstring>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Service/BuildSettings.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/Service/ServerKind.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "platform/SystemVersion.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLabels[] = {"Version: ",      "Build: ",       "System: ",
                                   "Device Model: ", "Codec: ",       "Verbosity logging level: ",
                                   "SIP User Name: ", "User Name: ",  "Server: ",
                                   "ServerVersion: ", "SIP-Server: ", "ServerType: ",
                                   "Microphone-Permission: "};

struct FixedPermission final : app::RecordPermissionLink {
    explicit FixedPermission(Permission p) : permission(p) {}
    Permission recordPermission() override { return permission; }
    void requestRecordPermission(std::function<void(bool)> completion) override { completion(false); }
    Permission permission;
};

class LogHeader : public apptest::ServiceFixture {
protected:
    void TearDown() override {
        loop->advance(10s);
        service.reset();
        loop->runPending();
        ServiceFixture::TearDown();
    }
    void start(std::shared_ptr<app::RecordPermissionLink> permission = nullptr) {
        auto env = environment();
        env.deviceName = [] { return std::string("ThinkStation P3"); };
        env.recordPermission = std::move(permission);
        service = app::QVServiceManager::create(env);
    }
    // The value of each row, in the order of the labels; fails when a label
    // is missing or out of order.
    std::vector<std::string> rows() {
        const std::string header = service->logging().logHeader();
        std::vector<std::string> values;
        std::size_t at = 0;
        for (const char* label : kLabels) {
            const std::size_t found = header.find(label, at);
            EXPECT_NE(found, std::string::npos) << label << " missing in\n" << header;
            if (found == std::string::npos) return values;
            if (!values.empty()) {
                // The previous value ends at the line break before this label
                // (the last label's break follows a double quote).
                std::string& previous = values.back();
                previous = header.substr(at, found - at);
                const std::string tail = std::string(label) == kLabels[12] ? "\"\n" : "\n";
                EXPECT_TRUE(previous.size() >= tail.size() &&
                            previous.compare(previous.size() - tail.size(), tail.size(), tail) == 0)
                    << label;
                previous.resize(previous.size() >= tail.size() ? previous.size() - tail.size() : 0);
            } else {
                EXPECT_EQ(found, 0u);
            }
            at = found + std::strlen(label);
            values.emplace_back();
        }
        values.back() = header.substr(at);
        return values;
    }
    std::string row(const char* label) {
        const auto values = rows();
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::string(kLabels[i]) == label) return values[i];
        return "<missing>";
    }

    std::shared_ptr<app::QVServiceManager> service;
};

TEST_F(LogHeader, NothingStoredStillGivesEveryRow) {
    settings->restControllerManagerVersion.setWrappedValue(12);
    start();
    const auto values = rows();
    ASSERT_EQ(values.size(), 13u);
    const auto system = platform::SystemVersion::current();
    const std::vector<std::string> expected{
        app::build::kAppVersion,
        app::build::kBuildNumber,
        system.name + " " + system.version,
        "ThinkStation P3",
        framework::qvString(settings->preferedCodec.wrappedValue()),
        std::string(qvlogging::localizedDescription(settings->preferedVerbosityLevel.wrappedValue())),
        "",
        "",
        "",
        "12",
        "",
        "UNKNOWN",
        "granted",
    };
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(system.name.empty());
    EXPECT_EQ(std::strlen(app::ServiceLogging::kMicrophonePermissionLabel), 25u);
    EXPECT_NE(service->logging().logHeader().find("\"\nMicrophone-Permission: granted"), std::string::npos);
}

TEST_F(LogHeader, ServerTypeNamesOnlyRPCAndREST) {
    start();
    const std::vector<std::pair<std::optional<app::ServerKind>, std::string>> table{
        {std::nullopt, "UNKNOWN"},  // before the first login
        {app::ServerKind::rpc, "RPC"},
        {app::ServerKind::rest, "REST"},
        {app::ServerKind::other, "UNKNOWN"},  // what the logout writes
    };
    for (const auto& [kind, text] : table) {
        SCOPED_TRACE(text);
        if (kind) app::writeServerKind(*preferences, *kind);
        EXPECT_EQ(row("ServerType: "), text);
    }
    (void)preferences->set(app::kServerTypeKey, std::int64_t{7});
    EXPECT_EQ(row("ServerType: "), "UNKNOWN");
}

TEST_F(LogHeader, ServerPrefersTheRPCLoginAndUserRowsFollowTheKeychain) {
    start();
    ASSERT_TRUE(keychain->updateRestUserData(
        std::make_shared<framework::RESTUserData>("rest.example:8443", apptest::validStoredToken())).ok());
    ASSERT_TRUE(keychain->setDisplayUsername(std::string("Ann Example")).ok());
    EXPECT_EQ(row("Server: "), "rest.example:8443");
    EXPECT_EQ(row("User Name: "), "Ann Example");
    ASSERT_TRUE(keychain->setRpcUserData(std::make_shared<framework::RPCUserData>("rpc.example", "sid", std::nullopt)).ok());
    EXPECT_EQ(row("Server: "), "rpc.example");
}

TEST_F(LogHeader, SIPRowsFollowTheDesktopsIPTelephonySwitch) {
    start();
    ASSERT_TRUE(
        keychain->setAuthInfo(framework::AuthInfo{"Ann", "ann", "7", "7b", "sip.example", "", "Zq9-secret", "", 0}).ok());
    ASSERT_TRUE(keychain->setIpTelephonyActiveMac(true).ok());
    const auto account = service->accountForRegister();
    ASSERT_TRUE(account);
    EXPECT_EQ(row("SIP User Name: "), account->username);
    EXPECT_EQ(row("SIP-Server: "), account->serverURL);
    EXPECT_FALSE(account->username.empty());
    EXPECT_EQ(service->logging().logHeader().find("Zq9-secret"), std::string::npos) << "no password in the header";

    ASSERT_TRUE(keychain->setIpTelephonyActiveMac(false).ok());
    EXPECT_EQ(row("SIP User Name: "), "");
    EXPECT_EQ(row("SIP-Server: "), "");
}

TEST_F(LogHeader, MicrophoneRowNamesEachPermission) {
    using P = app::RecordPermissionLink::Permission;
    for (const auto& [permission, text] : std::vector<std::pair<P, std::string>>{
             {P::granted, "granted"}, {P::denied, "denied"}, {P::undetermined, "undetermined"}}) {
        SCOPED_TRACE(text);
        start(std::make_shared<FixedPermission>(permission));
        EXPECT_EQ(row("Microphone-Permission: "), text);
        service.reset();
        loop->runPending();
    }
}

}  // namespace
