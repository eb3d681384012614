/*
 * Places outgoing calls over SIP, over a CTI call to the user's device, or through the system
 * dialler. makeCall first refuses overlong numbers and diverts emergency numbers, and only then
 * looks at the requested type. A SIP call passes the main queue and a throttle, waits for
 * registration in the background and ends in the SIP layer's completion; its failures return to
 * the main queue as alerts. Queued work holds shared_from_this(), so the manager has to be owned
 * by a shared_ptr.
 */
#include "app/Models/Anruf/OutgoingCallManager.h"

#include <algorithm>
#include <any>
#include <array>
#include <chrono>
#include <cmath>
#include <future>

#include "app/Models/Anruf/CallProviderNameCache.h"
#include "framework/L10n/L10n.h"

namespace app {

namespace {

constexpr std::array<const char*, 2> kOutgoingEmergencyNumbers{"110", "112"};

std::string outgoingWithoutBlanks(std::string number) {
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    return number;
}

}  // namespace

OutgoingCallManager::OutgoingCallManager(Environment environment) : env_(std::move(environment)) {}

// Compares the whole text, so "112" matches and "1120" does not.
bool OutgoingCallManager::isEmergencyNumber(const std::string& number) {
    return std::find(kOutgoingEmergencyNumbers.begin(), kOutgoingEmergencyNumbers.end(), number) !=
           kOutgoingEmergencyNumbers.end();
}

// Removes formatting characters but keeps a leading plus: "+49 (30) 12-34" becomes "+49301234".
std::string OutgoingCallManager::cleanedNumber(const std::string& number) {
    static constexpr std::array<char, 11> removed{' ', '-', '/', '(', ')', '.', '>', '<', '?', '{', '}'};
    std::string out = number;
    for (char c : removed) out.erase(std::remove(out.begin(), out.end(), c), out.end());
    return out;
}

bool OutgoingCallManager::fitsDialLimit(const std::string& number) {
    const auto cleaned = cleanedNumber(number);
    // Characters, not bytes: every byte that does not continue a UTF-8 sequence.
    const auto characters = std::count_if(cleaned.begin(), cleaned.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    // In UTF-8 "é" is the bytes C3 A9. A9 & C0 is 80, so the second byte is skipped and the letter
    // counts once. A number of exactly the limit still fits.
    return static_cast<std::size_t>(characters) <= sip::kMaxDialledNumberLength;
}

void OutgoingCallManager::refuseTooLongNumber(const std::string& number) {
    // The byte count is that of the number as given, formatting included, while the check counted
    // characters of the cleaned number. The two figures can differ.
    log().error("Dial refused: the number has " + std::to_string(number.size()) + " bytes, more than " +
                std::to_string(sip::kMaxDialledNumberLength) + " characters");
    present(AlertModel{framework::L10n::callNotStartedError(), framework::L10n::callNumberTooLong(), {}});
}

// The desktop can always use CTI; elsewhere a non-empty CTI number is required, and an unset
// function counts as none.
bool OutgoingCallManager::isCTIPossible() const {
    if (env_.isDesktop()) return true;
    return env_.ctiNumber && !env_.ctiNumber().empty();
}

// The condition depends on the platform: active IP telephony on the desktop, an account to
// register elsewhere. An unset function means not possible.
bool OutgoingCallManager::sipPossible() const {
    return env_.isDesktop() ? (env_.ipTelephonyActive && env_.ipTelephonyActive())
                            : (env_.accountForRegister && env_.accountForRegister());
}

// The result is ordered cti, direct, sip. A direct call needs an iPhone and more than four
// characters without blanks, or an emergency number: "1234" is not offered it, "12345" and "112"
// are.
std::vector<OutgoingCallType> OutgoingCallManager::possibleCallTypes(const std::string& number) const {
    const auto cleaned = outgoingWithoutBlanks(number);
    std::vector<OutgoingCallType> types;
    if (isCTIPossible()) types.push_back(OutgoingCallType::cti);
    if (env_.deviceModelName && env_.deviceModelName() == "iPhone" &&
        (cleaned.size() > 4 || isEmergencyNumber(cleaned)))
        types.push_back(OutgoingCallType::direct);
    if (sipPossible()) types.push_back(OutgoingCallType::sip);
    return types;
}

// Reports false when no link was opened and shows nothing itself; the alert is left to the
// callers, which know the context.
bool OutgoingCallManager::openSystemDialer(const std::string& number) {
    // A number with a line break or a control character forms no link.
    if (number.empty() ||
        std::any_of(number.begin(), number.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    // The desktop file of this program claims "tel:": opening the link would
    // hand the number straight back.
    if (!env_.dialer || env_.dialer->handlerIsThisProgram()) return false;
    // Blanks (pretty-printed numbers) are escaped so the link stays one URL.
    std::string url = "tel:";
    // With this step "030 12" becomes "tel:030%2012".
    for (char c : number) url += c == ' ' ? std::string("%20") : std::string(1, c);
    return env_.dialer->open(url);
}

// Needs neither a registration nor a call type. When no dialler takes the link, the user gets an
// alert instead of silence.
void OutgoingCallManager::openEmergencyDialer(const std::string& number) {
    log().info("Notrufnummer erkannt. Open URL für nummer");
    if (!openSystemDialer(number)) showCallNotStartedAlert(number, "No system dialler for tel: links");
}

void OutgoingCallManager::makeCall(const std::string& numberExtern, const std::string& numberIntern,
                                   OutgoingCallType type) {
    // Both forms are checked before anything else, so an overlong one reaches none of the dialling
    // paths below.
    if (!fitsDialLimit(numberExtern)) return refuseTooLongNumber(numberExtern);
    if (!fitsDialLimit(numberIntern)) return refuseTooLongNumber(numberIntern);
    // Tested ahead of the switch, so an emergency number goes to the system dialler whichever type
    // was asked for.
    if (isEmergencyNumber(numberExtern)) return openEmergencyDialer(numberExtern);
    if (isEmergencyNumber(numberIntern)) return openEmergencyDialer(numberIntern);
    const auto cleaned = cleanedNumber(numberIntern);
    const bool desktop = env_.isDesktop();
    switch (type) {
        case OutgoingCallType::cti:
            // The desktop runs the CTI call itself from the chosen device, with index 0 when no
            // function supplies one. Other platforms leave the procedure to the SIP layer.
            if (desktop)
                cti(env_.macCTIDevice ? env_.macCTIDevice() : 0, outgoingWithoutBlanks(cleaned));
            else
                env_.sip->initiateCTICallToNumber(cleaned, true);
            return;
        case OutgoingCallType::direct: {
            // More than four characters are dialled as they stand. A shorter number is taken as a
            // participant's and replaced by the external number found for it.
            if (numberExtern.size() > 4 || isEmergencyNumber(numberExtern)) {
                log().info("QVROutgoingCallManager direkt ruf möglich. mit der nummer: " + numberExtern);
                if (!openSystemDialer(numberExtern)) showCallNotStartedAlert(numberExtern, "No system dialler for tel: links");
                return;
            }
            auto external = env_.participantExternalNumber ? env_.participantExternalNumber(numberExtern) : std::nullopt;
            if (external && !openSystemDialer(*external)) showCallNotStartedAlert(*external, "No system dialler for tel: links");
            return;
        }
        case OutgoingCallType::sip:
            // The throttle is entered from the main queue, and its fixed key makes all SIP starts
            // share it, whatever their number.
            env_.mainQueue([this, self = shared_from_this(), cleaned] {
                env_.throttle(kThrottleKey, kThrottleSeconds, [this, self = shared_from_this(), cleaned] { startSIPCall(cleaned); });
            });
            return;
        case OutgoingCallType::ask:
        case OutgoingCallType::default_: {
            // Calls makeCall again with the sip type. This goes one level deep only, since the sip
            // case does not come back here.
            if (sipPossible()) return makeCall(numberExtern, numberIntern, OutgoingCallType::sip);
            env_.mainQueue([this, self = shared_from_this(), numberExtern] { showMissingCallModeAlert(numberExtern); });
            return;
        }
    }
}

// Only asks for registration; the wait for it happens in the background task of startCallmac. The
// UUID made here becomes the call's own and links the log lines of one attempt.
void OutgoingCallManager::startSIPCall(const std::string& number) {
    env_.sip->registerIfNotRegistered();
    startCallmac(outgoingWithoutBlanks(number), env_.newUUID());
}

void OutgoingCallManager::startCallmac(const std::string& handle, const std::string& uuid) {
    env_.background([this, self = shared_from_this(), handle, uuid] {
        // This wait can block, which is why it runs on the background queue. Without a
        // registration no call is attempted.
        if (!env_.sip->waitForRegistration(kRegistrationWait)) {
            env_.mainQueue([this, self = shared_from_this()] { showNoRegistrationAlert(); });
            env_.track(framework::EventTrackerEvent::outgoingCallErrorNoRegistration, framework::EventTrackerFlag::critical);
            return;
        }
        log().info("Accout has Registration. " + uuid);
        log().info("Starting Call to " + handle + "  " + uuid);
        env_.sip->initiateCall(handle, sip::UUID::parse(uuid), [this, self = shared_from_this(), handle, uuid](sip::Result<OutgoingCallSIPLink::CallPtr> result) {
            if (result.ok()) {
                log().info("call started. with call uuid: " + uuid + " actionUUID: " + uuid);
                env_.track(framework::EventTrackerEvent::outgoingSIPCallCreated, framework::EventTrackerFlag::no);
                return;
            }
            // The text is copied out now because the queued alert may run after the result is
            // gone.
            const auto text = result.error().localizedDescription();
            env_.mainQueue([this, self = shared_from_this(), handle, text] { showCallNotStartedAlert(handle, text); });
            log().info("fail startCallmac. No Call Created  " + uuid + " " + result.error().description());
            env_.track(framework::EventTrackerEvent::outgoingCallErrorNoSIPCall, framework::EventTrackerFlag::critical);
        });
    });
}

void OutgoingCallManager::cti(int accountSuffixIndex, const std::string& target) {
    auto internal = env_.sip->internalNumber();
    if (!internal) return;
    // Indexes 0 to 3 give the suffixes a to d, and others are clamped. Internal number "20" with
    // index 2 yields "20c", with index 7 "20d".
    const std::string device = *internal + static_cast<char>('a' + std::clamp(accountSuffixIndex, 0, 3));
    env_.background([this, self = shared_from_this(), device, target] {
        env_.sip->ensureDefaultAccountHasRegistration(kCTIRegistrationWait);
        // Only a reported failure leads to another attempt. Success leaves the loop, and so does a
        // timeout, since that call may still come up later.
        for (int attempt = 1; attempt <= kCTIAttempts; ++attempt) {
            // The answer may come after the wait gave up: it finds its own promise.
            auto done = std::make_shared<std::promise<sip::Result<OutgoingCallSIPLink::CallPtr>>>();
            auto future = done->get_future();
            // The target goes onto the call where the layer hands it out, before
            // the layer goes on to the device's answer: set after this thread
            // wakes, a device that answers at once would find the call without
            // it, and nothing would hand the call on.
            env_.sip->initiateCall(device, std::nullopt, [done, target](sip::Result<OutgoingCallSIPLink::CallPtr> result) {
                if (result.ok()) result.value()->setUserInfo(std::any(target), kCtiForwardNumberKey);
                // Has to come last: it wakes the waiting thread, and it moves from the result that
                // the line above still reads.
                done->set_value(std::move(result));
            });
            if (future.wait_for(std::chrono::duration<double>(env_.ctiCallWait)) != std::future_status::ready) {
                // The wait is kept in seconds, so 2.5 is logged as 2500 ms.
                log().error("cti call to " + target + " via " + device + " did not start within " +
                            std::to_string(std::lround(env_.ctiCallWait * 1000)) + " ms: given up");
                return;
            }
            // The future is ready here, so get() returns at once; it may be called only once per
            // future.
            auto result = future.get();
            if (result.ok()) {
                if (env_.recordCallerName) env_.recordCallerName(*result.value());
                log().info("did initiate cti call to " + target + " via " + device);
                return;
            }
            log().info("Error starting call for cti: " + result.error().description());
            env_.sleep(kCTIRetryPause);
        }
        log().info("Coult not start call via cti to " + target + " via " + device);
    });
}

// All alerts pass through here. The hop to the main queue lets background code call it, and each
// alert is presented under a fresh UUID.
void OutgoingCallManager::present(AlertModel alert) {
    env_.mainQueue([this, self = shared_from_this(), alert = std::move(alert)] { env_.alerts->present(alert, env_.newUUID(), true); });
}

void OutgoingCallManager::showMissingCallModeAlert(const std::string& handle) {
    present(AlertModel{framework::L10n::callNotStartedError(),
                       "Handle: " + handle + "\nError Code: Missing Call Mode", {}});
}

void OutgoingCallManager::showCallNotStartedAlert(const std::string& handle, const std::string& error) {
    present(AlertModel{framework::L10n::callNotStartedError(), "Handle: " + handle + "\nError Code: " + error, {}});
}

void OutgoingCallManager::showNoRegistrationAlert() {
    present(AlertModel{framework::L10n::callNotStartedError(), "", {}});
}

}  // namespace app
