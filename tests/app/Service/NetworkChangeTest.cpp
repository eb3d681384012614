// Network path reports as the application answers them (area states, SIP
// connectivity, the chat connection, codec re-application), the restricted
// mobile-data alert, and the server's codec list with the codec choice.

#include "ErrorStoreForTests.h"
#include "RecordingSIPLink.h"
#include "ServiceTestSupport.h"
#include "app/Service/QVServiceManager/NetworkInfoManager.h"
#include "pjsipkit/network/NetworkPathMonitor.h"
#include "framework/L10n/L10n.h"

namespace {

using app::AppErrorState;
using Key = app::AppErrorStateStore::Key;
using Report = sip::BaseNetworkChangeHandler::ChangeReport;

// Stands in for the chat connection and writes each call as one string, so that the report table
// can compare whole sequences. isStarted decides which answer the code under test gets about the
// engine.
struct RecordingMessenger final : app::MessengerLink {
    bool isStarted = false;
    std::vector<std::string> calls;
    void disconnectClient(double timeout, std::function<void()> completion) override {
        // The timeout is cut to whole seconds for the text, so 15.0 reads "disconnect 15". The
        // completion runs at once, so whatever waits for the disconnect goes on within the same
        // call.
        calls.push_back("disconnect " + std::to_string(static_cast<int>(timeout)));
        completion();
    }
    bool started() override { return isStarted; }
    void updateTargetStateConnected(bool allowStartup) override {
        calls.push_back(std::string("target connected ") + (allowStartup ? "true" : "false"));
    }
    void startIM(bool retry, platform::AppState state, bool allowStartInBackground) override {
        calls.push_back(std::string("startIM ") + (retry ? "true " : "false ") + std::string(platform::toString(state)) +
                        (allowStartInBackground ? " true" : " false"));
    }
};

struct RecordingAlerts final : app::AlertPresenterLink {
    std::vector<app::AlertModel> shown;
    int settingsOpened = 0;
    // The tag and the replace flag are checked here, which covers every alert that any test brings
    // up.
    void present(app::AlertModel alert, const std::string& tag, bool allowReplace) override {
        EXPECT_EQ(tag.size(), 36u);
        EXPECT_TRUE(allowReplace);
        shown.push_back(std::move(alert));
    }
    void openAppSettings() override { ++settingsOpened; }
};

class NetworkChange : public apptest::ServiceFixture {
protected:
    // The error store must exist before wiredEnvironment() hands out its raw pointer. The handler
    // is one of the test's own, built on the service, and the tests feed it reports directly.
    void SetUp() override {
        ServiceFixture::SetUp();
        errors = apptest::makeErrorStore(settings, logger, center);
        service = app::QVServiceManager::create(wiredEnvironment());
        handler = std::make_unique<app::NetworkInfoManager>(service);
    }
    app::ServiceEnvironment wiredEnvironment() {
        auto env = environment();
        env.sipLink = link;
        env.errorStateStore = errors.get();
        env.messenger = messenger;
        env.alertPresenter = alerts;
        // Reads the member at each call, so a test can change the application state between
        // reports without building a new service.
        env.applicationState = [this] { return appState; };
        return env;
    }
    // Handler and service go first, then the queue is drained: blocks they left behind may still
    // write to the error store, which therefore has to outlive them.
    void TearDown() override {
        handler.reset();
        service.reset();
        loop->runPending();
        errors.reset();
        ServiceFixture::TearDown();
    }
    // Each report carries the same address info, an empty token with IPv4 and without IPv6.
    // Whether the token changed is therefore told by the report alone, and the log text in the
    // table test shows these two flags.
    void report(const Report& r) { handler->onHandlePathUpdate(r, sip::IPAddressInfo(sip::IPToken{}, true, false), {}); }

