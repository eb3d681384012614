#pragma once
// The running program's chat on a desktop: a private session bus with the
// desktop's keyring (unlocked) and a recording notification server offering
// inline replies, the chat server with bob and alice, the test PBX, and
// bob's chat account seeded in the fixture's home, the program pointed at
// the bus.

#include <memory>

#include "ProgramRunFixture.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/NotificationServer.h"

namespace apptest {

class ChatDesktopFixture : public ProgramRunFixture {
protected:
    // Fails the test (fatally) when a part cannot start.
    void startChatDesktop() {
        auto started = testsupport::DbusSession::start();
        ASSERT_TRUE(started) << started.error();
        bus = std::move(started).value();
        auto desktopKeyring = testsupport::GnomeKeyring::start(*bus);
        ASSERT_TRUE(desktopKeyring) << desktopKeyring.error();
        keyring = std::move(desktopKeyring).value();
        auto server = testsupport::NotificationServer::start(*bus, {false, true});
        ASSERT_TRUE(server) << server.error();
        notifications = std::move(server).value();
        ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
        childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        ASSERT_TRUE(seedBobsChatAccount());
    }

    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::GnomeKeyring> keyring;
    std::unique_ptr<testsupport::NotificationServer> notifications;
};

}  // namespace apptest
