// The local PBX's record of the calls its kamailio carries: a real kamailio
// routes an answered call and a call answered busy between SIPp user agents
// and refuses a call to a number nobody registered, and the call histories
// made from its log name each call for both sides (outgoing; received, or
// missed and unread), before the seeded entries.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

#include "CallRecords.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

// "status read number name duration>0" of each entry.
std::vector<std::string> entries(const std::string& json) {
    std::vector<std::string> out;
    for (const auto& value : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        const auto entry = value.toObject();
        out.push_back(entry["status"].toString().toStdString() + " " + (entry["read"].toBool() ? "read" : "unread") +
                      " " + entry["number"].toString().toStdString() + " " + entry["name"].toString().toStdString());
    }
    return out;
}

TEST(LocalPbxCallRecords, AnsweredAndRefusedCallsReachBothHistoriesOnce) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = "201", .password = "Record-Pw7"});
    ASSERT_TRUE(kamailio) << kamailio.error();
    const std::string target = "127.0.0.1:" + std::to_string((*kamailio)->udpPort());
    auto callee = [&](const std::string& scenario, const std::string& number) {
        testsupport::Sipp::Options uas;
        uas.scenario = scenario;
        uas.timeout = 30s;
        auto started = testsupport::Sipp::start(uas);
        EXPECT_TRUE(started) << started.error();
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number;
        reg.target = target;
        reg.keys["contact_port"] = std::to_string((*started)->port());
        auto registered = testsupport::Sipp::run(reg);
        EXPECT_TRUE(registered && registered->exitCode == 0);
        return started ? std::move(*started) : nullptr;
    };
    auto answering = callee("uas_answer.xml", "202");
    auto busy = callee(testsupport::sourcePath("tests/app/sipp/uas_busy_logging_number.xml").string(), "203");
    ASSERT_TRUE(answering && busy);
    for (const char* number : {"202", "203", "209"}) {
        testsupport::Sipp::Options call;
        call.scenario = "uac_invite.xml";  // from "caller", hangs up once answered
        call.service = number;
        call.target = target;
        ASSERT_TRUE(testsupport::Sipp::run(call));
    }

    localpbx::CallRecords records;
    const std::vector<localpbx::LocalUser> users{{"carl", "Carl", "caller", "", ""}, {"ben", "Ben", "202", "", ""}};
    const std::string seeded = R"([{"callerHistoryID":101,"number":"209","status":"Outgoing","read":true,"name":"Old"}])";
    std::vector<localpbx::RecordedCall> finished;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (finished.size() < 3 && std::chrono::steady_clock::now() < end) {
        records.read((*kamailio)->logTail(2000));
        finished = records.finished();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(finished.size(), 3u) << (*kamailio)->logTail(60);
    EXPECT_TRUE(finished[0].answered);
    EXPECT_FALSE(finished[1].answered);
    EXPECT_FALSE(finished[2].answered);
    // The caller of the refused call is not left on the phone.
    EXPECT_EQ(records.callNote("caller"), "");
    EXPECT_FALSE(records.read((*kamailio)->logTail(2000))) << "lines read again change nothing";

    EXPECT_EQ(entries(records.historyJson("caller", users, seeded)),
              (std::vector<std::string>{"Outgoing read 209 209", "Outgoing read 203 203", "Outgoing read 202 Ben",
                                        "Outgoing read 209 Old"}));
    EXPECT_EQ(entries(records.historyJson("202", users, "[]")), std::vector<std::string>{"Incoming_Received read caller Carl"});
    EXPECT_EQ(entries(records.historyJson("203", users, "[]")), std::vector<std::string>{"Incoming_Missed unread caller Carl"});
}

}  // namespace
