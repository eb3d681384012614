// The own presence through the program: app::run on bob's stored login
// against prosody, with a probe client reading bob's status node. A server
// without any own status gets "online" with the default text a little after
// the first start, and the own avatar shows online; a status another
// client set first stays as it is, also over a restart; and while the
// server fails the status reads (a passing error) nothing is published.

#include <algorithm>
#include <thread>

#include "ProgramRunFixture.h"
#include "app/Views/OwnAvatarView.h"
#include "framework/L10n/L10n.h"
#include "platform/Base64.h"
#include "platform/MainQueue.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kStatusNode = "urn:duzi:global-status:0";

// In the program: every 200 ms, the chat state the own avatar shows and
// its status text, written to `file`.
void watchOwnAvatar(const std::filesystem::path& file) {
    platform::MainQueue::asyncAfter(200ms, [file] {
        const auto info = app::OwnAvatarView::sharedDataSource()->statePublisher().value();
        using C = framework::AvatarStateInfo::ChatState;
        const char* name = info.chatState == C::available ? "available"
                           : info.chatState == C::away    ? "away"
                           : info.chatState == C::dnd     ? "dnd"
                                                          : "no";
        std::ofstream(file) << name << "|" << info.pepState.text.value_or("");
        watchOwnAvatar(file);
    });
}

// The own-presence check runs 10 s after the chat's first start, and the
// program goes offline 5 s after it finds no usable network path. In a
// private network namespace that holds nothing but its loopback (how tests
// run beside each other on one machine), a pair of virtual links with a
// default route gives the program that path; anywhere else nothing is
// touched.
void giveAPrivateNamespaceADefaultRoute() {
    auto run = [](std::vector<std::string> args) {
        testsupport::ChildProcess::Options options;
        options.program = "ip";
        options.args = std::move(args);
        auto done = testsupport::ChildProcess::run(options, 10s);
        return done && done.value().exitStatus == 0 ? done.value().process->stdoutText() : std::string("?");
    };
    if (::geteuid() != 0) return;
    const auto links = run({"-o", "link", "show"});
    if (links == "?" || links.find("lo:") == std::string::npos || std::count(links.begin(), links.end(), '\n') != 1) return;
    if (!run({"route", "show", "default"}).empty()) return;
    run({"link", "add", "calvoria0", "type", "veth", "peer", "name", "calvoria1"});
    run({"addr", "add", "192.0.2.1/24", "dev", "calvoria0"});
    run({"link", "set", "calvoria1", "up"});
    run({"link", "set", "calvoria0", "up"});
    run({"route", "add", "default", "via", "192.0.2.254", "dev", "calvoria0"});
}

class OwnPresenceProgram : public apptest::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        giveAPrivateNamespaceADefaultRoute();
    }
    void TearDown() override {
        showLogTailOnFailure();
        ProgramRunFixture::TearDown();
    }

    pid_t startProgram() {
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        childEnvironment[app::kChatCaFileVariable] = prosody->caFile().string();
        beforeRun = [file = avatarFile()] { watchOwnAvatar(file); };
        // The own-presence check after a first start comes 10 s after it in
        // use; the cases wait for it, so here it comes sooner.
        adjustEnvironment = [](app::ServiceEnvironment& environment) { environment.ownPresenceRefreshDelay = 2s; };
        const auto pid = start(true);
        EXPECT_TRUE(waitStarted(pid));
        return pid;
    }
    std::filesystem::path avatarFile() const { return home->path() / "own-avatar"; }
    std::string ownAvatar() { return read(avatarFile()); }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    bool logged(const std::string& text) { return apptest::programLogsHold(home->path(), text); }

    testsupport::ChildProcess::Options script(const std::string& name, std::vector<std::string> args) {
        testsupport::ChildProcess::Options options;
        options.program = testsupport::python3().string();
        options.args = {testsupport::supportFile(name).string(), "--port", std::to_string(prosody->port()), "--ca",
                        prosody->caFile().string(), "--password", "pw-bob", "--node", kStatusNode, "--timeout", "20"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return options;
    }
    // Bob's status item as a probe client reads it; none when the node
    // holds nothing or the read was refused.
    std::optional<std::string> statusItem() {
        auto read = testsupport::ChildProcess::run(script("xmpp_read_node.py", {"--jid", "bob@localhost/probe"}), 30s);
        if (!read || read.value().exitStatus != 0) return std::nullopt;
        const auto text = read.value().process->stdoutText();
        if (text.find("GlobalStatus") == std::string::npos) return std::nullopt;
        return text;
    }
    static std::string encoded(const std::string& text) {
        return platform::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

TEST_F(OwnPresenceProgram, AServerWithoutOwnStatusGetsOnlineWithTheDefaultText) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    EXPECT_FALSE(statusItem()) << "no own status at the start";
    const auto pid = startProgram();
    const std::string defaultText = framework::L10n::defaultPepStatusText();
    std::optional<std::string> item;
    EXPECT_TRUE(waitFor([&] { return (item = statusItem()) && item->find("status=\"1\"") != std::string::npos; }))
        << prosody->logTail(20);
    if (item) {
        EXPECT_NE(item->find(">" + encoded(defaultText) + "<"), std::string::npos) << *item;
    }
    EXPECT_TRUE(logged("Will publish the default own status"));
    EXPECT_TRUE(waitFor([&] { return ownAvatar() == "available|" + defaultText; })) << ownAvatar();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

TEST_F(OwnPresenceProgram, AStatusSetElsewhereStaysOverAStartAndARestart) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    auto set = testsupport::ChildProcess::run(
        script("xmpp_publish_status.py", {"--jid", "bob@localhost/other", "--state", "3", "--text", "Meeting"}), 30s);
    ASSERT_TRUE(set && set.value().exitStatus == 0) << (set ? set.value().process->logTail() : set.error());
    const auto before = statusItem();
    ASSERT_TRUE(before);

    for (int start = 0; start < 2; ++start) {
        const auto pid = startProgram();
        // The own state follows the server's, and the check with the
        // default status has run (after a start with a new identity).
        EXPECT_TRUE(waitFor([&] { return ownAvatar() == "dnd|Meeting"; })) << start << ": " << ownAvatar();
        if (start == 0) {
            EXPECT_TRUE(waitFor([&] { return logged("Own presence check, default status: true"); }));
        }
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(statusItem(), before) << start;
        ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    }
    EXPECT_FALSE(logged("Will publish the default own status"));
}

TEST_F(OwnPresenceProgram, APassingServerErrorPublishesNothing) {
    testsupport::ProsodyServer::Options options;
    options.extraModules = {"status_read_error"};
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx(options));
    ASSERT_TRUE(seedBobsChatAccount());
    const auto pid = startProgram();
    EXPECT_TRUE(waitFor([&] { return logged("Own presence check, default status: true"); }));
    EXPECT_TRUE(waitFor([&] { return logged("Error in Loading Pep State for user bob@localhost: genericPEPError"); }));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(logged("Will publish the default own status"));
    EXPECT_FALSE(statusItem()) << "nothing was published";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace
