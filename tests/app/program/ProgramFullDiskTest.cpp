// The running program (app::run in a child, offscreen, on a private session
// bus with the desktop's keyring and a recording notification server) with
// its whole home on a small tmpfs that fills up while the chat runs: a
// message alice sends then cannot be stored, the user is told once that the
// disk is full, and once there is room again the message is stored and shown
// without a restart; the program's log keeps whole lines throughout, and
// the main thread is never late on its beat by more than 100 ms.

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ChatDesktopFixture.h"
#include "MainThreadBeat.h"

// Named: the program test sources are built together.
namespace fulldiskprogram {

using namespace std::chrono_literals;

class ProgramFullDisk : public apptest::ChatDesktopFixture {
protected:
    void SetUp() override {
        ChatDesktopFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        const std::string options = "size=" + std::to_string(kHomeBytes) + ",mode=0700";
        ASSERT_EQ(::mount("tmpfs", home->path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()), 0);
        mounted_ = true;
        std::filesystem::create_directories(home->path() / "run");
        std::filesystem::permissions(home->path() / "run", std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        if (mounted_) ::umount2(home->path().c_str(), MNT_DETACH);
    }

    std::filesystem::path filler() const { return home->path() / "filler"; }
    std::size_t freeBytes() const {
        struct statvfs info {};
        if (::statvfs(home->path().c_str(), &info) != 0) return 0;
        return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    }
    // Takes every free byte of the home.
    void fill() {
        std::ofstream out(filler(), std::ios::binary | std::ios::app);
        const std::vector<char> page(4096, 'f');
        while (freeBytes() > 0 && out.write(page.data(), page.size())) out.flush();
    }
    std::string programLog() { return read(home->path() / ".local/state/calvoria/logs/default.app.log"); }

    static constexpr std::size_t kHomeBytes = 32u << 20;
    bool mounted_ = false;
};

TEST_F(ProgramFullDisk, AMessageHeldBackByAFullHomeIsStoredAndShownOnceThereIsRoomWithoutARestart) {
    ASSERT_NO_FATAL_FAILURE(startChatDesktop());
    std::filesystem::create_directories(driverFlags());
    childEnvironment[apptest::kMainThreadBeatVariable] = driverFlags().string();

    const auto pid = startAndLetAliceSendBob(*prosody, "room-1", "Before the disk filled");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(notifications->waitForNotifications(1, 30s).size(), 1u) << programLog();

    const std::string phase = "the disk full";
    apptest::beginBeatPhase(driverFlags(), phase);
    ASSERT_TRUE(waitFor([&] { return apptest::longestStallOf(driverFlags(), phase) >= 0; }, 5s));
    fill();
    // Larger than any page the store may still have free.
    const std::string held = "Held back " + std::string(48 * 1024, 'h');
    letAliceSendBob(*prosody, "full-1", held);
    auto posted = notifications->waitForNotifications(2, 30s);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].summary, "Disk full");
    EXPECT_NE(posted[1].body.find("disk is full"), std::string::npos) << posted[1].body;

    // Room again: the held message comes within 20 s, with its own notification.
    std::filesystem::remove(filler());
    const auto roomAgain = std::chrono::steady_clock::now();
    posted = notifications->waitForNotifications(3, 25s);
    ASSERT_EQ(posted.size(), 3u) << programLog();
    EXPECT_LE(std::chrono::steady_clock::now() - roomAgain, 20s);
    EXPECT_EQ(posted[2].body.substr(0, 9), "Held back");
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(), [](const auto& n) { return n.summary == "Disk full"; }), 1);
    const long long stall = apptest::longestStallOf(driverFlags(), phase);
    EXPECT_GE(stall, 0);
    EXPECT_LE(stall, 100) << "the main thread's longest stall, ms, " << apptest::longestStallWhere(driverFlags())
                          << "\n" << apptest::stallStacksOf(driverFlags(), phase);
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));

    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Before the disk filled");
    })) << "what was stored before the disk filled is kept";
    EXPECT_TRUE(storedMessageWith("alice@localhost", [&held](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>(held);
    }));
    // Whole lines only, whatever the full disk took of them.
    const std::string log = programLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n') << "a torn last line";
    EXPECT_EQ(log.find('\0'), std::string::npos);
}

}  // namespace fulldiskprogram
