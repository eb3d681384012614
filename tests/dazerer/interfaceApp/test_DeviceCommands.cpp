// Rescans, re-keys and device checks between engines over the in-memory hub,
// and the waits of the device commands.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "EngineHub.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace devicecommandstest {

using namespace duzi;
using namespace std::chrono_literals;
using enginehub::EngineHub;
using enginehub::HubDevice;
using nlohmann::json;

namespace {

// Prepares and sends one normal message, then returns the transport id of the first prepared copy,
// or 0 if nothing was prepared. The tests assert on a result other than 0 before they wait for
// deliveries.
uint64_t sendTo(HubDevice& from, const std::string& to, const std::string& text)
{
    int32_t code = 1;
    const std::string descriptor =
        json{{"address", to}, {"msg_id", generateMsgIdTime()}, {"content", text}, {"sec", true}}.dump();
    auto prepared = from.engine().prepareMessage(descriptor, "", "", MSG_NORMAL, &code);
    EXPECT_EQ(SUCCESS, code) << from.engine().getErrorInfo();
    // EXPECT_EQ above does not leave the function, so a failed preparation gets here. Calling
    // front() on an empty list would be undefined.
    if (prepared->empty()) {
        return 0;
    }
    from.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*prepared));
    return prepared->front()->transportId;
}

// Parses the descriptor, not the attributes: a ping has empty content here and is recognised by
// its attributes.
std::string contentOf(const enginehub::Delivered& delivered)
{
    return json::parse(delivered.descriptor)["content"];
}

// Two users with one device each, all on one hub. Tests add siblings and partner devices as they
// need them.
class DeviceCommands : public ::testing::Test {
protected:
    // Declared before alice and bob, because members are initialised in this order and both
    // references come from the hub. They stay in use while tests add more devices, so addDevice
    // must not move existing ones.
    EngineHub hub;
    HubDevice& alice = hub.addDevice("alice@hub", "1001");
    HubDevice& bob = hub.addDevice("bob@hub", "2001");
};

} // namespace

// Alice's new device first gets a ping, which sets up the session, and after that it takes part in
// her normal traffic.
TEST_F(DeviceCommands, RescanOfTheOwnUserPingsTheNewSiblingWhichThenGetsCarbonsAndReplies)
{
    HubDevice& alice2 = hub.addDevice("alice@hub", "1002");
    alice.engine().rescanUserDevices("alice@hub");
    // The rescan returned after its ping job ran: the sibling has the ping.
    ASSERT_TRUE(alice2.waitDelivered(1));
    // A ping is a message with msg_type 1 and no text; the command itself travels in the
    // attributes.
    const json ping = json::parse(alice2.delivered()[0].descriptor);
    EXPECT_EQ(1, ping["msg_type"]);
    EXPECT_EQ("", ping["content"]);
    EXPECT_EQ(PING_COMMAND, alice2.delivered()[0].attributes);
    ASSERT_EQ(1u, alice.reports().size());
    EXPECT_EQ(0, alice.reports()[0].code);

    ASSERT_NE(0u, sendTo(alice, "bob@hub", "carbon me"));
    ASSERT_TRUE(bob.waitDelivered(1));
    // Counts are totals since the start: delivery 0 is the ping, so the carbon is the second one,
    // at index 1.
    ASSERT_TRUE(alice2.waitDelivered(2));
    EXPECT_EQ("carbon me", contentOf(alice2.delivered()[1]));
    EXPECT_EQ(true, json::parse(alice2.delivered()[1].descriptor)["sibling"]);

    // A second rescan finds nothing new and sends nothing.
    alice.engine().rescanUserDevices("alice@hub");
    // No wait is needed before this check, since a rescan returns after its ping job ran. A second
    // ping would have made it three reports.
    EXPECT_EQ(2u, alice.reports().size());  // the ping and the message
}

