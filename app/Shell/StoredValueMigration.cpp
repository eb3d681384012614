/*
 * Moves values from the standard defaults into the typed settings, one group of keys at a time,
 * and handles the stored configuration version, the data wipe and the first-launch flag. Each move
 * follows the same steps: read the old value, skip it if it is missing or unreadable, write the
 * setting, then retire the old key. Retiring comes last, so a run that is cut short in between
 * repeats the move at the next start. A removed key also keeps a later run from overwriting what
 * the user has chosen since.
 */
#include "app/Shell/StoredValueMigration.h"

#include <algorithm>

#include "QVLogging/Logger.h"
#include "app/Util/QZUserDefaults.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SettingEnums/Ringtone.h"
#include "platform/DefaultsSuite.h"

namespace app {

namespace {

// A number or truth value stored under `key`, as a truth value; anything
// else (a text "true" included) is not a Boolean of the old store.
std::optional<bool> storedMigrationBoolean(platform::DefaultsSuite& suite, const char* key) {
    const auto value = suite.object(key);
    if (!value) return std::nullopt;
    // The stored type decides: true stays true, the integer 2 and the real 0.5 become true, and 0
    // and 0.0 become false.
    if (const auto* flag = value->get<bool>()) return *flag;
    if (const auto* number = value->get<std::int64_t>()) return *number != 0;
    if (const auto* real = value->get<double>()) return *real != 0.0;
    return std::nullopt;
}

std::optional<std::string> storedMigrationText(platform::DefaultsSuite& suite, const char* key) {
    const auto value = suite.object(key);
    if (!value) return std::nullopt;
    // A number is not turned into text: a port stored as the integer 5060 yields none and stays
    // under its key.
    if (const auto* text = value->get<std::string>()) return *text;
    return std::nullopt;
}

}  // namespace

// `settings` is kept as a reference, so the store must outlive this object. `wipeKeychain` may be
// empty; the wipe then covers the defaults only.
StoredValueMigration::StoredValueMigration(std::shared_ptr<platform::DefaultsSuite> standard,
                                           framework::SharedDefaults& settings,
                                           std::shared_ptr<qvlogging::Logger> logger, std::function<void()> wipeKeychain)
    : standard_(std::move(standard)), settings_(settings), logger_(std::move(logger)),
      wipeKeychain_(std::move(wipeKeychain)) {}

void StoredValueMigration::migrateStandardDefaults() {
    auto& suite = *standard_;
    // This key is dropped without being carried over to a setting.
    suite.remove("kKeyDNDModeAktiv");

    const std::pair<const char*, framework::CodableDefault<framework::Ringtone>*> tones[] = {
        {"ringtone", &settings_.preferedRingtone},
        {"missedCalls", &settings_.preferedMissedCallsTone},
        {"incomingMessages", &settings_.preferedIncomingMessagesTone}};
    for (const auto& [key, setting] : tones) {
        // Tones are marked as moved with "-" and not removed. A missing or non-text value reads as
        // the same "-", so both cases take the same path through ringtoneFromRawValue.
        const auto text = storedMigrationText(suite, key).value_or("-");
        if (const auto tone = framework::ringtoneFromRawValue(text)) {
            setting->setWrappedValue(*tone);
            suite.set(key, std::string("-"));
        }
    }

    if (const auto port = storedMigrationText(suite, "overrideSIPPort")) {
        settings_.overrideSIPPort.setWrappedValue(*port);
        suite.remove("overrideSIPPort");
    }
    // A stored 0 (or a missing key) means that nothing was chosen.
    if (suite.object("badcodec")) {
        // The new setting is written only for a codec that could be read; otherwise both the
        // setting and the old key stay as they are.
        if (const auto codec = QZUserDefaults::badCodec(suite)) {
            settings_.badNetworkCodec.setWrappedValue(*codec);
            suite.remove("badcodec");
        }
    }
    if (suite.object("codec")) {
        if (const auto codec = QZUserDefaults::codec(suite)) {
            settings_.preferedCodec.setWrappedValue(*codec);
            suite.remove("codec");
        }
    }

    const std::pair<const char*, framework::CodableDefault<bool>*> flags[] = {
        {"alwaysShowExtendedConnectionState", &settings_.alwaysShowExtendedConnectionState},
        {"kDidAskForSIP", &settings_.didAskForSIP},
        {"enableNotificationsForMissedCalls", &settings_.enableNotificationsForMissedCalls},
        {"includesCallsInRecents", &settings_.includesCallsInRecents}};
    for (const auto& [key, setting] : flags) {
        // A stored false is a value too and is moved like true; only a missing or unsuitable value
        // skips the key.
        if (const auto flag = storedMigrationBoolean(suite, key)) {
            setting->setWrappedValue(*flag);
            suite.remove(key);
        }
    }

    if (const auto number = storedMigrationText(suite, "eigene_nummer")) {
        settings_.ctiNumber.setWrappedValue(*number);
        suite.remove("eigene_nummer");
    }

    const std::pair<const char*, framework::CodableDefault<framework::Date>*> dates[] = {
        {"lastLocalNotification", &settings_.lastLocalNoticiation},
        {"historielastreaddate", &settings_.lastHistorieShown}};
    for (const auto& [key, setting] : dates) {
        // Asks for the key first, so the date reader is called only when something is stored.
        if (!suite.object(key)) continue;
        if (const auto date = QZUserDefaults::date(suite, key)) {
            setting->setWrappedValue(*date);
            suite.remove(key);
        }
    }

    if (suite.object("AppProvisioningData")) {
        // The key goes only after the record was decoded and written, since it may hold the only
        // copy.
        if (const auto record = QZUserDefaults::appProvisioningData(suite)) {
            settings_.appProvisioningData.setWrappedValue(*record);
            suite.remove("AppProvisioningData");
        }
    }
}

void StoredValueMigration::updateConfiguration() {
    // A missing version counts as 0 and gets every step. Version 3 resets the verbosity and the
    // status feature, version 4 only the status feature, and version 5 neither.
    const auto version = standard_->integer(kConfigurationVersionKey).value_or(0);
    if (version < 4) settings_.preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::info);
    if (version <= 4) {
        // A lambda, so that each call reads the setting afresh: the log shows the value before and
        // after the reset.
        const auto statusLine = [this] {
            return std::string("Status Fixed feature enabled: ") +
                   (settings_.enableFixedStatusFeature.wrappedValue() ? "true" : "false");
        };
        logger_->info(statusLine());
        settings_.enableFixedStatusFeature.setWrappedValue(false);
        logger_->info(statusLine());
    }
    // Written after the steps, so an interrupted update runs again at the next start.
    standard_->set(kConfigurationVersionKey, std::int64_t{kCurrentConfigurationVersion});
}

void StoredValueMigration::deleteAllUserDataIfRequested(const std::vector<std::string>& arguments) {
    // The argument must match as a whole; a longer one such as "--delete-all-user-data=1" wipes
    // nothing.
    if (std::find(arguments.begin(), arguments.end(), kDeleteAllUserDataArgument) == arguments.end()) return;
    // The configuration version and the first-launch flag are among the removed entries, so an
    // updateConfiguration() that follows starts from version 0.
    for (const auto& entry : standard_->dictionaryRepresentation()) standard_->remove(entry.first);
    // Our own schema only: other programs keep their secrets in the same
    // desktop keyring.
    if (wipeKeychain_) wipeKeychain_();
}

void StoredValueMigration::initializeFirstLaunchFlag() {
    // Written only when the key is missing, so an existing value of whatever type is kept.
    if (!standard_->object(kFirstLaunchKey)) standard_->set(kFirstLaunchKey, false);
}

}  // namespace app
