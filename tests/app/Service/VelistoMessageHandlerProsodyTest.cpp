// The chat service against prosody: the start with the application's
// parameters, then the target state taking the connection down and up.
#include <QVLogging/Logger.h>

#include "ServiceTestSupport.h"
#include "TwoUserProsodyTest.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "testsupport/TestMainQueue.h"

namespace {

using app::AppErrorState;
using app::VelistoMessageHandler;
using Target = VelistoMessageHandler::TargetConnectionState;

// Fixture that joins the service to a real MessageHandler through MessageHandlerChatEngine. The
// test keeps its own pointer to that handler, so it can read the engine's state and drive the
// connection without the service.
class ChatServiceProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    ChatServiceProsody() : TwoUserProsodyTest("chatsvc") {}
    void SetUp() override {
        TwoUserProsodyTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // set-up would go on without what the base was to provide.
        if (HasFatalFailure()) return;
        logger->add(capture);
        app::AppErrorStateStore::Options options;
        options.logger = logger;
        options.settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(dir_->path() / "shared.json"), std::nullopt));
        options.notificationCenter = &center;
        options.trackEvent = [](const std::string&) {};
        errors = std::make_unique<app::AppErrorStateStore>(options);
        dazererkit::MessageHandler::Options engineOptions;
        engineOptions.defaults = platform::DefaultsSuite::atPath(dir_->path() / "defaults.json");
        handler = dazererkit::MessageHandler::make(engineOptions);
        VelistoMessageHandler::Environment env;
        env.engine = std::make_shared<app::MessageHandlerChatEngine>(handler);
        env.errorStateStore = errors.get();
        env.logger = logger;
        // The service takes its first target state from this: active gives connected, background
        // would give disconnected.
        env.applicationState = [] { return platform::AppState::active; };
        env.hardwareIdentifier = [] { return std::optional<std::string>("HW-TEST"); };
        env.deviceName = [] { return std::string("Test Desk"); };
        env.lockFolder = dir_->path() / "lock";
        std::filesystem::create_directories(env.lockFolder);
        service = VelistoMessageHandler::make(env);
    }
    void TearDown() override {
        // TearDown also runs when SetUp returned early, and handler is still null then.
        if (handler) (void)handler->logOffFromChat("", false);
        service.reset();
        handler.reset();
        // Work still queued on the main loop runs here, before errors goes away: the service was
        // given only a raw pointer to that store.
        loop->runPending();
        errors.reset();
        TwoUserProsodyTest::TearDown();
    }
    dazererkit::SetupData setup() {
        // The test calls setup() twice; create_directories accepts a folder that already exists,
        // so both calls yield the same data.
        const auto folder = dir_->path() / "bob";
        std::filesystem::create_directories(folder);
        return dazererkit::SetupData("bob@" + server_->domain(), "pw-bob", (folder / "conv.db").string(),
                                     (folder / "repo.db").string(), std::vector<uint8_t>(32, 7), server_->host(),
                                     folder.string(), server_->port(), dazererkit::ChatLibLogLevel::warning);
    }

    // Must stay above loop, whose initializer calls it: members are initialized in the order of
    // declaration.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("chatsvc");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    // Declared before errors, which is given its address, so that it is destroyed after the store.
    platform::NotificationCenter center;
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<dazererkit::MessageHandler> handler;
    std::shared_ptr<VelistoMessageHandler> service;
};

TEST_F(ChatServiceProsody, StartsAndFollowsTheTargetState) {
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // error.
    std::optional<std::optional<app::VelistoMessageHandlerError>> outcome;
    service->start(setup(), [&](auto e) { outcome = e; });
    // Checked without waiting: the completion has to run before start() returns.
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value()) << (*outcome)->description();
    EXPECT_TRUE(handler->started());
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::ok);
    ASSERT_TRUE(waitUntil([&] { return handler->connected(); }));

    // A second start meets the running engine and counts as success.
    outcome.reset();
    service->start(setup(), [&](auto e) { outcome = e; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());

    std::atomic<int> done{0};
    service->update(Target::disconnected, false, [&] { ++done; });
    // The completion of a disconnect does not wait for the engine, so the connection's end is
    // polled for separately below.
    EXPECT_EQ(done.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return !handler->connected(); }));
    ASSERT_TRUE(waitUntil([&] { return errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::notLogedIn; }));

    service->update(Target::connected, false, [&] { ++done; });
    // The disconnect counted 1, so 2 means the connect has completed. The predicate pumps the main
    // loop itself, so that work queued there can run during the wait.
    ASSERT_TRUE(waitUntil([&] {
        loop->runPending();
        return done.load() == 2;
    }));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Successfully reconnected XMPP"));
    EXPECT_TRUE(handler->connected());
    ASSERT_TRUE(waitUntil([&] { return errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok; }));

    // A connection made behind the service's back while it wants none is dropped again.
    service->update(Target::disconnected, false, {});
    ASSERT_TRUE(waitUntil([&] { return !handler->connected(); }));
    // Called on the handler and not on the service, so the target state stays disconnected while
    // the connection comes up.
    handler->reConnectClient(10.0, [](const dazererkit::HandlerResult<std::monostate>&) {});
    // Wait for this message first: the connection is still down right after the call, so the check
    // for a dropped connection below could pass before any connect had happened.
    ASSERT_TRUE(waitUntil([&] {
        return capture->count("New XMPP Connection is Established, but Target Connection State is Disconnected") == 1;
    }));
    ASSERT_TRUE(waitUntil([&] { return !handler->connected(); }));
    EXPECT_EQ(service->targetConnectionState(), Target::disconnected);
}

}  // namespace
