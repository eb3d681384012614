// The check and repair of the own device data: with a rescan once per
// build, else once per process.
#include <QVLogging/Logger.h>

#include <charconv>

#include "app/Service/BuildSettings.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/DefaultsSuite.h"

namespace app {

// Accepts the text only if from_chars consumes all of it: "412" gives 412, while "", "4.1" and
// "12b" give 1. That fallback is still above the 0 used for a missing token, so such a build
// rescans once too.
std::int64_t VelistoMessageHandler::buildNumberFrom(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 1;
    return value;
}

bool VelistoMessageHandler::executeBetaRescan() {
    const auto defaults = env_.standardDefaults ? env_.standardDefaults : platform::DefaultsSuite::standard();
    const auto build = env_.buildNumber ? *env_.buildNumber : buildNumberFrom(build::kBuildNumber);
    // A missing token counts as 0. With 41 stored, build 42 goes on and build 41 stops here; a
    // lower build number stops as well.
    if (defaults->integer("rescanToken").value_or(0) >= build) return false;
    log().info("Automatic rescan for build number " + std::to_string(build));
    log().info("Will checkAndRepairServerDeviceData. (checkData and recan)");
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    using Task = dazererkit::CheckAndRepairTask;
    env_.engine->checkAndRepairServerDeviceData(
        {Task::checkData, Task::rescan}, [weak, defaults, build](dazererkit::HandlerResult<bool> result) {
            // The token is written only after a check that ended without error. A failed check, or
            // a handler that is gone by then, leaves the old token, so the next call tries again.
            auto self = weak.lock();
            if (self && self->finishDeviceCheck(result, "checkData and recan")) (void)defaults->set("rescanToken", build);
        });
    // True says that the check was started, not how it ended.
    return true;
}

bool VelistoMessageHandler::finishDeviceCheck(const dazererkit::HandlerResult<bool>& result, const std::string& tasks) {
    if (!result) {
        log().error("Error in checkAndRepairServerDeviceData " + result.error().description());
        return false;
    }
    // Set whether or not a repair was needed. The error path above leaves it unset, so
    // onConnectionCheck checks again at the next connection.
    didCheckRepairAtRuntime_ = true;
    if (*result)
        log().warning("Did checkAndRepairServerDeviceData. Did need to repair (" + tasks + ")");
    else
        log().info("Did checkAndRepairServerDeviceData. No need to repair  (" + tasks + ")");
    return true;
}

void VelistoMessageHandler::onConnectionCheck() {
    if (didCheckRepairAtRuntime_.load()) {
        log().info("On Connect but no need to checkAndRepairServerDeviceData. Will Check next time the app restarts");
        return;
    }
    log().info("Will checkAndRepairServerDeviceData. (checkData)");
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    env_.engine->checkAndRepairServerDeviceData(
        {dazererkit::CheckAndRepairTask::checkData}, [weak](dazererkit::HandlerResult<bool> result) {
            if (auto self = weak.lock()) self->finishDeviceCheck(result, "checkData");
        });
}

}  // namespace app
