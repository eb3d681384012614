// The bridge on a fake engine: the operations' adapters and neutral results,
// the engine's callbacks, log levels and the module log, start failures that
// need no server, and logoff racing running calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "BridgeFakeEngine.h"
#include "BridgeState.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include <gloox/error.h>
#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "testsupport/TempDir.h"

using namespace dazererkit;
using bridgetest::FakeClient;
using bridgetest::FakeEngine;

namespace {

// Puts a fake engine behind the bridge's static functions. The bridge owns the engine, whereas the
// fixture owns the client, so a test can still read the client's counters after a logoff has ended
// the engine.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bridge's state is static and shared by the tests of this binary, so an engine left
        // by an earlier one has to go first.
        AppInterfaceBridge::deleteEngine();
        auto engine = std::make_unique<FakeEngine>();
        // Taken before the move below empties the unique_ptr. It may be used only as long as the
        // bridge keeps the engine, so not after a logoff.
        engine_ = engine.get();
        client_ = std::make_unique<FakeClient>();
        AppInterfaceBridge::adoptEngine(std::move(engine), client_.get());
    }
    void TearDown() override
    {
        // The engine goes while client_ still exists, since it stops the client as it ends. The
        // callbacks are cleared too, because they are static and may hold references to locals of
        // the finished test.
        AppInterfaceBridge::deleteEngine();
        AppInterfaceBridge::setReceiveCallback(nullptr);
        AppInterfaceBridge::setHttpHelperFunc(nullptr);
        AppInterfaceBridge::setStateReportCallback(nullptr);
    }
    FakeEngine* engine_ = nullptr;
    std::unique_ptr<FakeClient> client_;
};

// All paths lie in the given folder, which is also the folder of the lock file. The key is a
// parameter so that a test can choose its length.
SetupData setupIn(const std::filesystem::path& folder, std::vector<uint8_t> key)
{
    return SetupData("alice@localhost", "pw", (folder / "conv.db").string(), (folder / "repo.db").string(),
                     std::move(key), "localhost", folder.string(), 1, ChatLibLogLevel::error);
}

TEST_F(BridgeTest, PrepareMessagePassesEmptyTextsAndMapsRecordsOrTheError)
{
    // The id needs more than 32 bits: cut to 32 it would come back as 0x34567801 and fail the
    // check below.
    engine_->prepareAnswer = {{0x1234567801ull, "11|22"}};
    auto prepared = AppInterfaceBridge::prepareMessage(std::string("{}"), std::nullopt, std::nullopt, 2);
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->size(), 1u);
    EXPECT_EQ((*prepared)[0].transportID(), 0x1234567801ull);
    EXPECT_EQ((*prepared)[0].receiverInfo(), "11|22");
    // Absent texts reach the engine as empty ones; the fake notes the arguments as strings, hence
    // "2" for the number.
    EXPECT_EQ(engine_->prepared[0], (std::vector<std::string>{"{}", "", "", "2"}));

    // A negative code from the engine gives no result at all; the code is passed on in the error
    // under the bridge's own domain.
    engine_->prepareCode = -15;
    std::optional<KitError> error;
    EXPECT_FALSE(AppInterfaceBridge::prepareMessage(std::string("{}"), std::nullopt, std::nullopt, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -15);
    // Compared letter for letter, so the odd spelling belongs to what the test expects.
    EXPECT_EQ(error->description, "a Error in Prepairing Message");
    EXPECT_EQ(error->domain, kAppInterfaceBridgeErrorDomain);
}

