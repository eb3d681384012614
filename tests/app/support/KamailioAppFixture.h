#pragma once
// The peers and process state every kamailio test of the application needs:
// a test CA, kamailio with the test user, a temporary data folder, the
// application active, a captured logger and recorded usage events. A test
// starts its SIP layer on `data->path()` after `startPeers`; on a failure
// the layer's log and kamailio's log tail are printed.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "CallControlFakes.h"
#include "../pjsipkit/ProgramLayer.h"
#include "ServiceTestSupport.h"
#include "framework/EventTracker/EventTracker.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace apptest {

class KamailioAppTest : public testing::Test {
protected:
    // Call from SetUp (ASSERT inside: check HasFatalFailure() after it).
    void startPeers(const std::string& folderName) {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        auto dir = testsupport::TempDir::create(folderName);
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);
        logger->add(capture);
        framework::EventTracker::setExecutor(events);
    }

    // Call from TearDown, after anything that still uses the layer.
    void stopPeers() {
        if (HasFailure() && layer) {
            layer->dumpLog();
            if (kamailio) std::cerr << kamailio->logTail(60) << "\n";
        }
        layer.reset();
        framework::EventTracker::setExecutor(std::make_shared<RecordingEvents>());
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }

    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::optional<testsupport::TempDir> data;
    std::unique_ptr<callstest::ProgramLayer> layer;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("kamailio-app-test");
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
};

}  // namespace apptest
