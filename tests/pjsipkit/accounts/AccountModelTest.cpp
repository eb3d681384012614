// The account model: configuration URIs (with hostile provisioned texts),
// equality, expiry mapping, the engine view of an account, and the
// registration tracker on a fake clock.

#include "../MainLoopFixture.h"

#include <pjsipkit/accounts/Account.h>
#include <pjsipkit/accounts/SIPAccountConfig.h>
#include <pjsipkit/accounts/SIPInstanceIdentifiers.h>
#include <pjsipkit/UUID.h>

#include <platform/DefaultsSuite.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace sipcoretest {
namespace {

using sip::AccountRegistrationInfoState;
using sip::SIPAccountConfig;
using sip::TransportType;
using State = AccountRegistrationInfoState;

// Takes the arguments in another order than make(), with the password last, and fixes the realm at
// "*" and SRTP off. The result is empty when make() refuses the input, so a caller that
// dereferences it unchecked has to pass a valid user, server and password.
std::optional<SIPAccountConfig> config(const std::string& user, const std::string& server,
                                       TransportType transport = TransportType::TCP, double timeout = 600,
                                       bool stun = false, const std::string& password = "pw") {
    return SIPAccountConfig::make(user, server, password, transport, "*", false, stun, timeout);
}

TEST(SIPAccountConfigTest, BuildsEscapedUrisAndRefusesWhatIsNotHostAndPort) {
    // An empty id and regUri together mean that make() has to refuse the row.
    struct Case {
        std::string user, server;
        TransportType transport;
        std::optional<std::string> id, regUri;
    };
    // Blanks around user and server are trimmed, while a blank inside the user is kept as %20. The
    // user is escaped but the server is not: a server with stray characters is refused whole.
    // Ports 0 and 65536 sit just outside the accepted range.
    const std::vector<Case> cases = {
        {"201", "pbx.example.com", TransportType::TCP, "sip:201@pbx.example.com;transport=TCP",
         "sip:pbx.example.com;transport=TCP"},
        {"201", "pbx.example.com:5061", TransportType::TLS, "sip:201@pbx.example.com:5061;transport=TLS",
         "sip:pbx.example.com:5061;transport=TLS"},
        {"  201\t", " 10.0.0.1:5060 \n", TransportType::TCP, "sip:201@10.0.0.1:5060;transport=TCP",
         "sip:10.0.0.1:5060;transport=TCP"},
        {"201", "[::1]:5060", TransportType::TCP, "sip:201@[::1]:5060;transport=TCP", "sip:[::1]:5060;transport=TCP"},
        // Characters that would add parameters, headers or another host are escaped.
        {"bob;maddr=evil.com", "pbx", TransportType::TCP, "sip:bob%3Bmaddr=evil.com@pbx;transport=TCP",
         "sip:pbx;transport=TCP"},
        {"a@b?X=1>", "pbx", TransportType::TCP, "sip:a%40b%3FX=1%3E@pbx;transport=TCP", "sip:pbx;transport=TCP"},
        {"+49 30", "pbx", TransportType::TCP, "sip:+49%2030@pbx;transport=TCP", "sip:pbx;transport=TCP"},
        // Servers that are not host[:port].
        {"201", "pbx;maddr=evil.com", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "evil.com?Route=x", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "user@pbx", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "pbx:0", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "pbx:65536", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "pbx:", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "pbx:50x", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "-pbx", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "[zz::1]", TransportType::TCP, std::nullopt, std::nullopt},
        // Empty fields.
        {"", "pbx", TransportType::TCP, std::nullopt, std::nullopt},
        {"  ", "pbx", TransportType::TCP, std::nullopt, std::nullopt},
        {"201", "", TransportType::TCP, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " @ " + c.server);
        auto made = config(c.user, c.server, c.transport);
        // Stops the whole test on a mismatch, since the lines below dereference both optionals.
        // After it, an empty result can only be an expected refusal, which the next line skips.
        ASSERT_EQ(made.has_value(), c.id.has_value());
        if (!made) continue;
        EXPECT_EQ(made->id(), *c.id);
        EXPECT_EQ(made->registrationUri(), *c.regUri);
        EXPECT_EQ(made->scheme(), "digest");
    }
    // An empty password is refused even though user and server are good, unlike the empty realm
    // below.
    EXPECT_FALSE(SIPAccountConfig::make("201", "pbx", "", TransportType::TCP, "*", false, false, 600));
    // An empty realm is accepted as given.
    auto noRealm = SIPAccountConfig::make("201", "pbx", "pw", TransportType::TCP, "", false, false, 600);
    ASSERT_TRUE(noRealm);
    EXPECT_EQ(noRealm->realm(), "");
}

// Each comparison changes one field of the same base, so a failing line names the field that
// equality has stopped covering, or for STUN has started to cover.
TEST(SIPAccountConfigTest, EqualityIgnoresStunOnly) {
    auto base = config("201", "pbx", TransportType::TCP, 600, false);
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, *config("201", "pbx", TransportType::TCP, 600, true));
    EXPECT_NE(*base, *config("202", "pbx"));
    EXPECT_NE(*base, *config("201", "pbx2"));
    EXPECT_NE(*base, *config("201", "pbx", TransportType::TLS));
    EXPECT_NE(*base, *config("201", "pbx", TransportType::TCP, 90));
    EXPECT_NE(*base, *config("201", "pbx", TransportType::TCP, 600, false, "other"));
    EXPECT_NE(*base, *SIPAccountConfig::make("201", "pbx", "pw", TransportType::TCP, "realm", false, false, 600));
    EXPECT_NE(*base, *SIPAccountConfig::make("201", "pbx", "pw", TransportType::TCP, "*", true, false, 600));
    // NaN is accepted as a timeout and compared as a plain double, so such a configuration is not
    // even equal to itself. Code that looks for a change by comparing configurations would see one
    // each time.
    auto nan = config("201", "pbx", TransportType::TCP, std::nan(""));
    EXPECT_NE(*nan, *nan);
}