TEST_F(BridgeTest, AdaptersPassIdsDatesAndTextsUnchanged)
{
    // Bit 31 is set in 0x80000001. Had the id passed through a signed 32-bit number, it would
    // arrive as 0xFFFFFFFF80000001.
    EXPECT_EQ(AppInterfaceBridge::removePreparedMessages({0x80000001ull, 7}), 2);
    EXPECT_EQ(engine_->removed, (std::vector<uint64_t>{0x80000001ull, 7}));
    EXPECT_EQ(AppInterfaceBridge::doSendMessages({PreparedMessageDataBridge(9, "x")}), 1);
    EXPECT_EQ(engine_->sent, (std::vector<uint64_t>{9}));
    // An empty list is no error: the answer is 0 messages sent.
    EXPECT_EQ(AppInterfaceBridge::doSendMessages({}), 0);

    // The odd 123 ms show that the date goes down in milliseconds and is not cut to seconds.
    EXPECT_TRUE(AppInterfaceBridge::queryMessagesSince(ChatDate(std::chrono::milliseconds(1700000000123))));
    EXPECT_EQ(engine_->queriedSince, 1700000000123);

    EXPECT_EQ(AppInterfaceBridge::removeDeviceAndPrekeyBundle(""), -1);
    EXPECT_EQ(engine_->removedDevice, "");
    EXPECT_TRUE(AppInterfaceBridge::getDeviceInfoforUser("").empty());
    // Still zero after the empty user name, so the bridge answered that one without raising the
    // fake's count. The check has to stand before bob is asked.
    EXPECT_EQ(engine_->calls, 0);
    const auto devices = AppInterfaceBridge::getDeviceInfoforUser("bob");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceId, "77");
    EXPECT_EQ(devices[0].identityKey, "");  // absent record text: empty

    auto list = AppInterfaceBridge::readDeviceListFromServerForUser("bob");
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].hwIdentifier, "hw");
    EXPECT_FALSE((*list)[0].deviceName);  // not in the record: stays none
    // A failed read gives none, whereas a missing engine gives a list that is present but empty.
    engine_->readListCode = -41;
    EXPECT_FALSE(AppInterfaceBridge::readDeviceListFromServerForUser("bob"));

    // Without an end date the engine is handed 0.
    AppInterfaceBridge::storePhoneStatusPepWithStatus(2, std::nullopt);
    EXPECT_EQ(engine_->phoneStored, (std::pair<int32_t, int64_t>{2, 0}));

    EXPECT_EQ(AppInterfaceBridge::getRosterItemForOtherUser("none"), "");
    EXPECT_EQ(AppInterfaceBridge::getRosterItemForOtherUser("bob"), "{\"address\":\"bob\"}");
    AppInterfaceBridge::subscribeToRosterWithOtherUser("bob", "Bob", {"a", "b"}, "hi");
    EXPECT_EQ(client_->subscribedGroups, (std::vector<std::string>{"a", "b"}));

    // The first value is in seconds and reaches the client in milliseconds: 1 becomes 1000. An
    // interval of 0.05, which is 50 ms, is refused; the other two numbers pass unchanged.
    EXPECT_FALSE(AppInterfaceBridge::configureHeartbeatMonitor(0.05, 60, 3));
    EXPECT_TRUE(AppInterfaceBridge::configureHeartbeatMonitor(1, 60, 3));
    EXPECT_EQ(client_->heartbeat, (std::vector<int>{1000, 60, 3}));

    EXPECT_FALSE(AppInterfaceBridge::getErrorInfo());  // not UTF-8
    EXPECT_EQ(AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(-21), "text of the code");
    AppInterfaceBridge::wakeupDatabaseGlobalLock();
    EXPECT_EQ(engine_->wakeups, 1);
}