    std::shared_ptr<apptest::RecordingSIPLink> link = std::make_shared<apptest::RecordingSIPLink>();
    std::shared_ptr<RecordingMessenger> messenger = std::make_shared<RecordingMessenger>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    platform::AppState appState = platform::AppState::active;
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<app::QVServiceManager> service;
    std::unique_ptr<app::NetworkInfoManager> handler;
};

// The rows share one handler and their order matters. The second row reconnects only because the
// first one lost the network; the third sends the same report with no loss before it and must do
// nothing.
TEST_F(NetworkChange, ReportTable) {
    struct Case {
        const char* name;
        Report report;
        platform::AppState state;
        bool engineStarted;
        AppErrorState rpc, xmpp;
        // The connectivity values the SIP link must receive; an empty list means that it is not
        // called.
        std::vector<bool> sip;
        std::vector<std::string> chat;
    };
    const Case cases[] = {
        {"lost", Report::notConnected(), platform::AppState::active, true, AppErrorState::error,
         AppErrorState::notLogedIn, {false}, {"disconnect 15"}},
        // The usual return of a dropped Wi-Fi: the lease gives the old address.
        {"same token after the drop", Report::connected(false, false, false), platform::AppState::active, true,
         AppErrorState::ok, AppErrorState::inProgress, {true}, {"target connected false"}},
        {"same token, no drop since", Report::connected(false, false, false), platform::AppState::active, true, AppErrorState::ok,
         AppErrorState::unknown, {}, {}},
        {"new token, started engine", Report::connected(true, true, false), platform::AppState::active, true,
         AppErrorState::ok, AppErrorState::inProgress, {true}, {"target connected false"}},
        {"new token, inactive, engine never started", Report::connected(true, false, true), platform::AppState::inactive,
         false, AppErrorState::ok, AppErrorState::inProgress, {true}, {"startIM true inactive false"}},
        {"new token in background", Report::connected(true, true, true), platform::AppState::background, true,
         AppErrorState::ok, AppErrorState::unknown, {true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the recorded state back before each row, while the handler keeps its memory of
        // earlier reports. An area still at unknown afterwards was not written. SIP starts at ok
        // so that a write of another state would show.
        errors->set(AppErrorState::unknown, Key::rpc);
        errors->set(AppErrorState::unknown, Key::xmpp);
        errors->set(AppErrorState::ok, Key::sip);
        link->connectionChanges.clear();
        messenger->calls.clear();
        messenger->isStarted = c.engineStarted;
        appState = c.state;
        report(c.report);
        // Compared before the queue runs, which proves that SIP is told synchronously. The states
        // and the chat calls are read only after the pending blocks have run.
        EXPECT_EQ(link->connectionChanges, c.sip);  // at once, before the chat block
        loop->runPending();
        EXPECT_EQ(errors->value(Key::rpc), c.rpc);
        EXPECT_EQ(errors->value(Key::xmpp), c.xmpp);
        EXPECT_EQ(errors->value(Key::sip), AppErrorState::ok);  // never written here
        EXPECT_EQ(messenger->calls, c.chat);
    }
    // Totals over the whole table: rows two and three keep the token, the last three change it,
    // and one of those is in the background. The first row, the loss, accounts for the single RPC
    // error line below.
    EXPECT_EQ(capture->count("NWPath Change without Token Change"), 2);
    EXPECT_EQ(capture->count("NWPath Change with Token Change (Network Change Detected) hasIPv4: true hasIPv6: false"), 3);
    EXPECT_EQ(capture->count("But App is in Background. No Change."), 1);
    EXPECT_EQ(capture->count("CSP: Did Change RPC_STATUS: " + framework::L10n::error() + ") " +
                             app::localizedDescription(app::GlobalStateError::unreachable)),
              1);
}

TEST_F(NetworkChange, CodecChangeReinvitesCalls) {
    settings->preferedCodec.setWrappedValue(framework::Codec::g722);
    settings->badNetworkCodec.setWrappedValue(framework::Codec::gsm);
    // The first report applies the preferred codec but has nothing to compare it with, so running
    // calls are left alone.
    handler->onDetectedCurrentNetwork(false);  // first: no change
    loop->runPending();
    EXPECT_EQ(link->reinvites, 0);
    // The bad network now selects GSM instead of G722. The codec differs from the one applied
    // before, so the active calls are invited again, exactly once.
    handler->onDetectedCurrentNetwork(true);
    loop->runPending();
    EXPECT_EQ(link->reinvites, 1);
    // Both reports set the codec on the stack, the first one included, although only the second
    // led to a new invitation.
    EXPECT_EQ(link->codecs, (std::vector<std::string>{"G722/16000/1", "GSM/8000/1"}));
    EXPECT_EQ(capture->count("After Resetting codec, no Change in Codec. Do Not Reinvite all Active Calls"), 1);
    EXPECT_EQ(capture->count("After Resetting Codec, codec did change. Reinvate all Active Calls"), 1);
}

TEST_F(NetworkChange, RestrictedMobileDataAlert) {
    // With the setting off, the restriction is passed over without an alert; the same call shows
    // one after it is switched on.
    settings->notifyIfCellularDataRestricted.setWrappedValue(false);
    handler->onCellularDataIsRestriced();
    EXPECT_TRUE(alerts->shown.empty());
    settings->notifyIfCellularDataRestricted.setWrappedValue(true);
    handler->onCellularDataIsRestriced();
    ASSERT_EQ(alerts->shown.size(), 1u);
    const auto& alert = alerts->shown[0];
    EXPECT_EQ(alert.title, framework::L10n::mobileDataDeactivated());
    ASSERT_EQ(alert.actions.size(), 3u);
    EXPECT_EQ(alert.actions[2].style, app::AlertAction::Style::destructive);
    // Taps the first two actions in turn; the count of 1 shows that only one of them opens the
    // settings. The third, destructive action switches the notification off for good.
    alert.tap(0);
    alert.tap(1);
    EXPECT_EQ(alerts->settingsOpened, 1);
    alert.tap(2);
    EXPECT_FALSE(settings->notifyIfCellularDataRestricted.wrappedValue());
}

// Without a monitoring start of its own, the program's start-up sets up the
// service object's handler: a usable path is recorded silently, no usable
// path is reported once after 5 s.
TEST_F(NetworkChange, StartWithoutInjectedMonitoringSetsUpTheServiceHandler) {
    auto env = wiredEnvironment();
    // A null hook makes the service start its own monitoring. The unchanged counter then proves
    // that the fixture's injected start was not used.
    env.startNetworkMonitoring = nullptr;
    const int startsBefore = networkStarts;
    service = app::QVServiceManager::create(env);
    EXPECT_EQ(networkStarts, startsBefore);
    auto& network = service->networkInfoManager();
    // The outcome depends on the network of the machine running the test, so both cases are
    // covered and each run checks the one it finds.
    if (network.monitor().currentPath().isSatisfied()) {
        // Only a started monitor reads a usable path.
        EXPECT_TRUE(network.lasIPToken());
        EXPECT_EQ(capture->count("NWPath Change with Token Change"), 0);
    } else {
        EXPECT_FALSE(network.lasIPToken());
        // Stops at 4900 ms, where nothing may be logged yet; the further 100 ms reach the 5 s
        // limit and the report must then appear once.
        loop->advance(std::chrono::milliseconds(4900));
        EXPECT_EQ(capture->count("NWPath Changed to not Conneted"), 0);
        loop->advance(std::chrono::milliseconds(100));
        EXPECT_EQ(capture->count("NWPath Changed to not Conneted"), 1);
        EXPECT_EQ(errors->value(Key::rpc), AppErrorState::error);
    }
}

// Wraps plain names in the server's response type. The list is taken by value, so its strings can
// be moved out.
std::vector<velisto::SipCodecResponseDTO> codecList(std::vector<std::string> names) {
    std::vector<velisto::SipCodecResponseDTO> out;
    for (auto& n : names) out.push_back(velisto::SipCodecResponseDTO{std::move(n)});
    return out;
}

TEST_F(NetworkChange, ServerCodecListAndChoice) {
    using framework::Codec;
    std::optional<std::vector<Codec>> list;
    // Keeps the last list handed over and drops the error, so after a failure list is empty as an
    // optional, which differs from holding an empty list.
    auto keep = [&](std::optional<std::vector<Codec>> l, std::optional<velisto::BaseRestControllerError>) { list = l; };

    // opus and A-law, opus preferred: kept, no bad-network codec, no alert.
    settings->preferedCodec.setWrappedValue(Codec::opus);
    // "speex" is left out of the result and the rest keeps the server's order, with "alaw"
    // becoming g711a.
    service->handleCodecListResult(codecList({"opus", "alaw", "speex"}), keep);
    EXPECT_EQ(list, (std::vector<Codec>{Codec::opus, Codec::g711a}));
    EXPECT_EQ(settings->availableCodeces.wrappedValue(), (std::vector<Codec>{Codec::opus, Codec::g711a}));
    {
        // The same list again is not written: its stored entry, taken away
        // behind the setting's back, stays away until the list changes.
        auto suite = platform::DefaultsSuite::atPath(folder->path() / "shared.json");
        const auto key = settings->availableCodeces.key().rawValue();
        ASSERT_TRUE(suite->object(key));
        ASSERT_TRUE(suite->remove(key));
        // The list without "speex" comes to the same two codecs as before, so it counts as
        // unchanged: the callback still gets it, but nothing is stored.
        service->handleCodecListResult(codecList({"opus", "alaw"}), keep);
        EXPECT_EQ(list, (std::vector<Codec>{Codec::opus, Codec::g711a}));
        EXPECT_FALSE(suite->object(key));
        // The same codecs in another order count as a change, so the entry is written again. The
        // call after it restores the first order for the checks below.
        service->handleCodecListResult(codecList({"alaw", "opus"}), keep);
        EXPECT_TRUE(suite->object(key));
        service->handleCodecListResult(codecList({"opus", "alaw"}), keep);
    }
    service->checkPreferredCodec(list);
    loop->runPending();
    EXPECT_EQ(settings->badNetworkCodec.wrappedValue(), Codec::no);
    EXPECT_TRUE(alerts->shown.empty());

    // GSM only: bad-network GSM, an alert with one choice that reconfigures the stack.
    service->handleCodecListResult(codecList({"GSM", "unknown"}), keep);
    service->checkPreferredCodec(list);
    loop->runPending();
    EXPECT_EQ(settings->badNetworkCodec.wrappedValue(), Codec::gsm);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].title, framework::L10n::codecNotSupported());
    ASSERT_EQ(alerts->shown[0].actions.size(), 1u);
    EXPECT_EQ(alerts->shown[0].actions[0].title, framework::qvString(Codec::gsm));
    // Choosing the only entry stores it as the preferred codec and, once the queue has run, sets
    // it on the SIP stack.
    alerts->shown[0].tap(0);
    loop->runPending();
    EXPECT_EQ(settings->preferedCodec.wrappedValue(), Codec::gsm);
    EXPECT_EQ(link->codecs.back(), "GSM/8000/1");

    // An empty list: only a cancel action.
    service->handleCodecListResult(codecList({}), keep);
    service->checkPreferredCodec(list);
    loop->runPending();
    ASSERT_EQ(alerts->shown.size(), 2u);
    ASSERT_EQ(alerts->shown[1].actions.size(), 1u);
    EXPECT_EQ(alerts->shown[1].actions[0].style, app::AlertAction::Style::cancel);

    // A failed request changes nothing and shows nothing.
    service->handleCodecListResult(velisto::BaseRestControllerError::unknown(), keep);
    EXPECT_FALSE(list);
    service->checkPreferredCodec(list);
    loop->runPending();
    EXPECT_EQ(alerts->shown.size(), 2u);
}

}  // namespace