// Covers both directions of a rescan: a device the server lists but alice does not know, and one
// she knows but the server does not list.
TEST_F(DeviceCommands, RescanPingsANewDeviceOfThePartnerAndDropsAGoneOne)
{
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "before"));
    ASSERT_TRUE(bob.waitDelivered(1));
    HubDevice& bob2 = hub.addDevice("bob@hub", "2002");
    alice.engine().rescanUserDevices("bob@hub");
    ASSERT_TRUE(bob2.waitDelivered(1));
    EXPECT_EQ(PING_COMMAND, bob2.delivered()[0].attributes);
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "to both"));
    ASSERT_TRUE(bob.waitDelivered(2));
    ASSERT_TRUE(bob2.waitDelivered(2));
    EXPECT_EQ("to both", contentOf(bob2.delivered()[1]));

    // A stored device that the servers no longer list is deleted.
    std::list<std::string> ids;
    // Stores a conversation for device 2999, which was never added to the hub, so the next rescan
    // finds it in the store and not on the list.
    alice.engine().getStore().storeConversation("bob@hub", "2999", "alice@hub", "{}");
    alice.engine().rescanUserDevices("bob@hub");
    alice.engine().getStore().getLongDeviceIds("bob@hub", "alice@hub", ids);
    // Compares the whole list, so 2999 must be gone and the devices with real sessions must have
    // survived.
    EXPECT_EQ((std::list<std::string>{"2001", "2002"}), ids);
}

// One message in each direction comes first, so both sides hold a session that has been used
// before bob's half is deleted.
TEST_F(DeviceCommands, ReKeyRecoversAfterThePartnerLostItsRatchetState)
{
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "one"));
    ASSERT_TRUE(bob.waitDelivered(1));
    ASSERT_NE(0u, sendTo(bob, "alice@hub", "two"));
    ASSERT_TRUE(alice.waitDelivered(1));

    // Bob loses his session with alice; her next message cannot be read.
    bob.drain();
    // Deletes bob's side alone. Alice still holds her session and goes on encrypting with it,
    // which is why bob cannot read her next message.
    bob.engine().getStore().deleteConversation("alice@hub", "1001", "bob@hub");
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "lost"));
    // Bob's first report belongs to his own message "two"; the second is the refused "lost", with
    // a negative code.
    ASSERT_TRUE(bob.waitReports(2));
    EXPECT_LT(bob.reports().back().code, 0);

    alice.engine().reKeyDevice("bob@hub", "2001");
    // "lost" was reported but not delivered, so the ping of the re-key is bob's second delivery,
    // at index 1.
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ(PING_COMMAND, bob.delivered()[1].attributes);
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "after re-key"));
    ASSERT_TRUE(bob.waitDelivered(3));
    EXPECT_EQ("after re-key", contentOf(bob.delivered()[2]));
    // The answer shows that the new session works from bob's side as well, not just for alice's
    // messages.
    ASSERT_NE(0u, sendTo(bob, "alice@hub", "reply after re-key"));
    ASSERT_TRUE(alice.waitDelivered(2));
    EXPECT_EQ("reply after re-key", contentOf(alice.delivered()[1]));
}

// Two cases in which a re-key has nothing to do: the device is alice's own, or no session with it
// exists.
TEST_F(DeviceCommands, ReKeyOfTheOwnDeviceOrAnUnknownDeviceSendsNothing)
{
    alice.engine().reKeyDevice("alice@hub", "1001");
    alice.engine().reKeyDevice("bob@hub", "2001");  // no session yet
    // Draining first gives a wrongly queued job the chance to run; without it the empty checks
    // could pass too early.
    alice.drain();
    EXPECT_TRUE(alice.reports().empty());
    EXPECT_TRUE(hub.sent().empty());
}

TEST_F(DeviceCommands, OwnDeviceAndPreKeyChecksAgainstTheHub)
{
    EXPECT_EQ(SUCCESS, alice.engine().validateOwnDevice());
    EXPECT_EQ(SUCCESS, alice.engine().validatePreKeys());
    EXPECT_EQ(SUCCESS, alice.engine().checkCleanDeviceBundleData());
    EXPECT_EQ(SUCCESS, alice.engine().compareServerDeviceData()) << "no REST server: nothing to compare";
    auto [list, code] = alice.engine().readDeviceListServer("bob@hub");
    ASSERT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("2001", *list->front()->devId);

    // One more stored one-time pre-key than published.
    EXPECT_EQ(SUCCESS, alice.engine().newPreKeys(0));
    // The key goes into alice's store but is not published, so the two counts differ.
    // updatePreKeys below brings store and server into line again.
    PreKeys::generatePreKeys(alice.engine().getStore(), 1);
    EXPECT_EQ(GENERIC_ERROR, alice.engine().validatePreKeys());
    EXPECT_EQ(SUCCESS, alice.engine().updatePreKeys());
    EXPECT_EQ(SUCCESS, alice.engine().validatePreKeys());
    // The argument combines flags: 1 repairs, 2 runs the full scan and 3 does both. The value 4
    // contains neither and is refused.
    EXPECT_EQ(ILLEGAL_ARGUMENT, alice.engine().checkAndRepairServerDeviceData(4));
    EXPECT_EQ(SUCCESS, alice.engine().checkAndRepairServerDeviceData(1));
}