TEST_F(BridgeTest, GlobalStatusRecordBecomesTheWrapper)
{
    // The status the engine reports, and the state and error status the wrapper should make of it.
    struct Row {
        int32_t status;
        int32_t state;
        int32_t errorStatus;
    };
    // A negative status is an error: state 0, with the code kept in errorStatus. 2 is a valid
    // state and passes through. 4 is out of range and falls back to 0 without counting as an
    // error.
    for (const Row row : {Row{-60, 0, -60}, Row{2, 2, 0}, Row{4, 0, 0}}) {
        engine_->loadStatus = row.status;
        const auto wrapper = AppInterfaceBridge::loadGlobalStatusPepForUser("bob");
        // Even a failed load yields a wrapper; only the empty user name further down gives none.
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(wrapper->state, row.state);
        EXPECT_EQ(wrapper->errorStatus, row.errorStatus);
        EXPECT_EQ(wrapper->autoState, 0);  // 5 is out of range
        EXPECT_EQ(wrapper->phoneState, 2);
        EXPECT_FALSE(wrapper->message);    // empty text: none
        EXPECT_FALSE(wrapper->autoStatusValidUntil);
        ASSERT_TRUE(wrapper->phoneStatusValidUntil);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(
                      wrapper->phoneStatusValidUntil->time_since_epoch()).count(),
                  1700000000000);  // whole seconds
    }
    EXPECT_FALSE(AppInterfaceBridge::loadGlobalStatusPepForUser(""));
    // The two ranges differ: 3 is still a state for the first mapping but becomes 0 for the phone,
    // while 2 is kept by both. Values outside the range become 0 and are not clamped to the
    // nearest end.
    for (auto [in, pep, phone] : {std::tuple{4, 0, 0}, {-1, 0, 0}, {3, 3, 0}, {2, 2, 2}}) {
        EXPECT_EQ(AppInterfaceBridge::pepStateFromInteger(in), pep);
        EXPECT_EQ(AppInterfaceBridge::phoneStateFromInteger(in), phone);
    }
}

TEST_F(BridgeTest, WithoutAnEngineEveryOperationIsNeutral)
{
    // Takes away the engine that SetUp installed. From here on engine_ must not be used.
    AppInterfaceBridge::logoffFromChatWithDBName("/nonexistent/db", false);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
    EXPECT_EQ(AppInterfaceBridge::getServerConnectionState(), duzi::NOT_INITIALIZED);
    // This one answers -1 and not NOT_INITIALIZED, so a caller cannot compare all operations
    // against a single code.
    EXPECT_EQ(AppInterfaceBridge::setNewClientAuthWithUserId("a", std::nullopt), -1);
    EXPECT_FALSE(AppInterfaceBridge::prepareMessage(std::string("{}"), std::nullopt, std::nullopt, 0));
    EXPECT_EQ(AppInterfaceBridge::doSendMessages({PreparedMessageDataBridge(1, "")}), duzi::NOT_INITIALIZED);
    EXPECT_EQ(AppInterfaceBridge::receiveMessage("{}"), duzi::NOT_INITIALIZED);
    EXPECT_EQ(AppInterfaceBridge::getNumPreKeys(), duzi::NOT_INITIALIZED);
    EXPECT_EQ(AppInterfaceBridge::getOwnUser(), "");
    EXPECT_EQ(AppInterfaceBridge::getOwnDeviceId(), "");
    EXPECT_FALSE(AppInterfaceBridge::getOwnDeviceInfo());
    EXPECT_TRUE(AppInterfaceBridge::getDeviceInfoforUser("bob").empty());
    // Dereferenced without a check on purpose: the list must be present and empty here.
    EXPECT_TRUE(AppInterfaceBridge::readDeviceListFromServerForUser("bob")->empty());
    EXPECT_FALSE(AppInterfaceBridge::queryMessagesSince(ChatDate()));
    EXPECT_FALSE(AppInterfaceBridge::configureHeartbeatMonitor(1, 60, 3));
    EXPECT_EQ(AppInterfaceBridge::validatePreKeys(), 0);
    EXPECT_EQ(AppInterfaceBridge::getErrorCode(), 0);
    // Present but empty, unlike the none returned for an engine text that is not UTF-8.
    EXPECT_EQ(AppInterfaceBridge::getErrorInfo(), "");
    EXPECT_FALSE(AppInterfaceBridge::loadGlobalStatusPepForUser("bob"));
    EXPECT_EQ(AppInterfaceBridge::storeGlobalStatusPepWithStatus(1, std::nullopt), duzi::NOT_INITIALIZED);
    EXPECT_EQ(AppInterfaceBridge::getRosterItemForOtherUser("bob"), "");
    // The library's own text for a code, without any engine.
    EXPECT_NE(AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(duzi::CORRUPT_DATA), "");
    // These return nothing, so the test only shows that they come back without an engine.
    AppInterfaceBridge::rescanUserDevices("bob");
    AppInterfaceBridge::retryReceivedMessages();
    AppInterfaceBridge::wakeupDatabaseGlobalLock();
}

