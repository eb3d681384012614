// The maker-service link against the HTTPS test server standing in for it.

#include <openssl/sha.h>

#include <cstdio>
#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Service/LogSendHelper.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "pjsipkit/SIPSettings.h"
#include "platform/HttpClient.h"

namespace {

using apptest::pbx;
using namespace std::chrono_literals;

constexpr const char* kWord = "ABCDEFG";
constexpr const char* kGoodConfig =
    R"({"rForeground":true,"rreachWithout":true,"rreachWith":false,"rtimeout":false,"pushSleep":1.5,"callDump":false,"mAudioH":true})";

class MakerService : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready";
        http = platform::HttpClient::create({std::nullopt, pbx().server->caFile()});
    }

    std::shared_ptr<app::LogSendHelper> helper(bool withAddress = true) {
        app::LogSendHelper::Options options;
        if (withAddress) options.baseAddress = pbx().server->baseUrl();
        options.reportWord = kWord;
        options.http = http;
        options.standardDefaults = preferences;
        options.sharedDefaults = settings;
        options.sipSettings = &sip;
        options.logger = logger;
        options.today = [this] { return today; };
        options.osVersion = "6.1";
        options.appVersion = "1.2";
        options.buildNumber = "34";
        options.pushType = 2;
        return app::LogSendHelper::create(options);
    }

    std::vector<testsupport::RecordedRequest> sent(const std::string& path) {
        std::vector<testsupport::RecordedRequest> found;
        auto requests = pbx().server->requests();
        if (requests)
            for (auto& r : *requests)
                if (r.path == path) found.push_back(r);
        return found;
    }

    bool waitForRequests(const std::string& path, std::size_t count) {
        for (int i = 0; i < 300 && sent(path).size() < count; ++i) std::this_thread::sleep_for(10ms);
        return sent(path).size() >= count;
    }

    void waitIdle(app::LogSendHelper& h) {
        for (int i = 0; i < 300 && h.sendInProgress(); ++i) std::this_thread::sleep_for(10ms);
    }

    std::shared_ptr<platform::HttpClient> http;
    sip::SIPSettings sip;
    std::string today = "20261217";
};

TEST_F(MakerService, ConfigurationAppliedOnlyWhenItDecodes) {
    const framework::AppProvisioningData before = settings->appProvisioningData.wrappedValue();
    struct Row {
        const char* name;
        int status;
        std::string body;
    };
    const std::vector<Row> bad{{"missing key", 200, R"({"rForeground":true})"},
                               {"wrong type", 200, std::string(kGoodConfig).replace(16, 4, "\"yes\"")},
                               {"not JSON", 200, "<html>"},
                               {"500", 500, "oops"}};
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(pbx().server->setRoute({"GET", "/app_config.php", {}, row.status, {}, row.body}));
        auto h = helper();
        apptest::Waiter<std::optional<framework::AppProvisioningData>> done;
        h->loadSharedConfig(done.callback());
        auto result = done.get();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
    }
    EXPECT_EQ(settings->appProvisioningData.wrappedValue(), before);

    ASSERT_TRUE(pbx().server->setRoute({"GET", "/app_config.php", {}, 200, {}, kGoodConfig}));
    sip.setAutoRegisterOnForeground(true);
    auto h = helper();
    h->loadSharedConfigAndApply();
    for (int i = 0; i < 300 && sip.pushSleepForRegistration() != 1.5; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sip.pushSleepForRegistration(), 1.5);
    EXPECT_TRUE(sip.autoRestartOnForeground());
    EXPECT_FALSE(sip.autoRegisterOnForeground());
    EXPECT_FALSE(settings->appProvisioningData.wrappedValue().callDump);
}