// Checks the limit of ten pings in one rescan, and that devices left out are still unknown to
// alice and get their ping in a later scan.
TEST_F(DeviceCommands, ARescanPingsAtMostTenNewDevicesAndAFullScanCoversEveryUser)
{
    std::vector<HubDevice*> more;
    // Adds eleven devices, 2002 to 2012. With 2001 from the fixture, alice's first message creates
    // twelve sessions.
    for (int i = 2; i <= 12; ++i) {
        more.push_back(&hub.addDevice("bob@hub", std::to_string(2000 + i)));
    }
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "first"));  // a session with 2001 .. 2012
    ASSERT_TRUE(bob.waitDelivered(1));
    for (auto* device : more) {
        ASSERT_TRUE(device->waitDelivered(1));
    }
    // Twelve devices alice has no session with.
    std::vector<HubDevice*> fresh;
    // Adds 2013 to 2024, twelve devices and so two more than one rescan pings.
    for (int i = 13; i <= 24; ++i) {
        fresh.push_back(&hub.addDevice("bob@hub", std::to_string(2000 + i)));
    }
    // Must exist before the rescan, as the log lines counted below are written during that call.
    enginetest::LogCapture log;
    alice.engine().rescanUserDevices("bob@hub");
    // Every device is drained before the first count, so a missing ping means it was not sent, not
    // that it is late.
    for (size_t i = 0; i < fresh.size(); ++i) {
        fresh[i]->drain();
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        // Indexes 0 to 9, devices 2013 to 2022, have one ping each; 2023 and 2024 have none.
        EXPECT_EQ(i < 10 ? 1u : 0u, fresh[i]->delivered().size()) << fresh[i]->deviceId();
    }
    EXPECT_EQ(2u, log.count("Too many device detected on user account: bob@hub"));
    EXPECT_EQ(1u, log.count("new devices: 12"));

    // The full scan rescans alice herself and bob: the two skipped devices
    // get their ping now.
    EXPECT_EQ(SUCCESS, alice.engine().checkAndRepairServerDeviceData(2));
    // Index 10 is device 2023, the first one the earlier rescan left out.
    fresh[10]->drain();
    EXPECT_EQ(1u, fresh[10]->delivered().size());
}

TEST_F(DeviceCommands, PublishedPreKeysWithAnotherIdAreMissing)
{
    // Same count, one id different: a stored key the server does not have.
    auto& store = alice.engine().getStore();
    auto published = hub.bundle("alice@hub", "1001");
    // Removes a key that the server does have and then creates another one. The count stays equal
    // and just the ids differ, so comparing counts would not notice.
    store.removePreKey(published->preKeys->front()->keyId);
    PreKeys::generatePreKeys(store, 1);
    EXPECT_EQ(DATA_MISSING, alice.engine().validatePreKeys());
    // The lambda runs at once and keeps the order: the bundle is deleted first, then validated. A
    // missing bundle has its own code, distinct from a missing key.
    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, [&] {
        hub.forgetBundle("alice@hub", "1001");
        return alice.engine().validatePreKeys();
    }());
}