// Four threads keep calling while the engine is taken away under them. Each call must get either
// the engine's real answer or the neutral one.
TEST_F(BridgeTest, LogoffWaitsForRunningCallsAndLaterCallsAreNeutral)
{
    std::atomic<bool> stop{false};
    std::atomic<int> neutral{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            while (!stop) {
                const int32_t n = AppInterfaceBridge::getNumPreKeys();
                // 100 is what the fake engine answers, so another value would mean a call ran on
                // an engine that was already going. A failed ASSERT leaves only this thread's
                // lambda, and the other threads run on.
                ASSERT_TRUE(n == 100 || n == duzi::NOT_INITIALIZED);
                if (n == duzi::NOT_INITIALIZED) ++neutral;
                AppInterfaceBridge::getDeviceInfoforUser("bob");
            }
        });
    }
    // Gives the callers time to be inside calls on the live engine when the logoff comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    AppInterfaceBridge::logoffFromChatWithDBName("/nonexistent/db", true);
    // Readable after the logoff because the fixture, not the engine, owns the client.
    EXPECT_EQ(client_->stops.load(), 2);  // once at logoff, once in the engine's end
    // The callers need time to meet the bridge without an engine; otherwise the neutral count
    // checked below could still be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // The threads refer to stop and neutral on this stack, so they have to end before the test
    // does.
    for (auto& t : callers) t.join();
    EXPECT_GT(neutral.load(), 0);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
    EXPECT_EQ(AppInterfaceBridge::setNewClientAuthWithUserId("a", std::nullopt), -1);
}

TEST_F(BridgeTest, ReceiveWithoutBlockKeepsTheMessageAndBlocksMaySwapDuringCalls)
{
    // Without a block the callback answers -1, so the caller can tell that nobody took the
    // message.
    AppInterfaceBridge::setReceiveCallback(nullptr);
    EXPECT_EQ(bridge::receiveMessageCallback("{}", "", ""), -1);

    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    // Each call installs a fresh block. The block also checks that an empty second or third text
    // arrives as none rather than as "".
    const auto install = [&] {
        AppInterfaceBridge::setReceiveCallback([&](const auto& d, const auto& a, const auto& m) {
            EXPECT_EQ(d, "{}");
            EXPECT_FALSE(a);
            EXPECT_FALSE(m);
            ++taken;
            return 0;
        });
    };
    install();
    // Swaps between a block and none while the main thread makes calls. Every round ends with an
    // install, so a block is in place once the thread has stopped.
    std::thread swapper([&] {
        while (!stop) {
            install();
            AppInterfaceBridge::setReceiveCallback(nullptr);
            install();
        }
    });
    // Under a loaded scheduler the swapper can win every early round, so the
    // calls go on (boundedly) until one met an installed block.
    for (int i = 0; i < 2000 || (taken == 0 && i < 1000000); ++i) {
        // 0 comes from the block and -1 from its absence. A call must land on one of the two
        // whatever the swapper is doing at that moment.
        const int32_t status = bridge::receiveMessageCallback("{}", "", "");
        ASSERT_TRUE(status == 0 || status == -1);
    }
    stop = true;
    swapper.join();
    EXPECT_GT(taken.load(), 0);
    // Texts that are not UTF-8 reach the block as none.
    AppInterfaceBridge::setReceiveCallback([](const auto& d, const auto& a, const auto&) {
        return !d && a == "att" ? 7 : 0;
    });
    // The length is given explicitly for the two raw bytes. The 7 comes back only if the first
    // text was none while the valid "att" still arrived as text.
    EXPECT_EQ(bridge::receiveMessageCallback(std::string("\xc3\x28", 2), "att", ""), 7);
}