TEST_F(MakerService, OneReportADayAndOnlyAfterASuccess) {
    ASSERT_TRUE(pbx().server->setRoute({"GET", "/app.php", {}, 500, {}, ""}));
    auto h = helper();
    h->createLog("https://pbx.example", 7);
    h->createLog("https://pbx.example", 7);  // in flight: nothing more
    ASSERT_TRUE(waitForRequests("/app.php", 1));
    waitIdle(*h);
    EXPECT_EQ(sent("/app.php").size(), 1u);
    EXPECT_FALSE(preferences->string(app::LogSendHelper::kDayMarkerKey).has_value());  // 500 marks nothing

    ASSERT_TRUE(pbx().server->setRoute({"GET", "/app.php", {}, 200, {}, "ok"}));
    h->createLog("https://pbx.example", 7);
    ASSERT_TRUE(waitForRequests("/app.php", 2));
    waitIdle(*h);
    EXPECT_EQ(preferences->string(app::LogSendHelper::kDayMarkerKey), app::LogSendHelper::dayMarker(today));
    h->createLog("https://pbx.example", 7);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sent("/app.php").size(), 2u);

    today = "20261218";
    h->createLog("https://pbx.example", 7);
    EXPECT_TRUE(waitForRequests("/app.php", 3));

    // The report's fields, the query decoded by the server.
    const auto report = sent("/app.php").back().query;
    EXPECT_NE(report.find("info="), std::string::npos);
    std::vector<std::string> fields;
    std::string rest = report.substr(report.find("info=") + 5);
    for (auto at = rest.find(';'); at != std::string::npos; at = rest.find(';')) {
        fields.push_back(rest.substr(0, at));
        rest.erase(0, at + 1);
    }
    fields.push_back(rest);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[0], "20261218");
    EXPECT_EQ(fields[1], h->encryptedInfoField("pbx.example"));
    EXPECT_EQ(fields[2], "ios6.1");
    EXPECT_EQ(fields[3], "true");
    EXPECT_EQ(fields[4], "7");
    EXPECT_EQ(fields[5], "1.2_34");
    EXPECT_EQ(fields[6], "2");
    EXPECT_EQ(fields[7], h->encryptedInfoField(""));
    EXPECT_EQ(fields[8].size(), 32u);
}

TEST_F(MakerService, FieldMatchesOpenssl) {
    auto h = helper();
    const std::string field = h->encryptedInfoField("https://pbx.example=;:8443");
    unsigned char key[32];
    SHA256(reinterpret_cast<const unsigned char*>(kWord), 7, key);
    std::string keyHex;
    for (unsigned char b : key) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        keyHex += pair;
    }
    const std::string command = "printf '%s' 'pbx.example:8443' | openssl enc -aes-256-cbc -K " + keyHex +
                                " -iv 00000000000000000000000000000000 | od -An -tx1 -v | tr -d ' \\n'";
    std::string expected;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) expected += buffer;
        ::pclose(pipe);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(field, expected);
    EXPECT_EQ(h->encryptedInfoField("pbx.example:8443"), field);
}

TEST_F(MakerService, DumpsOnlyWithCallDump) {
    ASSERT_TRUE(pbx().server->setRoute({"POST", "/app_call_dump.php", {}, 200, {}, ""}));
    auto h = helper();
    auto data = settings->appProvisioningData.wrappedValue();
    data.callDump = false;
    settings->appProvisioningData.setWrappedValue(data);
    h->sendDump("first");
    data.callDump = true;
    settings->appProvisioningData.setWrappedValue(data);
    h->sendDump("second");
    ASSERT_TRUE(waitForRequests("/app_call_dump.php", 1));
    std::this_thread::sleep_for(100ms);
    const auto dumps = sent("/app_call_dump.php");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].body, "second");
}

TEST_F(MakerService, NothingSentWithoutABaseAddress) {
    auto h = helper(false);
    h->createLog("pbx.example", 7);
    h->sendDump("dump");
    h->sendMetric("{}");
    std::this_thread::sleep_for(100ms);
    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->empty());
    EXPECT_FALSE(h->sendInProgress());
    EXPECT_GE(capture->count("No app-info service configured"), 1);
}

TEST_F(MakerService, PlainHttpAddressIsRefusedAndFreesTheReport) {
    app::LogSendHelper::Options options;
    options.baseAddress = "http://localhost:" + std::to_string(pbx().server->port());
    options.reportWord = kWord;
    options.http = http;
    options.standardDefaults = preferences;
    options.sharedDefaults = settings;
    options.logger = logger;
    options.today = [] { return std::string("20261217"); };
    auto h = app::LogSendHelper::create(options);
    h->createLog("pbx.example", 7);
    EXPECT_FALSE(h->sendInProgress());
    EXPECT_EQ(capture->count("Erorr sending. erro in url"), 1);
    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->empty());
}

}  // namespace
