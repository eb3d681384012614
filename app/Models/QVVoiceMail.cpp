#include "app/Models/QVVoiceMail.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/Models/Anruf/EntryBubbleActions.h"
#include "app/Models/CallItem.h"
#include "app/Models/PersonNameComponentsFormatter.h"
#include "app/Util/FormattedCallDuration.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"

namespace app {

std::shared_ptr<framework::Contact> QVVoiceMail::makeContact() {
    EntryContactStore::Handles handles;
    // The full number (with the outside-line prefix) is the better key; the
    // caller number is always asked.
    if (!fullNumber.empty()) handles.phone.push_back(fullNumber);
    handles.phone.push_back(callerNumber);
    handles.fallbackName = PersonNameComponentsFormatter::forDefaultUser(callerName);
    return contactStore_.makeContact(handles);
}

std::string QVVoiceMail::summaryText() const {
    return framework::L10n::voicemail() + ", " + formattedCallDuration(duration());
}

framework::Color QVVoiceMail::titleColor() const {
    const auto theme = framework::ThemeManager::shared().current();
    return unread() ? theme->statusRedColor() : theme->primaryTextColor();
}

bool QVVoiceMail::sameMessage(const QVVoiceMail& other) const {
    if (this == &other) return true;
    const bool sameDuration =
        duration_ == other.duration_ || (std::isnan(duration_) && std::isnan(other.duration_));
    return id == other.id && msgNum == other.msgNum && sameDuration && time == other.time &&
           callerName == other.callerName && callerNumber == other.callerNumber && fullNumber == other.fullNumber &&
           email == other.email;
}

void QVVoiceMail::keepRecordingOf(QVVoiceMail& earlier) {
    if (&earlier == this || !sameMessage(earlier)) return;
    std::weak_ptr<const AudioData> recording;
    {
        std::lock_guard lock(earlier.audioMutex_);
        recording = earlier.recording_;
    }
    if (recording.expired()) return;
    std::lock_guard lock(audioMutex_);
    if (recording_.expired()) recording_ = std::move(recording);
}

QVVoiceMail::LocalSerializationModel QVVoiceMail::localSerializationModel() const {
    return {msgNum, unread(), callerName, callerNumber, fullNumber, id, duration(), email, time};
}

QVVoiceMail::Ptr QVVoiceMail::make(const LocalSerializationModel& model) {
    auto voiceMail = std::make_shared<QVVoiceMail>();
    voiceMail->msgNum = model.msgNum;
    voiceMail->setUnread(model.unread);
    voiceMail->callerName = model.callerName;
    voiceMail->callerNumber = model.callerNumber;
    voiceMail->fullNumber = model.fullNumber;
    voiceMail->id = model.id;
    voiceMail->setDuration(model.duration);
    voiceMail->email = model.email;
    voiceMail->time = model.time;
    return voiceMail;
}

nlohmann::ordered_json QVVoiceMail::LocalSerializationModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["msgNum"] = msgNum;
    json["unread"] = unread;
    json["callerName"] = callerName;
    json["callerNumber"] = callerNumber;
    json["fullNumber"] = fullNumber;
    json["id"] = id;
    json["duration"] = duration;
    json["email"] = email;
    if (time) json["time"] = cacheSecondsSinceReference(*time);
    return json;
}

platform::Result<QVVoiceMail::LocalSerializationModel> QVVoiceMail::LocalSerializationModel::fromJson(
    const nlohmann::ordered_json& json) {
    auto fail = [](const char* key) {
        return platform::Error{EINVAL, std::string("voicemail: bad or missing \"") + key + "\""};
    };
    if (!json.is_object()) return platform::Error{EINVAL, "voicemail: not an object"};
    LocalSerializationModel model;
    for (auto [key, into] : {std::pair{"msgNum", &model.msgNum}, std::pair{"callerName", &model.callerName},
                             std::pair{"callerNumber", &model.callerNumber}, std::pair{"fullNumber", &model.fullNumber}}) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string()) return fail(key);
        *into = found->get<std::string>();
    }
    auto unread = json.find("unread");
    if (unread == json.end() || !unread->is_boolean()) return fail("unread");
    model.unread = unread->get<bool>();
    // An integer beyond the signed 64-bit range is no id (it would wrap).
    if (auto id = json.find("id");
        id != json.end() && id->is_number_integer() &&
        !(id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        model.id = id->get<std::int64_t>();
    } else {
        auto stringId = json.find("stringId");
        if (stringId == json.end() || !stringId->is_string()) return fail("stringId");
        const auto& text = stringId->get_ref<const std::string&>();
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        if (begin != end && *begin == '+') ++begin;
        auto [rest, error] = std::from_chars(begin, end, model.id);
        if (text.empty() || begin == end || error != std::errc() || rest != end) return fail("id");
    }
    auto duration = json.find("duration");
    if (duration == json.end() || !duration->is_number()) return fail("duration");
    model.duration = duration->get<double>();
    auto email = json.find("email");
    if (email == json.end() || !email->is_string()) return fail("email");
    model.email = email->get<std::string>();
    if (auto time = json.find("time"); time != json.end() && !time->is_null()) {
        if (!time->is_number() || !cacheDateInRange(time->get<double>())) return fail("time");
        model.time = cacheDateFromReference(time->get<double>());
    }
    return model;
}

// --- bubble -------------------------------------------------------------------

std::string QVVoiceMail::uniqueIdentifier() const { return "voicemail_" + std::to_string(id); }

framework::ThemeColorPath QVVoiceMail::color() const {
    if (unread()) return [](const framework::Theme& theme) { return theme.statusRedColor(); };
    return [](const framework::Theme& theme) { return theme.primaryTextColor(); };
}

framework::ThemeColorPath QVVoiceMail::statusImageColor() const {
    return [](const framework::Theme& theme) { return theme.infoTextColor(); };
}

framework::BubbleDetailContent QVVoiceMail::detailContent() const {
    return std::static_pointer_cast<framework::AudioContent>(std::const_pointer_cast<QVVoiceMail>(weak_from_this().lock()));
}

framework::ImageRef QVVoiceMail::statusImage() const { return framework::assetImage("vl_voicemail_44h"); }

std::vector<std::shared_ptr<framework::MessageAction>> QVVoiceMail::actions() const {
    return EntryBubbleActions::forVoiceMail(std::const_pointer_cast<QVVoiceMail>(weak_from_this().lock()));
}

bool QVVoiceMail::isEqual(const framework::BubbleItem& other) const {
    const auto* voicemail = dynamic_cast<const QVVoiceMail*>(&other);
    return voicemail && voicemail->id == id;
}

}  // namespace app