TEST_F(BridgeTest, HttpHelperReturnsTheResponseForEveryStatus)
{
    std::string response = "untouched";
    // No helper is installed yet, hence -5. The next two calls get -3 and -4 in the same
    // situation, so the path and then the method are checked before the helper is looked up.
    EXPECT_EQ(bridge::httpHelper("devices", "GET", "", response), -5);
    EXPECT_EQ(bridge::httpHelper(std::string("\xff"), "GET", "", response), -3);
    EXPECT_EQ(bridge::httpHelper("devices", std::string("\xff"), "", response), -4);
    // A refused call does not write to the caller's response.
    EXPECT_EQ(response, "untouched");

    struct Row {
        int32_t status;
        std::optional<std::string> answer;
        std::string expected;
    };
    // The first row shows that a helper without an answer empties the response, which still holds
    // "untouched" at that point. The 404 row shows that the body is handed on for an error status
    // as well.
    for (const auto& row : {Row{0, std::nullopt, ""}, Row{200, "{\"a\":1}", "{\"a\":1}"},
                            Row{404, "{\"error\":\"x\"}", "{\"error\":\"x\"}"}}) {
        // Refers to the current row and is replaced in each round; TearDown clears the last one.
        AppInterfaceBridge::setHttpHelperFunc([&](const auto& path, const auto& method, const auto& body, auto& out) {
            EXPECT_EQ(path, "devices");
            EXPECT_EQ(method, "POST");
            EXPECT_EQ(body, "{}");
            out = row.answer;
            return row.status;
        });
        EXPECT_EQ(bridge::httpHelper("devices", "POST", "{}", response), row.status);
        EXPECT_EQ(response, row.expected);
    }
}

TEST(BridgeLevels, LibraryLevelAndModuleLog)
{
    // 1 and 6 pass unchanged, while -1 and 7 fall back to 0 instead of to the nearest valid level.
    for (auto [in, out] : {std::pair{0, 0}, {-1, 0}, {7, 0}, {6, 6}, {1, 1}}) {
        EXPECT_EQ(AppInterfaceBridge::duziLogLevelForLogLevel(in), out);
    }
    std::vector<std::pair<std::string, std::string>> lines;
    // Set before the sink, as the level is static and an earlier test may have left another one.
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::info);
    DazErerLogger::setLoggingFunc([&](const std::string& tag, const std::string& text) { lines.emplace_back(tag, text); });
    // Installing a sink logs a line through it at once, so the list is not empty when the checks
    // below begin.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::pair<std::string, std::string>{"DazErerError", "Logging Func was Updated"}),
              1);
    DazErerLogger::info("i");
    DazErerLogger::verbose("v");
    // The verbose line lies beyond the info level and is dropped, so "i" is still the last one.
    EXPECT_EQ(lines.back().second, "i");
    // The library's lines reach the same sink.
    bridge::doLog(nullptr, "rodeder", "from the library");
    EXPECT_EQ(lines.back(), (std::pair<std::string, std::string>{"rodeder", "from the library"}));

    // Off silences errors too, which the unchanged line count shows.
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::off);
    const size_t before = lines.size();
    DazErerLogger::error("e");
    EXPECT_EQ(lines.size(), before);

    // The sink refers to the local list, so it must be removed before the test ends. The level
    // goes back to info for the tests that follow.
    DazErerLogger::setLoggingFunc(nullptr);
    EXPECT_FALSE(AppInterfaceBridge::loggingFunc());
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::info);
}

TEST(BridgeSetup, LockFileNameAndPath)
{
    SetupData setup("u", "p", "/d/conv.db", "/d/repo.db", {}, "s", "/lock/dir", 5222, ChatLibLogLevel::warning);
    EXPECT_EQ(setup.dbLockFileName, "DB-Lock.lock");
    EXPECT_EQ(setup.dbLockFilePath(), "/lock/dir/DB-Lock.lock");
    setup.dbLockFileName = "other.lock";
    // The path is put together from the folder and the file name at each call, so a name changed
    // later takes effect.
    EXPECT_EQ(setup.dbLockFilePath(), "/lock/dir/other.lock");
}

