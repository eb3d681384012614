// The extension's sender through a real prosody, as an extension runs it: in
// a process of its own (this binary re-run with --extension), on the live
// chat module, repository and shared settings, with only the keychain's
// start-up data given. Alice's full engine runs in the test process and
// receives; bob's full engine runs once before (--bob-setup) so that his
// databases exist and the two are subscribed to each other. The test process
// then sees bob's message arrive encrypted and the extension's change of
// `conversationsChangedInExtension` through the shared settings store.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include "../../DazErerKit/BridgeSubscriptions.h"
#include "../../DazErerKit/TwoUserProsodyTest.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/IntentHandling/ExtensionMessageIntentSender.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/Paths.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using namespace dazererkit;
using nlohmann::json;

namespace {

const std::string kExtensionText = "extension-secret-4711";

SetupData extensionSetupFor(const std::string& user, const std::string& password, const std::filesystem::path& folder,
                            const std::string& host, int port) {
    std::filesystem::create_directories(folder);
    return SetupData(user, password, (folder / "conv.db").string(), (folder / "repo.db").string(),
                     std::vector<uint8_t>(32, 9), host, folder.string(), port, ChatLibLogLevel::info);
}

using ExtensionSubscriptions = dazererkittest::BridgeSubscriptions;

// argv: mode user password folder host port ca peer
SetupData extensionSetupFromArgs(char** argv) {
    AppInterfaceBridge::setTrustedCaFile(argv[7]);
    return extensionSetupFor(argv[2], argv[3], argv[4], argv[5], std::stoi(argv[6]));
}

// Bob's full engine once: subscribes to alice and answers her request, until
// the test process leaves a "done" file.
int runBobSetup(char** argv) {
    const SetupData setup = extensionSetupFromArgs(argv);
    ExtensionSubscriptions subscriptions;
    subscriptions.install();
    std::optional<KitError> error;
    if (AppInterfaceBridge::startWithSetupData(setup, ExtendedSetupData("bob-desk", "hw-b", false), &error) < 0) {
        std::cerr << "start failed: " << (error ? error->description : "") << "\n";
        return 2;
    }
    AppInterfaceBridge::subscribeToRosterWithOtherUser(argv[8], argv[8], {}, "");
    const auto done = std::filesystem::path(argv[4]) / "done";
    for (int i = 0; i < 1200 && !std::filesystem::exists(done); ++i) {
        subscriptions.accept();
        std::this_thread::sleep_for(25ms);
    }
    subscriptions.accept();
    std::this_thread::sleep_for(500ms);
    AppInterfaceBridge::deleteEngine();
    return std::filesystem::exists(done) ? 0 : 3;
}

class ExtensionLines final : public qvlogging::Destination {
public:
    ExtensionLines() : Destination("extension-lines") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::string> lines;
    std::mutex mutex;

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard guard(mutex);
        lines.emplace_back(details.message);
    }
};

// The extension: bob's conversation with alice uses OMEMO; one send through
// the live services. Prints the response code; fails when a log line of the
// framework or the chat module holds the text.
int runExtension(char** argv) {
    const SetupData setup = extensionSetupFromArgs(argv);
    const std::string peer = argv[8];
    auto lines = std::make_shared<ExtensionLines>();
    qvlogging::LoggerProvider::shared()->add(lines);
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::verbose);
    DazErerLogger::setLoggingFunc([lines](const std::string&, const std::string& text) {
        std::lock_guard guard(lines->mutex);
        lines->lines.push_back(text);
    });
    const auto prepared = framework::openRepositoryWhile(setup, [&](framework::ChatRepository& repository) {
        auto conversation = repository.conversation(peer, false);
        if (!conversation) return KitResult<Done>(conversation.error());
        (*conversation)->setEncryptionSetting(EncryptionSettingModel::possibleUse);
        (*conversation)->setHasOmemo(true);
        return repository.store(**conversation);
    });
    if (!prepared) return 4;

    auto services = framework::ExtensionMessageIntentSender::Services::live();
    services.loadSetupData = [&setup] { return framework::SetupDataLoadingResult::success(setup); };
    framework::ExtensionMessageIntentSender sender(services);
    int code = -1;
    sender.send(peer, kExtensionText, [&](framework::SendMessageIntentResponse r) { code = static_cast<int>(r.code); });
    std::cout << "code " << code << std::endl;
    DazErerLogger::setLoggingFunc(nullptr);
    std::lock_guard guard(lines->mutex);
    for (const auto& line : lines->lines) {
        if (line.find(kExtensionText) != std::string::npos) {
            std::cerr << "a log line holds the text\n";
            return 5;
        }
    }
    return 0;
}

class ExtensionSenderProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    ExtensionSenderProsody() : TwoUserProsodyTest("extension-sender") {}

    std::unique_ptr<testsupport::ChildProcess> spawnBob(const std::string& mode, const std::string& peer) {
        testsupport::ChildProcess::Options options;
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        options.args = {mode,
                        "bob@" + server_->domain(),
                        "pw-bob",
                        (dir_->path() / "bob").string(),
                        server_->host(),
                        std::to_string(server_->port()),
                        server_->caFile().string(),
                        peer};
        options.name = mode.substr(2);
        options.logDir = dir_->path();
        auto child = testsupport::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error();
        return child ? std::move(child).value() : nullptr;
    }

};

TEST_F(ExtensionSenderProsody, SendsEncryptedStoresAndTellsTheApplication) {
    const std::string aliceJid = "alice@" + server_->domain();
    const std::string bobJid = "bob@" + server_->domain();
    // Every process of this test shares one application-group folder.
    ::setenv(platform::kAppGroupDirEnv, (dir_->path() / "group").c_str(), 1);
    auto changedSetting = framework::SharedDefaults::shared().conversationsChangedInExtension;
    changedSetting.setWrappedValue({});

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json> delivered;
    AppInterfaceBridge::setReceiveCallback([&](const auto& d, const auto&, const auto&) -> int32_t {
        std::lock_guard<std::mutex> guard(mutex);
        delivered.push_back(json::parse(d.value_or(""), nullptr, false));
        changed.notify_all();
        return 0;
    });
    ExtensionSubscriptions subscriptions;
    subscriptions.install();
    const SetupData alice = extensionSetupFor(aliceJid, "pw-alice", dir_->path() / "alice", server_->host(), server_->port());
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(alice, ExtendedSetupData("alice-desk", "hw-a", false)), 1);

    auto bob = spawnBob("--bob-setup", aliceJid);
    ASSERT_TRUE(bob);
    ASSERT_TRUE(waitUntil([&] { return subscriptions.accept() > 0; })) << bob->logTail();
    std::this_thread::sleep_for(1500ms);
    subscriptions.accept();
    std::ofstream(dir_->path() / "bob" / "done") << 1;
    ASSERT_EQ(bob->waitForExit(30s), 0) << bob->logTail();

    auto extension = spawnBob("--extension", aliceJid);
    ASSERT_TRUE(extension);
    ASSERT_EQ(extension->waitForExit(60s), 0) << extension->logTail();
    EXPECT_NE(extension->stdoutText().find("code 3"), std::string::npos) << extension->logTail();

    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return !delivered.empty(); }));
        EXPECT_EQ(delivered[0].value("content", std::string()), kExtensionText);
        EXPECT_EQ(delivered[0].value("sec", false), true) << delivered[0].dump();
    }
    // The application learns of the change through the settings store.
    EXPECT_TRUE(waitUntil([&] { return changedSetting.wrappedValue().count(aliceJid) == 1; }, 5s));

    // Bob's repository holds the message as sent, encrypted.
    AppInterfaceBridge::deleteEngine();
    const SetupData bobSetup = extensionSetupFor(bobJid, "pw-bob", dir_->path() / "bob", server_->host(), server_->port());
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> stored;
    ASSERT_TRUE(framework::openRepositoryWhile(bobSetup, [&](framework::ChatRepository& repository) {
        stored = framework::loadLastMessages(repository, 10);
        return KitResult<Done>(Done{});
    }));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->conversationName(), aliceJid);
    EXPECT_EQ(stored[0]->content(), kExtensionText);
    EXPECT_TRUE(stored[0]->secure());
    EXPECT_TRUE(stored[0]->outgoing());
    EXPECT_EQ(stored[0]->eventIdentifier().uuidString(), delivered[0].value("msg_id", std::string()));
    AppInterfaceBridge::setReceiveCallback(nullptr);
    AppInterfaceBridge::setNotifyCallback(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 9 && std::string(argv[1]) == "--bob-setup") return runBobSetup(argv);
    if (argc >= 9 && std::string(argv[1]) == "--extension") return runExtension(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