TEST(SIPAccountConfigTest, DescriptionShowsFieldsButNeverThePassword) {
    auto made = config("201", "pbx:5061", TransportType::TLS, 90.5, true, "s3cr3t-word");
    ASSERT_TRUE(made);
    // The whole text is pinned, including the order of the fields, the port inside host and the
    // transport printed as its URI parameter.
    EXPECT_EQ(made->debugDescription(),
              "<SIPAccountConfig regURI:sip:pbx:5061;transport=TLS scheme:digest realm:* username:201 "
              "sessionTimeout:90.5 srtpReq:false stunReq:true host:pbx:5061 transportType:;transport=TLS>");
    // Checked apart from the exact text, so a leaked password is still reported by itself when the
    // format changes.
    EXPECT_EQ(made->debugDescription().find("s3cr3t"), std::string::npos);
}

TEST(SIPAccountConfigTest, RegistrationExpiryFromSessionTimeout) {
    // Zero, negative and NaN timeouts give the default of 600. Positive ones are raised to at
    // least 90 and lose their fraction, so 0.5 and 90.5 both give 90. Huge ones stop at
    // 2147483647, the largest signed 32-bit value; casting an out-of-range double to an integer
    // would be undefined.
    const std::vector<std::pair<double, std::uint32_t>> cases = {
        {0, 600}, {-5, 600}, {std::nan(""), 600}, {0.5, 90}, {45, 90}, {90, 90}, {90.5, 90}, {3600, 3600},
        {std::numeric_limits<double>::infinity(), 2147483647u}, {1e12, 2147483647u},
    };
    for (const auto& [timeout, expiry] : cases) {
        EXPECT_EQ(SIPAccountConfig::registrationExpiry(timeout), expiry) << timeout;
    }
}