// Each step removes the reason for the failure before it, so that the next start gets further and
// fails for a reason of its own.
TEST(BridgeStart, FailuresWithoutServerSetAnErrorAndLeaveNoEngine)
{
    auto dir = testsupport::TempDir::create("bridge-start");
    ASSERT_TRUE(dir.ok());
    const ExtendedSetupData extended("desk", "hw-1", false);

    // A pass phrase under 32 bytes is refused without being read beyond.
    std::optional<KitError> error;
    EXPECT_EQ(AppInterfaceBridge::startWithSetupData(setupIn(dir->path(), std::vector<uint8_t>(16, 1)), extended,
                                                     &error),
              -2);
    // An assertion rather than an expectation: without an error here, the later steps would say
    // little.
    ASSERT_TRUE(error);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());

    // A file that is no database opens neither way.
    std::ofstream(dir->path() / "conv.db") << std::string(4096, 'x');
    // Cleared so that the error of the previous start cannot satisfy the check below.
    error.reset();
    // The key now has 32 bytes, so its length is no longer the reason for the -2.
    EXPECT_EQ(AppInterfaceBridge::startWithSetupData(setupIn(dir->path(), std::vector<uint8_t>(32, 1)), extended,
                                                     &error),
              -2);
    EXPECT_TRUE(error);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());

    // A lock file path that is refused.
    std::filesystem::remove(dir->path() / "conv.db");
    // With the broken database gone and a key of full length, only the relative lock folder is
    // left to refuse. The result is then -1 and not -2.
    auto relative = setupIn(dir->path(), std::vector<uint8_t>(32, 1));
    relative.dbLockPath = "relative";
    error.reset();
    EXPECT_EQ(AppInterfaceBridge::startWithSetupData(relative, extended, &error), -1);
    ASSERT_TRUE(error);
    EXPECT_NE(error->code, 0);
    EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
    // -2 here, unlike the -1 after a logoff: the bridge answers differently after a failed start,
    // although unlimitedActive is false in both cases.
    EXPECT_EQ(AppInterfaceBridge::setNewClientAuthWithUserId("a", std::nullopt), -2);
    // There is no fixture to do this here, and the bridge's state would otherwise reach the next
    // test.
    AppInterfaceBridge::deleteEngine();
}

}  // namespace