// Sets up both kinds of leftovers on alice's account: 1099 is listed without a bundle, and 1098
// has a bundle without a list entry.
TEST_F(DeviceCommands, TheCleanUpRemovesListEntriesWithoutBundleAndBundlesWithoutEntry)
{
    hub.setListEntry("alice@hub", {"1099", "gone", ""});
    EngineHub::StoredBundle orphan;
    // Filler of 32 bytes for each key; the clean-up is judged by which device ids remain, not by
    // key contents.
    orphan.identity = std::string(32, '\x09');
    orphan.signedKey = std::string(32, '\x09');
    hub.publishBundle("alice@hub", "1098", orphan);

    // CORRUPT_DATA tells that something had to be removed. The same call at the end answers
    // SUCCESS because nothing is left to clean.
    EXPECT_EQ(CORRUPT_DATA, alice.engine().checkCleanDeviceBundleData());
    EXPECT_EQ(std::vector<std::string>{"1001"}, hub.deviceIds("alice@hub"));
    EXPECT_EQ(std::vector<std::string>{"1001"}, hub.bundleDeviceIds("alice@hub"));
    EXPECT_EQ(std::vector<std::string>{"2001"}, hub.deviceIds("bob@hub")) << "only the own account is cleaned";
    EXPECT_EQ(SUCCESS, alice.engine().checkCleanDeviceBundleData());
}

// Goes through the repairs one after another on the same engine: differing pre-keys, a missing
// list entry, a missing bundle, and finally both together with a full scan. Each part relies on
// the repaired state that the one before it left.
TEST_F(DeviceCommands, RepairRepublishesWhatTheServerLacksAndAnswersTwo)
{
    auto& store = alice.engine().getStore();
    // Stored one-time pre-keys differ from the published ones; without a
    // hardware identifier nothing is repaired.
    PreKeys::generatePreKeys(store, 1);
    EXPECT_EQ(DATA_MISSING, alice.engine().checkAndRepairServerDeviceData(1));
    {
        // The identifier and the name must reach the store, because the repair works from the
        // stored local conversation. The block ends the life of this copy before the repair runs.
        auto local = DuziConversation::loadLocalConversation("alice@hub", store);
        local->setHwIdentifier("hw-1001");
        local->setDeviceName("alice laptop");
        ASSERT_EQ(0, local->storeConversation(store));
    }
    // Taken before the repair, so that the check below proves exactly one new publication and not
    // just a bundle that was there already.
    const int published = hub.bundlePublications("alice@hub", "1001");
    EXPECT_EQ(2, alice.engine().checkAndRepairServerDeviceData(1));
    EXPECT_EQ(published + 1, hub.bundlePublications("alice@hub", "1001"));
    EXPECT_EQ(SUCCESS, alice.engine().validatePreKeys());
    EXPECT_EQ(SUCCESS, alice.engine().checkAndRepairServerDeviceData(1)) << "nothing left to repair";

    // The own device taken off the list: its bundle node is no orphan; the
    // first repair lists the device again under its name.
    hub.unlist("alice@hub", "1001");
    EXPECT_EQ(DEVICE_NOT_XMPP, alice.engine().validateOwnDevice());
    // The answer 2 means that something was repaired, while SUCCESS means that nothing had to be.
    EXPECT_EQ(2, alice.engine().checkAndRepairServerDeviceData(1));
    const auto entries = hub.listEntries("alice@hub");
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("1001", entries[0].deviceId);
    // The name was set in the stored local conversation further up; the server had lost it
    // together with the entry.
    EXPECT_EQ("alice laptop", entries[0].name);
    EXPECT_EQ(SUCCESS, alice.engine().validateOwnDevice());
    EXPECT_EQ(SUCCESS, alice.engine().validatePreKeys());

    // The own bundle deleted while the device stays listed: the first repair
    // publishes it again instead of unlisting the device.
    hub.forgetBundle("alice@hub", "1001");
    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, alice.engine().validatePreKeys());
    // Answers SUCCESS although the own entry has no bundle now. The clean-up spares the own
    // device, unlike the entry 1099 in the test above.
    EXPECT_EQ(SUCCESS, alice.engine().checkCleanDeviceBundleData());
    EXPECT_EQ(std::vector<std::string>{"1001"}, hub.deviceIds("alice@hub"));
    EXPECT_EQ(2, alice.engine().checkAndRepairServerDeviceData(1));
    EXPECT_EQ(std::vector<std::string>{"1001"}, hub.bundleDeviceIds("alice@hub"));
    EXPECT_EQ(SUCCESS, alice.engine().validatePreKeys());

    // Repair and full scan: a repaired device goes on to the scan.
    hub.unlist("alice@hub", "1001");
    hub.forgetBundle("alice@hub", "1001");
    // With both flags set the result is that of the scan, SUCCESS, and not the 2 that a repair
    // alone would answer.
    EXPECT_EQ(SUCCESS, alice.engine().checkAndRepairServerDeviceData(3));
    EXPECT_EQ(SUCCESS, alice.engine().validateOwnDevice());
}