TEST(SIPAccountConfigTest, ConfigurationOfAnAccountRoundTripsAndFillsAnEmptyRealm) {
    auto made = SIPAccountConfig::make("201", "pbx", "pw", TransportType::TLS, "", true, true, 120);
    ASSERT_TRUE(made);
    sip::Account account;
    made->apply(account);
    EXPECT_EQ(account.username(), "201");
    EXPECT_EQ(account.serverURL(), "pbx");
    EXPECT_EQ(account.transportType(), TransportType::TLS);
    EXPECT_TRUE(account.useSRTP());
    // Takes the account by reference and writes to it: the empty realm applied above becomes "*"
    // in the account as well as in the returned configuration.
    auto back = SIPAccountConfig::fromAccount(account);
    ASSERT_TRUE(back);
    EXPECT_EQ(account.realm(), "*");  // the account itself is changed
    EXPECT_EQ(back->realm(), "*");
    // The id is equal although the realms differ, because it is built from user, server and
    // transport alone.
    EXPECT_EQ(back->id(), made->id());
    sip::Account bare;
    // An account that had nothing applied gives no configuration, not one with blank fields.
    EXPECT_FALSE(SIPAccountConfig::fromAccount(bare));
}

class AccountTest : public MainLoopFixture {};

TEST_F(AccountTest, RefreshInfosDerivesTheEffectiveRegistration) {
    // The raw flag and hasRegistration differ on purpose: the first is what the engine reports,
    // the second what the account makes of it.
    struct Case {
        bool raw;
        std::uint32_t expires;
        int status;
        bool hasRegistration;
        std::optional<double> expiration;
    };
    constexpr std::uint32_t kNone = sip::StackAccountInfo::kExpiresNotSpecified;
    // A registration counts only with the raw flag set, a status from 200 to 299 and an expiry
    // that is given and not zero. The expiration follows the expiry alone: 0 gives 0.0, not an
    // empty value, and a refused status still keeps 600.
    const std::vector<Case> cases = {
        {true, 600, 200, true, 600.0}, {true, kNone, 200, false, std::nullopt}, {true, 0, 200, false, 0.0},
        {true, 600, 199, false, 600.0}, {true, 600, 300, false, 600.0},   {false, 600, 200, false, 600.0},
    };
    for (const auto& c : cases) {
        sip::Account account;
        sip::StackAccountInfo info;
        info.hasRegistration = c.raw;
        info.expires = c.expires;
        info.status = c.status;
        info.accountUri = "sip:201@pbx";
        account.refreshInfos(info);
        EXPECT_EQ(account.hasRegistration(), c.hasRegistration) << c.expires << " " << c.status;
        EXPECT_EQ(account.expiration(), c.expiration);
        EXPECT_EQ(account.accountURI(), "sip:201@pbx");
    }
    // Equality goes by the engine's account id: an account without one differs from the account
    // with id 3, and two otherwise blank accounts match once both have 3.
    sip::Account a, b;
    b.setPjsuaAccountId(3);
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    a.setPjsuaAccountId(3);
    EXPECT_TRUE(a.isEqual(&b));
}

TEST_F(AccountTest, TrackerRunsTheMatchingCallbacks) {
    auto tracker = sip::AccountRegistrationInfo::make();
    std::vector<std::string> seen;
    // The returned callback notes which list it was added to along with the state, so the expected
    // entries show both who was called and with what.
    auto record = [&](const char* list) {
        return [&seen, list](State s) { seen.push_back(std::string(list) + ":" + sip::toString(s)); };
    };
    tracker->addRegisterCallback(record("reg"));
    tracker->setState(State::registered);
    tracker->setState(State::errorTimeout);  // after a settled state: nothing
    // Callbacks are used up when they run, so a new one is needed for each round. Had the first
    // one stayed, "reg:errorDefaultSIP" would appear twice below.
    tracker->addRegisterCallback(record("reg"));
    tracker->setState(State::registrationInProgress);
    tracker->setState(State::errorDefaultSIP);
    tracker->addUnregisterCallback(record("unreg"));
    tracker->setState(State::unRegistrationInProgess);
    // The same error state can end either operation; the state being left decides the list, so
    // here the unregister callback gets it.
    tracker->setState(State::errorTimeout);
    // Leaving an in-progress state to the other settled state still ends its waiters.
    tracker->addRegisterCallback(record("reg"));
    tracker->setState(State::registrationInProgress);
    tracker->setState(State::unRegistered);
    EXPECT_EQ(seen, (std::vector<std::string>{"reg:registered", "reg:errorDefaultSIP", "unreg:errorTimeout",
                                              "reg:unRegistered"}));
}