namespace {

TEST(BridgeLimitedStanza, PushedStanzaBecomesTheReceivedDescriptor)
{
    // Built to show three conversions: the sender's resource has a suffix after the device id, the
    // first key is wrapped in white space, and the second key has no prekey attribute.
    const std::string stanza =
        "<message xmlns='jabber:client' from='bob@localhost/77_lim0' to='alice@localhost' id='M-1' type='chat'>"
        "<body>Encrypted message</body>"
        "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='77'>"
        "<key rid='11' prekey='true'>\n  QUJD\n</key><key rid='12'>REVG</key><iv>SVY=</iv></header>"
        "<payload>UEFZ</payload></encrypted><store xmlns='urn:xmpp:hints'/></message>";
    const auto text = AppInterfaceBridge::limitedDescriptorFromStanza(stanza);
    ASSERT_TRUE(text);
    const auto d = nlohmann::json::parse(*text);
    // None of the values contains a comma followed by a space, so a hit could only come from the
    // separators of a spaced-out form.
    EXPECT_EQ(text->find(", "), std::string::npos);  // compact
    EXPECT_EQ(text->find("\": "), std::string::npos);
    EXPECT_EQ(d["address"], "bob@localhost");
    // The suffix "_lim0" is dropped from the resource, leaving the plain device id that the header
    // also gives as sid.
    EXPECT_EQ(d["address_full"], "bob@localhost/77");
    EXPECT_EQ(d["msg_id"], "M-1");
    EXPECT_EQ(d["sec"], true);
    EXPECT_EQ(d["sibling"], false);
    EXPECT_EQ(d["xmpp_content"], "Encrypted message");
    EXPECT_EQ(d["content"], "UEFZ");
    EXPECT_EQ(d["o_src_id"], "77");
    EXPECT_EQ(d["o_iv"], "SVY=");
    EXPECT_EQ(d["address_cc"], "");
    ASSERT_EQ(d["o_keys"].size(), 2u);
    // The line breaks and spaces around the key text are gone, and the prekey mark is the string
    // "true", not a JSON boolean.
    EXPECT_EQ(d["o_keys"][0], (nlohmann::json{{"o_pre", "true"}, {"o_rid", "11"}, {"o_k_d", "QUJD"}}));
    // A key without the attribute gets an explicit "false" instead of lacking the field.
    EXPECT_EQ(d["o_keys"][1]["o_pre"], "false");

    // Missing parts count as empty texts.
    const auto bare = nlohmann::json::parse(*AppInterfaceBridge::limitedDescriptorFromStanza("<message/>"));
    EXPECT_EQ(bare["msg_id"], "");
    EXPECT_TRUE(bare["o_keys"].empty());

    // Cut-off XML, a different root element, empty text and text that is no XML all give none.
    for (const char* bad : {"<message", "<presence/>", "", "not xml"}) {
        EXPECT_FALSE(AppInterfaceBridge::limitedDescriptorFromStanza(bad)) << bad;
    }
    // This stanza is well-formed, so its size of over 2 MiB is the reason for the refusal.
    EXPECT_FALSE(AppInterfaceBridge::limitedDescriptorFromStanza("<message>" + std::string(2 * 1024 * 1024, 'x') +
                                                                 "</message>"));
}

TEST(BridgeLimited, RefusalsBeforeAnyWait)
{
    auto dir = testsupport::TempDir::create("bridge-limited");
    ASSERT_TRUE(dir.ok());
    // The key has the full 32 bytes, so its length cannot cause the refusals below.
    const SetupData setup = setupIn(dir->path(), std::vector<uint8_t>(32, 3));
    LimitedMessageResultInternal result;
    // A stanza that does not parse: at once, nothing handed on.
    const auto start = std::chrono::steady_clock::now();
    // The broken stanza is reported as such although the folder holds no identity either, so it is
    // judged before the identity is looked for.
    EXPECT_EQ(AppInterfaceBridge::receiveLimitedWithSetupData(setup, "<message", "", 0, result), duzi::CORRUPT_DATA);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // No stored identity.
    EXPECT_EQ(AppInterfaceBridge::receiveLimitedWithSetupData(setup, "<message id='x'/>", "", 1, result), -5);
    // Fails with the same -5 as the receive above, and must leave no limited engine behind, as the
    // next line checks.
    EXPECT_EQ(AppInterfaceBridge::initializeLimited(setup, nullptr, nullptr, nullptr, false), -5);
    EXPECT_FALSE(AppInterfaceBridge::limitedActive());
    // A secure descriptor on the plain send.
    EXPECT_EQ(AppInterfaceBridge::sendMessageLimitedWithSetupData(
                  setup, "{\"address\":\"bob@localhost\",\"msg_id\":\"1\",\"content\":\"x\",\"sec\":true}", "", ""),
              duzi::ILLEGAL_ARGUMENT);
    EXPECT_FALSE(AppInterfaceBridge::limitedActive());
}

}  // namespace

