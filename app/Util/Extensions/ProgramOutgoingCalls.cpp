/*
 * Fills the environment of `OutgoingCallManager` with the program's real services. Most entries
 * are small lambdas that look up a shared object at the time of use, so a changed setting takes
 * effect without building the environment again. The service object is passed on only weakly, so
 * this wiring does not keep it alive.
 */
#include "app/Util/Extensions/ProgramOutgoingCalls.h"

#include <chrono>
#include <thread>

#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Models/Anruf/OutgoingCallSIPLink.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Util/DesktopSchemeHandler.h"
#include "app/Util/Extensions/QtUrlOpener.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

std::optional<std::string> participantExternalNumber(const framework::Contact* participant) {
    if (!participant) return std::nullopt;
    // Null entries are skipped and the first match ends the search: with an internal number
    // followed by two external ones, the first external one is returned.
    for (const auto& phone : participant->phoneNumbers())
        if (phone && phone->label.isSimple(framework::RawLabel::external))
            return framework::NumberFormatter::prettyPrintedNumber(phone->handle);
    return std::nullopt;
}

OutgoingCallManager::Environment makeProgramOutgoingCallEnvironment(std::weak_ptr<QVServiceManager> service,
                                                                    std::shared_ptr<AlertPresenterLink> alerts,
                                                                    std::shared_ptr<qvlogging::Logger> logger) {
    OutgoingCallManager::Environment env;
    env.isDesktop = [] { return true; };
    // The opener blocks a caller on another thread until the GUI thread has answered.
    env.dialer = std::make_shared<DesktopSystemDialer>("calvoria.desktop", makeQtUrlOpener());
    env.sip = makeSharedOutgoingCallSIPLink(std::move(service));
    env.alerts = std::move(alerts);
    env.ipTelephonyActive = [] { return framework::QZKeychain::shared().ipTelephonyActiveMac(); };
    env.accountForRegister = [] { return false; };  // handheld rule only
    env.ctiNumber = [] { return std::string(); };   // handheld rule only
    env.deviceModelName = [] { return std::string("Linux"); };
    env.macCTIDevice = [] { return static_cast<int>(framework::SharedDefaults::shared().macCTIDevice.wrappedValue()); };
    env.participantExternalNumber = [](const std::string& number) {
        // The local `participant` keeps the contact alive while the raw pointer is in use; the
        // result is a string of its own. An unknown number gives a null pointer and so no external
        // number.
        auto participant = framework::ContactMappingService::shared().contact(
            number, framework::allContactTypes(framework::ContactTypes::participant));
        return participantExternalNumber(participant.get());
    };
    // Key and interval come from the caller; only the `atStart` action time is fixed here.
    env.throttle = [](const std::string& key, double seconds, std::function<void()> action) {
        qvrsimpleui::SimpleThrotteler::throttle(key, seconds, {qvrsimpleui::SimpleThrotteler::ActionTime::atStart},
                                                std::move(action));
    };
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    // Blocks the calling thread for the whole time, so using it on the main thread would freeze
    // the interface.
    env.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    env.track = [](framework::EventTrackerEvent event, framework::EventTrackerFlag flag) {
        framework::EventTracker::trackEvent(event, {}, flag);
    };
    env.newUUID = [] { return sip::UUID::random().toString(); };
    // Without a call control nothing is recorded, and the result of the update is dropped on
    // purpose.
    env.recordCallerName = [](const sip::Call& call) {
        if (auto control = ProgramCallControl::shared()) (void)control->nameCache()->updateName(call);
    };
    env.logger = std::move(logger);
    return env;
}

}  // namespace app