// Names and creation times from the server's list must reach the store without disturbing sessions
// or causing traffic.
TEST_F(DeviceCommands, ARescanRefreshesTheNamesAndTimesOfListedDevices)
{
    ASSERT_NE(0u, sendTo(alice, "bob@hub", "hello"));
    ASSERT_TRUE(bob.waitDelivered(1));
    hub.setListEntry("alice@hub", {"1001", "alice laptop", "2026-01-02T03:04:05Z"});
    hub.setListEntry("bob@hub", {"2001", "bob phone", "2025-12-24T18:00:00Z"});
    // Taken after the first message, so that any ping from the two rescans would show as a
    // difference.
    const size_t sentBefore = hub.sent().size();
    alice.engine().rescanUserDevices("alice@hub");
    alice.engine().rescanUserDevices("bob@hub");

    auto& store = alice.engine().getStore();
    // The own device's name and time are kept in the local conversation, while those of bob's
    // device are kept in alice's conversation with it.
    auto local = DuziConversation::loadLocalConversation("alice@hub", store);
    EXPECT_EQ("alice laptop", local->getDeviceName());
    EXPECT_EQ("2026-01-02T03:04:05Z", local->getDeviceCreationTime());
    auto own = alice.engine().getOwnDeviceInfo();
    ASSERT_TRUE(own);
    EXPECT_EQ("alice laptop", *own->deviceName);
    auto conv = DuziConversation::loadConversation("alice@hub", "bob@hub", "2001", store);
    EXPECT_EQ("bob phone", conv->getDeviceName());
    EXPECT_EQ("2025-12-24T18:00:00Z", conv->getDeviceCreationTime());
    // A refresh that stored a new conversation in place of the old one would leave the root key
    // empty.
    EXPECT_FALSE(conv->getRK().empty()) << "the session itself stays";
    EXPECT_EQ(sentBefore, hub.sent().size()) << "no new device, no ping";
}

// Uses a single engine without the hub, so that a test can hold its command thread or set its
// members directly.
class DeviceCommandWaits : public enginetest::EngineFixture {};

TEST_F(DeviceCommandWaits, AStaleCompletionFreesNoLaterWaiter)
{
    auto engine = makeEngine(true);
    // The command thread is held in the report of a first job.
    std::promise<void> release;
    // Shared, because the callback is stored as a copyable function and may wait on it for more
    // than one report; a plain future can be neither copied nor waited on by several holders.
    std::shared_future<void> released = release.get_future().share();
    recorder_.onReport = [released](const enginetest::StateReport&) { released.wait(); };
    engine->addMsgInfoToRunQueue(enginetest::sendJob(0x101));

    // The command thread is blocked, so this short limit is what lets the first rescan return at
    // all.
    engine->setDeviceCommandWaitLimit(100ms);
    engine->rescanUserDevices("bob");  // ticket 1 gives up; its job still waits
    // Longer than the test's own waits together, about 5.4 seconds, so the second request cannot
    // end through its own limit and be taken for a completed one.
    engine->setDeviceCommandWaitLimit(10s);
    auto waiter = std::async(std::launch::async, [&] { engine->rescanUserDevices("bob"); });
    // Gives the other thread time to enter its wait, so that the stale completion meets a waiter.
    std::this_thread::sleep_for(100ms);
    engine->completeSendAction(ReScanDone, 1);  // a completion of the first request
    // A timeout is the wanted result here: the completion carried ticket 1, and the waiter holds a
    // later ticket.
    EXPECT_EQ(std::future_status::timeout, waiter.wait_for(300ms));
    // Frees the command thread, which works through the queued jobs and then completes the second
    // request properly.
    release.set_value();
    EXPECT_EQ(std::future_status::ready, waiter.wait_for(5s));
}

