/*
 * Holds a conversation's encryption choice, draft and PEP state, and works out whether OMEMO
 * should be used. Changes to the fields are made under fieldsLock_, the decision is computed in
 * the same hold, and it is sent through shouldUseOmemo_ once the lock is released. The mirror is
 * the stored shape: codingMirror copies the fields out, encode and jsonText turn them into JSON,
 * and fillWith or refillWith bring a decoded mirror back. The legacy detection state is not
 * stored, so it is supplied separately to each decision.
 */
#include "framework/DazErer/UserConversation.h"

#include <QVLogging/LoggerProvider.h>

#include "DazErerKit/DecodingError.h"
#include "DazErerKit/JsonText.h"

namespace framework {

using dazererkit::EncryptionSettingModel;

// ---- stored form ------------------------------------------------------------

nlohmann::json UserConversationModelMirror::encode() const
{
    const auto& dates = dazererkit::referenceDateCoding();
    nlohmann::json json = nlohmann::json::object();
    // Empty optionals are left out rather than written as null, and decode takes a missing key as
    // empty.
    if (encryptionSetting) json["encryptionSetting"] = static_cast<int64_t>(*encryptionSetting);
    json["userId"] = userId;
    if (hasOmemo) json["hasOmemo"] = *hasOmemo;
    if (persistedPepStateInfo) json["persistedPepStateInfo"] = dazererkit::encodePEPStateInfo(*persistedPepStateInfo, dates);
    if (draft) {
        nlohmann::json draftJson = nlohmann::json::object();
        if (draft->messageDraft) draftJson["messageDraft"] = *draft->messageDraft;
        draftJson["timestamp"] = dates.encode(draft->timestamp);
        json["draft"] = std::move(draftJson);
    }
    return json;
}

dazererkit::KitResult<UserConversationModelMirror> UserConversationModelMirror::decode(const nlohmann::json& json)
{
    using dazererkit::DecodingErrorCode;
    using dazererkit::decodingError;
    if (!json.is_object()) return decodingError(DecodingErrorCode::typeMismatch, "");
    const auto& dates = dazererkit::referenceDateCoding();
    UserConversationModelMirror mirror;

    auto setting = dazererkit::optionalMember<int64_t>(json, "encryptionSetting");
    if (!setting) return setting.error();
    // Two layers: the result says whether reading worked, the optional inside whether a value was
    // there. A number that maps to no setting rejects the record instead of falling back to the
    // default.
    if (*setting) {
        mirror.encryptionSetting = dazererkit::encryptionSettingFromRaw(**setting);
        if (!mirror.encryptionSetting) return decodingError(DecodingErrorCode::dataCorrupted, "encryptionSetting");
    }
    auto userId = dazererkit::requiredMember<std::string>(json, "userId");
    if (!userId) return userId.error();
    mirror.userId = std::move(*userId);
    auto hasOmemo = dazererkit::optionalMember<bool>(json, "hasOmemo");
    // This tests the result, not the flag, so a stored false passes and is kept as false.
    if (!hasOmemo) return hasOmemo.error();
    mirror.hasOmemo = *hasOmemo;

    if (const auto it = json.find("persistedPepStateInfo"); it != json.end() && !it->is_null()) {
        auto info = dazererkit::decodePEPStateInfo(*it, dates);
        if (!info) return info.error();
        mirror.persistedPepStateInfo = std::move(*info);
    }
    // A missing or null draft means no draft. Once a draft object exists its timestamp is
    // mandatory, while its text may be absent, and a fault in it fails the whole record.
    if (const auto it = json.find("draft"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) return decodingError(DecodingErrorCode::typeMismatch, "draft");
        auto text = dazererkit::optionalMember<std::string>(*it, "messageDraft");
        if (!text) return text.error();
        const auto stamp = it->find("timestamp");
        if (stamp == it->end()) return decodingError(DecodingErrorCode::keyNotFound, "timestamp");
        if (stamp->is_null()) return decodingError(DecodingErrorCode::valueNotFound, "timestamp");
        const auto timestamp = dates.decode(*stamp);
        if (!timestamp) return decodingError(DecodingErrorCode::typeMismatch, "timestamp");
        mirror.draft = TextMessageDraft{std::move(*text), *timestamp};
    }
    return mirror;
}

std::string UserConversationModelMirror::jsonText() const
{
    // Compact output on one line. The replace handler substitutes invalid UTF-8, for instance in a
    // draft, where the default handler would throw.
    return encode().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

dazererkit::KitResult<UserConversationModelMirror> UserConversationModelMirror::fromJsonText(const std::string& text)
{
    auto json = dazererkit::parseJsonText(text);
    if (!json) return json.error();
    return decode(json.value());
}

// ---- model --------------------------------------------------------------------

std::optional<UserConversationModel::LegacyDetectionState> UserConversationModel::legacyDetectionStateFromRaw(int64_t raw)
{
    if (raw == 0) return LegacyDetectionState::legacyDeviceActive;
    if (raw == 1) return LegacyDetectionState::noLegacyDeviceActive;
    return std::nullopt;
}

UserConversationModel::UserConversationModel(std::string userId) : userId_(std::move(userId)) {}

// Delegates first so that the members exist before setEncryptionSetting locks, marks the change
// and publishes the first decision.
UserConversationModel::UserConversationModel(EncryptionSettingModel setting, std::string userId)
    : UserConversationModel(std::move(userId))
{
    setEncryptionSetting(setting);
}

// An active legacy device overrides every setting. Otherwise only useDefault depends on hasOmemo;
// the other settings are fixed answers. For example, possibleUse gives true even with hasOmemo
// false, but false as soon as a legacy device is active.
bool UserConversationModel::calculateShouldUseOmemo(EncryptionSettingModel setting, bool hasOmemo, LegacyDetectionState legacy)
{
    if (legacy == LegacyDetectionState::legacyDeviceActive) return false;
    switch (setting) {
    case EncryptionSettingModel::useDefault: return hasOmemo;
    case EncryptionSettingModel::notPossibleButUse:
        if (hasOmemo) {
            qvlogging::LoggerProvider::shared()->error("Encryption Setting was notPossibleButUse But omemo is now Available.");
        }
        // The explicit wish still stands when OMEMO has become available; the mismatch is only
        // logged.
        return true;
    case EncryptionSettingModel::notPossibleDontUse: return false;
    case EncryptionSettingModel::possibleUse: return true;
    case EncryptionSettingModel::possibleDontUse: return false;
    }
    return false;
}

void UserConversationModel::setEncryptionSetting(EncryptionSettingModel v)
{
    // Read before fieldsLock_ is taken, so the lock covers just the fields and the calculation.
    const auto legacy = legacyDetectionState();
    bool decision = false;
    {
        std::lock_guard hold(fieldsLock_);
        encryptionSetting_ = v;
        // Marks the fields as newer than marks taken earlier, which makes refillWith turn down a
        // record read before this change.
        freshness_.changed();
        decision = calculateShouldUseOmemo(encryptionSetting_, hasOmemo_, legacy);
    }
    // Sent outside the lock, so a subscriber that calls back into this model does not meet a lock
    // its own thread holds.
    shouldUseOmemo_.send(decision);
}

void UserConversationModel::setHasOmemo(bool v)
{
    const auto legacy = legacyDetectionState();
    bool decision = false;
    {
        std::lock_guard hold(fieldsLock_);
        hasOmemo_ = v;
        freshness_.changed();
        decision = calculateShouldUseOmemo(encryptionSetting_, hasOmemo_, legacy);
    }
    // Unlike the other setters, this one sends only when the decision differs from the last one.
    // With possibleUse set, a change of hasOmemo sends nothing if true was already published.
    if (decision != shouldUseOmemo()) shouldUseOmemo_.send(decision);
}

void UserConversationModel::setLegacyDetectionState(LegacyDetectionState v)
{
    // The new state goes out before the decision, so a listener to the decision already finds the
    // matching legacy state. The value v is passed on directly rather than read back.
    legacyDetectionState_.send(v);
    bool decision = false;
    {
        std::lock_guard hold(fieldsLock_);
        decision = calculateShouldUseOmemo(encryptionSetting_, hasOmemo_, v);
    }
    shouldUseOmemo_.send(decision);
}

void UserConversationModel::toggleWantedEncryptionSetting()
{
    bool hasOmemo = false;
    EncryptionSettingModel setting = EncryptionSettingModel::useDefault;
    {
        std::lock_guard hold(fieldsLock_);
        hasOmemo = hasOmemo_;
        setting = encryptionSetting_;
    }
    // Computed as if no legacy device were active, so the toggle flips the user's wish and not the
    // forced false. From useDefault with OMEMO available, wanted is true and the setting becomes
    // possibleDontUse; without OMEMO it is false and becomes notPossibleButUse.
    const bool wanted = calculateShouldUseOmemo(setting, hasOmemo, LegacyDetectionState::noLegacyDeviceActive);
    if (hasOmemo) {
        setEncryptionSetting(wanted ? EncryptionSettingModel::possibleDontUse : EncryptionSettingModel::possibleUse);
    } else {
        setEncryptionSetting(wanted ? EncryptionSettingModel::notPossibleDontUse : EncryptionSettingModel::notPossibleButUse);
    }
}

UserConversationModelMirror UserConversationModel::codingMirror() const
{
    // One hold for all five fields, so the mirror cannot mix values from before and after a
    // change.
    std::lock_guard hold(fieldsLock_);
    return UserConversationModelMirror{encryptionSetting_, userId_, hasOmemo_, pepStateInfo_, draft_};
}

// The caller must hold fieldsLock_ and send the returned decision after releasing it. Missing
// values are treated differently: no setting resets to useDefault, no hasOmemo keeps the current
// flag, and a missing PEP state or draft clears the one held.
bool UserConversationModel::applyRecord(const UserConversationModelMirror& mirror, LegacyDetectionState legacy)
{
    encryptionSetting_ = mirror.encryptionSetting.value_or(EncryptionSettingModel::useDefault);
    // The repository's cached conversation is filled again from its record
    // on the chat's queue (a message's read state loaded) while the main
    // thread reads it: what it holds already is not written again.
    if (userId_ != mirror.userId) userId_ = mirror.userId;
    if (mirror.hasOmemo) hasOmemo_ = *mirror.hasOmemo;
    if (pepStateInfo_ != mirror.persistedPepStateInfo) pepStateInfo_ = mirror.persistedPepStateInfo;
    if (draft_ != mirror.draft) draft_ = mirror.draft;
    return calculateShouldUseOmemo(encryptionSetting_, hasOmemo_, legacy);
}

void UserConversationModel::fillWith(const UserConversationModelMirror& mirror)
{
    const auto legacy = legacyDetectionState();
    bool decision = false;
    {
        std::lock_guard hold(fieldsLock_);
        decision = applyRecord(mirror, legacy);
    }
    shouldUseOmemo_.send(decision);
}

bool UserConversationModel::refillWith(const UserConversationModelMirror& mirror, uint64_t mark)
{
    const auto legacy = legacyDetectionState();
    bool decision = false;
    {
        // Checked and applied under one hold: a change cannot come between.
        std::lock_guard hold(fieldsLock_);
        // A setter has run since the mark was taken, so the record is out of date: nothing is
        // applied or sent, and false tells the caller so.
        if (!freshness_.unchangedSince(mark)) return false;
        decision = applyRecord(mirror, legacy);
    }
    shouldUseOmemo_.send(decision);
    return true;
}

}  // namespace framework
