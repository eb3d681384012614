/*
 * Narrows the server's settings list to the known keys and turns its string values into local
 * settings. filteredSettings does the narrowing; applyValueTable then reads key by key, parses
 * each text into a flag, number or enum, and writes it to SharedDefaults or, for the internal
 * number length, to ContactMappingService. An absent key usually leaves its setting alone, but the
 * roster setting and the chat switch are written on every call. ValueTableOutcome carries back
 * what the caller may have to act on.
 */
#include "ServerSettingsValueTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/ServerSettings/IMFeatureMode.h"
#include "framework/ServerSettings/ServerSettingReaders.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework::detail {

namespace {

using Key = VelistoFavoritenKey;
using Settings = std::vector<velisto::ProvisionSettingResponseDTO>;

// Only the exact text "true" counts; "True", "1" and an absent value all give false.
bool isTrue(const std::optional<std::string>& value) { return value && *value == "true"; }

std::string asciiLowercased(std::string text) {
    // tolower is undefined for negative values, so each char passes through unsigned char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isTrueAnyCase(const std::string& value) { return asciiLowercased(value) == "true"; }

}  // namespace

Settings filteredSettings(const Settings& settings) {
    Settings known;
    // Repeated keys are kept, and the match is case-sensitive.
    for (const auto& entry : settings)
        if (velistoFavoritenKeyFromRawValue(entry.keyName)) known.push_back(entry);
    return known;
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign is empty by now and gives none; in "--5" the second sign fails the digit check
    // below.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with the sign so that the lowest 64-bit value fits.
    std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    // from_chars takes a minus but no plus, so only the minus was put back. "+12" gives 12, while
    // 9223372036854775808, one above the maximum, is a range error and gives none.
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

ValueTableOutcome applyValueTable(const Settings& settings, SharedDefaults& defaults,
                                  ContactMappingService& contacts) {
    ValueTableOutcome outcome;
    const bool everybodySees = isTrue(value(Key::imcanseemystatewithoutrequest, settings));
    const bool colleaguesSee = isTrue(value(Key::imSubscriptionsAllowCustomerWide, settings));
    outcome.pepDefaultMessages = value(Key::imPepKey, settings).value_or(std::string());

    if (auto v = value(Key::imAutoOnPhone, settings)) defaults.mirrorOnPhoneToIM.setWrappedValue(isTrue(v));

    if (auto v = value(Key::sipConnectionType, settings)) {
        // A value equal to the stored one is neither written nor flagged, so sipSettingsChanged
        // reports real differences only.
        if (defaults.sipConnectionTypeOnServer.wrappedValue() != v) {
            defaults.sipConnectionTypeOnServer.setWrappedValue(v);
            outcome.sipSettingsChanged = true;
        }
    }
    if (auto v = value(Key::enableSRTP, settings)) {
        const bool enable = isTrue(v);
        if (enable != defaults.enableSRTP.wrappedValue()) {
            defaults.enableSRTP.setWrappedValue(enable);
            outcome.sipSettingsChanged = true;
        }
    }
    if (auto v = value(Key::showSRTPSetting, settings)) defaults.showSRTPSetting.setWrappedValue(isTrue(v));

    // The wider permission wins when both flags are true. With both keys absent the setting
    // becomes no, whatever was stored before.
    defaults.rosterAckSetting.setWrappedValue(everybodySees   ? RosterAckSetting::all
                                              : colleaguesSee ? RosterAckSetting::colleagues
                                                              : RosterAckSetting::no);

    if (auto v = value(Key::maxinternlength, settings)) {
        if (auto length = decimalInteger(*v)) contacts.setMaximumLenghtOfInternalNumbers(*length);
    }
    if (auto v = value(Key::showInProgressMobile, settings))
        defaults.exp_showInProgressIndicator.setWrappedValue(isTrueAnyCase(*v));
    if (auto v = value(Key::decryptMessagesIniOSExtension, settings))
        defaults.decryptMessagesIniOSExtension.setWrappedValue(isTrueAnyCase(*v));

    if (auto v = value(Key::crashReportingSetting, settings)) {
        // "not_yet_set" is never taken from the server: the user decides.
        const auto choice = crashSendSettingFromRawValue(asciiLowercased(*v));
        if (choice && *choice != CrashSendSetting::undecided) defaults.appCenterCrashSetting.setWrappedValue(*choice);
    }
    if (auto v = value(Key::statusFixedOnServer, settings)) {
        // While the feature is off the stored flag is forced to false, even if the server sent
        // "true".
        defaults.statusFixed.setWrappedValue(defaults.enableFixedStatusFeature.wrappedValue() ? isTrue(v) : false);
    }

    bool chatDisabled = false;
    if (auto v = value(Key::imFeatureMode, settings)) {
        const auto number = decimalInteger(*v);
        // The range is checked before the cast to int, because a large number could be narrowed
        // into a valid mode: 4294967296 would become 0 in 32 bits.
        const auto mode = (number && *number >= 0 && *number <= 2)
                              ? imFeatureModeFromWireValue(static_cast<int>(*number))
                              : std::nullopt;
        if (mode) {
            chatDisabled = *mode == IMFeatureMode::off;
            frameworkLog().info(std::string("im Feature mode: ") + toString(*mode));
        }
    }
    // Written even without a usable mode, so a missing, malformed or out-of-range value switches
    // chat back on.
    defaults.disableChatSynced.setWrappedValue(chatDisabled);
    return outcome;
}

}  // namespace framework::detail