// Registers what the engine asks of the REST key server.
class RecordingRest : public RestKeyServer {
public:
    // Like the other overrides, notes the call and reports success, leaving the key data with the
    // caller.
    int32_t updateKeyBundle(const std::string&, const DhPublicKey&, std::unique_ptr<PreKeys::PreKeyData>&,
                            std::unique_ptr<PreKeys::PreKeyList>&) override
    {
        calls.push_back("upload");
        return SUCCESS;
    }
    int32_t initializeUserData(const std::string& user, const std::string&, const std::string& deviceId,
                               const std::string&, const std::string& hw, const DhPublicKey&,
                               const DhPublicKey&) override
    {
        calls.push_back("register " + user + " " + deviceId + " " + hw);
        return SUCCESS;
    }
    std::pair<int32_t, std::unique_ptr<DeviceInfoList>> readDeviceList(const std::string& user) override
    {
        calls.push_back("list " + user);
        // An empty list means the server knows no device of the user, which is why a registration
        // follows in the test below.
        return {SUCCESS, std::make_unique<DeviceInfoList>()};
    }
    std::vector<std::string> calls;
};

// A synchronisation before the start has no command thread to wait for, so it must finish inside
// the call itself.
TEST_F(DeviceCommandWaits, BeforeTheEngineRunsTheSyncRunsOnTheCallersThread)
{
    auto engine = makeEngine(false, "alice@host");
    // The engine has not been started, so the test sets its device id by hand; it comes back in
    // the recorded registration.
    engine->ownDeviceId_ = "77";
    auto identity = EcCurve::generateKeyPair(Curve25519);
    auto local = DuziConversation::loadLocalConversation("alice@host", engine->getStore());
    // The registration hands over public keys, so the stored local conversation needs an identity
    // key pair first.
    local->setDHIs(std::make_unique<const DhKeyPair>(*identity));
    ASSERT_EQ(0, local->storeConversation(engine->getStore()));
    engine->xmppClient_ = std::make_unique<enginetest::RecordingChatMain>();
    auto rest = std::make_unique<RecordingRest>();
    // Taken before the move empties rest. The recorder itself does not move in memory, so the
    // pointer stays valid as long as the engine owns it.
    auto* calls = &rest->calls;
    engine->restServer_ = std::move(rest);

    engine->synchronizeRestServer("hw-9");  // returns: no command thread needed
    ASSERT_GE(calls->size(), 2u);
    // The REST server gets the bare name: "alice@host" becomes "alice" in both calls.
    EXPECT_EQ("list alice", (*calls)[0]);
    EXPECT_EQ("register alice 77 hw-9", (*calls)[1]);
    // Re-key and rescan need the command thread: they log and return.
    engine->reKeyDevice("bob@host", "1");
    engine->rescanUserDevices("bob@host");
    EXPECT_TRUE(engine->cmdQueueEmpty());
}

// A report callback runs on the command thread. Waiting there for a job of the same thread could
// not succeed, so both calls must refuse.
TEST_F(DeviceCommandWaits, WaitingCallsOnTheCommandThreadRefuse)
{
    auto engine = makeEngine(true);
    std::promise<int32_t> codes;
    recorder_.onReport = [&](const enginetest::StateReport&) {
        engine->rescanUserDevices("bob");
        const int32_t rescan = engine->getErrorCode();
        // Clears the code of the first refusal; otherwise the second check would pass even if
        // reKeyDevice set nothing.
        engine->setErrorCode(0);
        engine->reKeyDevice("bob", "1");
        // A promise takes one value, which fits the single job queued below and its one report.
        codes.set_value(rescan == WRONG_THREAD && engine->getErrorCode() == WRONG_THREAD ? WRONG_THREAD : 0);
    };
    engine->addMsgInfoToRunQueue(enginetest::sendJob(0x101));
    auto future = codes.get_future();
    // The bounded wait turns a callback that blocks into a failed test before get() is reached.
    ASSERT_EQ(std::future_status::ready, future.wait_for(10s));
    EXPECT_EQ(WRONG_THREAD, future.get());
}

} // namespace devicecommandstest