TEST_F(AccountTest, InProgressStateTimesOutOnTheClockUnlessReplaced) {
    auto tracker = sip::AccountRegistrationInfo::make();
    std::vector<State> seen;
    tracker->addRegisterCallback([&](State s) { seen.push_back(s); });
    tracker->setState(State::registrationInProgress);
    // Runs whatever setState left queued before the clock moves, so that the 3600 ms are counted
    // from here.
    loop->runPending();
    // One millisecond short of the 3.6 s time-out; the single millisecond that follows must
    // trigger it.
    loop->advance(ms(3599));
    EXPECT_TRUE(seen.empty());
    loop->advance(ms(1));
    EXPECT_EQ(seen, std::vector<State>{State::errorTimeout});
    EXPECT_EQ(tracker->state(), State::errorTimeout);

    // A time-out whose state was replaced does nothing when it fires.
    seen.clear();
    // Added again because the time-out above has used up the first callback.
    tracker->addRegisterCallback([&](State s) { seen.push_back(s); });
    tracker->setState(State::registrationInProgress);
    loop->runPending();
    tracker->setState(State::registered);
    tracker->setState(State::unRegistrationInProgess);  // a new time-out, armed after the old one
    // Both time-outs were started at the same fake time and fall due at 3600 ms. The state settles
    // at 3000, and the next advance passes both deadlines, so neither may still change the state.
    loop->advance(ms(3000));
    tracker->setState(State::unRegistered);
    loop->advance(ms(10000));
    EXPECT_EQ(seen, std::vector<State>{State::registered});
    EXPECT_EQ(tracker->state(), State::unRegistered);
}

TEST_F(AccountTest, CallbackUntilSettledIsRefusedInASettledState) {
    auto tracker = sip::AccountRegistrationInfo::make();
    int calls = 0;
    // A fresh tracker counts as settled. The false return tells the caller that the callback was
    // not taken and will not run, whereas addRegisterCallback accepts one in this same state.
    EXPECT_FALSE(tracker->addCallbackUntilSettled([&](State) { ++calls; }));
    tracker->setState(State::unRegistrationInProgess);
    EXPECT_TRUE(tracker->addCallbackUntilSettled([&](State) { ++calls; }));
    tracker->setState(State::unRegistered);
    // One call, not two: the refused callback was not kept for later.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace sipcoretest

namespace {

// Each account keeps its SIP instance across starts (the settings file read
// afresh), and two accounts never share one. The settings file takes a lock
// file beside it, so the test keeps both in a folder of its own that goes
// with the run instead of leaving them in the shared temporary folder.
TEST(SIPInstanceIdentifiersTest, AnAccountKeepsItsInstanceInTheSettingsFile) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("sip-instances-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left; old entries would upset
    // the count of two below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    // A destructor does the cleanup because a failed ASSERT returns early. It uses the overload
    // with an error code, as an exception leaving a destructor would end the process.
    struct RemovedAtEnd {
        std::filesystem::path path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{dir};
    const auto file = dir / "sip-instances.json";
    // The identifiers object is a temporary that is gone after this statement, so the next lookup
    // has to find the value through the settings file.
    const std::string first = sip::SIPInstanceIdentifiers(platform::DefaultsSuite::atPath(file))
                                  .instanceFor("sip:alice@pbx.test;transport=tcp");
    ASSERT_TRUE(sip::UUID::parse(first)) << first;
    EXPECT_EQ(first, sip::SIPInstanceIdentifiers(platform::DefaultsSuite::atPath(file))
                         .instanceFor("sip:alice@pbx.test;transport=tcp"));
    EXPECT_NE(first, sip::SIPInstanceIdentifiers(platform::DefaultsSuite::atPath(file))
                         .instanceFor("sip:bob@pbx.test;transport=tcp"));
    const auto stored = platform::DefaultsSuite::atPath(file)->object(sip::SIPInstanceIdentifiers::kKey);
    ASSERT_TRUE(stored);
    // Three lookups leave two entries: the repeated one reused its entry instead of adding
    // another.
    EXPECT_EQ(stored->get<platform::DefaultsValue::Dictionary>()->size(), 2u);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the names are sorted before the exact
    // comparison, which also catches any stray extra file.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"sip-instances.json", "sip-instances.json.lock"}));
}

}  // namespace