namespace {

// An XMPP client that connects at once and answers the device-list
// additions from a script: a stanza error type per attempt, or success.
class ScriptedClient : public FakeClient {
public:
    // Returns the scripted answer without opening a connection.
    int startClient() override { return startAnswer; }
    std::tuple<std::string, std::unique_ptr<gloox::Error>> addDeviceToList(const std::string& id, const std::string&,
                                                                          const std::string&) override
    {
        // Noted before the outcome is chosen, so refused candidates count as attempts too.
        candidates->push_back(id);
        const size_t n = candidates->size() - 1;
        // Attempt n uses entry n. With the script {modify, -1} the first attempt is refused and
        // the second succeeds; attempts past the end of the script succeed as well.
        if (n < script.size() && script[n] >= 0) {
            return {std::string(), std::make_unique<gloox::Error>(static_cast<gloox::StanzaErrorType>(script[n]),
                                                                  gloox::StanzaErrorNotAcceptable)};
        }
        // Success is a publish id with a null error; a refusal is the reverse, an empty id with an
        // error.
        return {"publish-1", nullptr};
    }
    int startAnswer = 0;
    std::vector<int> script;  // stanza error types; -1: success
    std::vector<std::string>* candidates = nullptr;  // the test's, outlives the client
};

// Runs the real start sequence, with only the XMPP client replaced by the scripted one.
class BridgeScriptedStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = testsupport::TempDir::create("bridge-scripted");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        // The factory reads the members when the bridge makes a client, not now, so a test can
        // change script_ and startAnswer_ between two starts.
        AppInterfaceBridge::setChatClientFactory([this](duzi::Transport*) {
            auto client = std::make_unique<ScriptedClient>();
            client->startAnswer = startAnswer_;
            client->script = script_;
            // A pointer to the fixture's list, because the test counts the candidates after a
            // failed start, when the client may be gone.
            client->candidates = &candidates_;
            return client;
        });
    }
    void TearDown() override
    {
        AppInterfaceBridge::deleteEngine();
        // The factory holds this fixture's address and must not outlive it.
        AppInterfaceBridge::setChatClientFactory(nullptr);
    }
    int start(std::optional<KitError>& error)
    {
        return AppInterfaceBridge::startWithSetupData(setupIn(dir_->path(), std::vector<uint8_t>(32, 5)),
                                                      ExtendedSetupData("desk", "hw", false), &error);
    }
    std::unique_ptr<testsupport::TempDir> dir_;
    int startAnswer_ = 0;
    std::vector<int> script_;
    std::vector<std::string> candidates_;
};

TEST_F(BridgeScriptedStart, RegistrationOutcomes)
{
    struct Row {
        std::vector<int> script;
        int result;
        int64_t code;
        const char* description;
        size_t attempts;
    };
    const int modify = gloox::StanzaErrorTypeModify;
    const int cancel = gloox::StanzaErrorTypeCancel;
    // A refusal of type modify makes the bridge try another id, and it gives up after six. One of
    // type cancel ends the start at the first attempt. In the last row the second id is accepted.
    const std::vector<Row> rows = {
        {{modify, modify, modify, modify, modify, modify}, -1, -26, "Could not find Own Device on Server", 6},
        {{cancel}, -1, -27, "Add device id to device list failed, XMPP error:", 1},
        {{modify, -1}, 1, 0, "", 2},
    };
    for (const auto& row : rows) {
        // The attempt count differs from row to row, so it tells which row failed.
        SCOPED_TRACE(row.attempts);
        // Both files go, so that a row cannot pick up what the previous start stored.
        std::filesystem::remove(dir_->path() / "conv.db");
        std::filesystem::remove(dir_->path() / "conv.db_raw");
        script_ = row.script;
        candidates_.clear();
        std::optional<KitError> error;
        EXPECT_EQ(start(error), row.result);
        EXPECT_EQ(candidates_.size(), row.attempts);
        for (const auto& id : candidates_) {
            // The limit is 2 to the power of 31, so each proposed id fits a positive signed 32-bit
            // number.
            EXPECT_LT(std::stoull(id), 2147483648ull);
        }
        if (row.result < 0) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, row.code);
            EXPECT_EQ(error->description, row.description);
            EXPECT_FALSE(AppInterfaceBridge::unlimitedActive());
        } else {
            EXPECT_FALSE(error);
            // The last candidate is the accepted one, and the device must take that id rather than
            // one refused earlier.
            EXPECT_EQ(AppInterfaceBridge::getOwnDeviceId(), candidates_.back());
            EXPECT_TRUE(AppInterfaceBridge::unlimitedActive());
        }
        // Ends the engine before the next round removes its database files.
        AppInterfaceBridge::deleteEngine();
    }
    // A failed connection: the client's code.
    startAnswer_ = duzi::XMPP_CONNECTION_FAILED;
    std::optional<KitError> error;
    // The start itself returns -1, as for a refused registration; only the code in the error tells
    // that the connection failed.
    EXPECT_EQ(start(error), -1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, duzi::XMPP_CONNECTION_FAILED);
}

}  // namespace
