// The transport's notifications: device lists checked against the stored
// sessions, unchecked notifications passed on, and the switch.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "dazerer/interfaceApp/XmppTransport.h"

namespace {

class XmppTransportTest : public enginetest::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine_ = makeEngine(false, "alice");
        // The check compares against this id when a list is for the engine's own user.
        engine_->ownDeviceId_ = "own1";
        transport_ = std::make_unique<duzi::XmppTransport>(engine_.get());
    }
    // The record is just a word, not a serialised conversation. The device list check needs no
    // more than the stored user and device ids.
    void storeSession(const std::string& user, const std::string& device)
    {
        engine_->getStore().storeConversation(user, device, "alice", "record");
    }
    static std::string deviceList(const std::string& user, const std::vector<std::string>& devices)
    {
        // The keys are written out as literals, so a changed constant in the library shows up as a
        // failure. One device "b1" becomes {"dev_id":"b1"} inside the array.
        nlohmann::json list = {{"address", user}, {"address_full", user + "/r"}, {"devices", nlohmann::json::array()}};
        for (const auto& id : devices) {
            list["devices"].push_back({{"dev_id", id}});
        }
        return nlohmann::json{{"st_d_l", list}}.dump();
    }
    // Expects that one call adds exactly one notification before it returns, and hands back the
    // newest one.
    enginetest::Notification notifyOnce(const std::string& json, bool check)
    {
        const size_t before = recorder_.notifications().size();
        transport_->notify(json, check);
        const auto all = recorder_.notifications();
        EXPECT_EQ(all.size(), before + 1);
        // Type -1 matches no expected type, so the caller's checks fail cleanly instead of reading
        // the back of an empty list.
        return all.empty() ? enginetest::Notification{-1, {}, {}} : all.back();
    }

    std::unique_ptr<duzi::AppInterfaceImpl> engine_;
    // Declared after the engine, so destroyed before it; the transport was built with a plain
    // pointer to the engine.
    std::unique_ptr<duzi::XmppTransport> transport_;
};

TEST_F(XmppTransportTest, DeviceListsAgainstStoredSessions)
{
    storeSession("bob", "b1");
    storeSession("bob", "b2");
    struct Case {
        std::string json;
        int32_t type;
        std::string name;
    };
    // Bob has sessions for b1 and b2. {b1, b3} has the right count but an unknown id, {b1} a known
    // id but the wrong count, and both give type 1. Carol's entries have no usable id and still
    // count as a mismatch. Input without a readable list falls back to type 0 with an empty name.
    const std::vector<Case> cases = {
        {deviceList("alice", {"own1"}), 0, "alice"},     // own device only
        {deviceList("bob", {"b1", "b2"}), 0, "bob"},    // matches
        {deviceList("bob", {"b1", "b3"}), 1, "bob"},    // b3 has no session
        {deviceList("bob", {"b1"}), 1, "bob"},          // count differs
        {R"({"other":1})", 0, ""},                       // no device list
        {R"({"st_d_l":"text"})", 0, ""},                 // not an object
        {R"({"st_d_l":{"address":"bob","devices":{}}})", 0, ""},
        {"not json", 0, ""},
        {R"({"st_d_l":{"address":"carol","devices":[1,{"x":2}]}})", 1, "carol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto n = notifyOnce(c.json, true);
        EXPECT_EQ(n.type, c.type);
        EXPECT_EQ(n.name, c.name);
        // The text is passed on unchanged, even when it is not JSON.
        EXPECT_EQ(n.json, c.json);
    }
}

TEST_F(XmppTransportTest, UncheckedNotificationsAndTheSwitch)
{
    const std::string presence = R"({"st_pres":{"address":"bob"}})";
    const auto n = notifyOnce(presence, false);
    EXPECT_EQ(n.type, 0);
    EXPECT_EQ(n.name, "");
    EXPECT_EQ(n.json, presence);

    // From here on nothing may reach the application. Both paths are tried, one unchecked and one
    // checked list that would otherwise be type 1; the count stays at the one notification from
    // above.
    engine_->notifyToApp_ = false;
    transport_->notify(presence, false);
    transport_->notify(deviceList("bob", {"b9"}), true);
    EXPECT_EQ(recorder_.notifications().size(), 1u);
}

TEST_F(XmppTransportTest, ReceiveAlwaysAnswersZero)
{
    // The result is the same for an empty object and for text that does not parse, so a caller
    // cannot tell from it whether the message was usable.
    EXPECT_EQ(transport_->receiveMessage("{}"), 0);
    EXPECT_EQ(transport_->receiveMessage("broken"), 0);
}

} // namespace
