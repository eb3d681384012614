#pragma once
// The program's call control for tests on the real SIP layer: settings of
// the test's own in a data folder (do-not-disturb off), an error store on
// them, a recording alert presenter and, unless the test sets one, a light
// that takes every command silently. SIP telephony counts as off (no
// phone-state reloads) unless the test turns it on.

#include <filesystem>
#include <memory>

#include "CallControlFakes.h"
#include "ErrorStoreForTests.h"
#include "app/Service/ProgramCallControl.h"
#include "platform/DefaultsSuite.h"

namespace apptest {

struct CallControlForTests {
    CallControlForTests(const std::filesystem::path& data, std::shared_ptr<qvlogging::Logger> log)
        : logger(std::move(log)) {
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(data / "shared.json"), std::nullopt));
        settings->dndMode.setWrappedValue(false);
        errors = makeErrorStore(settings, logger, center);
        options.settings = settings.get();
        options.errors = errors.get();
        options.alerts = std::make_shared<RecordingAlerts>();
        options.isSIPActive = [] { return false; };
        options.light.sustain = [](const auto&) {};
        options.light.send = [](const auto&) {};
        options.logger = logger;
    }
    std::shared_ptr<app::ProgramCallControl> make() { return app::ProgramCallControl::make(options); }

    std::shared_ptr<qvlogging::Logger> logger;
    std::shared_ptr<framework::SharedDefaults> settings;
    platform::NotificationCenter center;
    std::unique_ptr<app::AppErrorStateStore> errors;
    app::ProgramCallControl::Options options;
};

}  // namespace apptest
