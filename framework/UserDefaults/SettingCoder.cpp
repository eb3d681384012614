/*
 * Turns setting values into JSON text and back. Encoding and decoding choose the Json
 * specialisation for the value's type, which builds or reads a JSON tree and hands nested values
 * to further specialisations; an optional list of strings passes through three of them. Small
 * helpers check the kind of a JSON value and throw when it does not fit. The two entry points
 * catch this and return an error with the reason, so callers deal with results and not with
 * exceptions.
 */
#include "framework/UserDefaults/SettingCoder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/Base64.h"
#include "QVLogging/VerbosityLevel.h"
#include "VIDodidOvar/Endpoint.h"
#include "framework/EventTracker/CodableEvent.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/UserDefaults/AppProvisioningData.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/HandleType.h"
#include "framework/UserDefaults/IMLastUsedContact.h"
#include "framework/UserDefaults/LocalData.h"
#include "framework/UserDefaults/NotificationMessageMapping.h"
#include "framework/UserDefaults/PersistantIconInfo.h"
#include "framework/UserDefaults/PersistantThemeInfo.h"
#include "framework/UserDefaults/PreferedIcon.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "framework/UserDefaults/SettingEnums/CrashSendSetting.h"
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "framework/UserDefaults/SettingEnums/Ringtone.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"

namespace framework {
namespace {

using json = nlohmann::json;

// Derives from std::runtime_error so that the general handlers in encode and decode catch it; its
// message becomes the end of the returned error text.
struct CodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names only the kind, so a mismatch message does not quote the value found. The three number
// forms of the library share one wording.
std::string kindOf(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a truth value";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

// Marked noreturn because asInt ends in this call without returning a value.
[[noreturn]] void mismatch(const char* expected, const json& j) {
    throw CodingError(std::string("expected ") + expected + " but found " + kindOf(j));
}

bool asBool(const json& j) {
    if (!j.is_boolean()) mismatch("a truth value", j);
    return j.get<bool>();
}

std::int64_t asInt(const json& j) {
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw CodingError("number " + j.dump() + " does not fit an integer");
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // A whole number written with a fraction is accepted: 3.0 gives 3, while 3.5 is refused.
        // The bound 9.2e18 lies just below 2^63, about 9.223e18, so the cast that follows cannot
        // overflow.
        if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18)
            throw CodingError("number " + j.dump() + " is not an integer");
        return static_cast<std::int64_t>(d);
    }
    mismatch("an integer", j);
}

// Integers are accepted too, which numberJson relies on: it writes 5.0 as 5, and this reads 5 back
// as 5.0.
double asDouble(const json& j) {
    if (!j.is_number()) mismatch("a number", j);
    return j.get<double>();
}

std::string asString(const json& j) {
    if (!j.is_string()) mismatch("a string", j);
    return j.get<std::string>();
}

// The result refers into the given object and is valid only as long as that object lives. A
// missing key is an error here, so readers of fields that may be absent use find themselves.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) mismatch("an object", object);
    auto it = object.find(key);
    if (it == object.end()) throw CodingError(std::string("missing key \"") + key + "\"");
    return *it;
}

// A number the way the stored form writes it: whole values without fraction.
json numberJson(double d) {
    // JSON has no form for infinity or NaN, and the library would write null, which asDouble
    // refuses when the value is read back.
    if (!std::isfinite(d)) throw CodingError("the number " + std::to_string(d) + " cannot be written as JSON");
    // 9.0e15 lies just below 2^53, about 9.007e15, so a whole double in this range converts to an
    // integer exactly. 30.0 is written as 30; 0.5 keeps its fraction.
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return json(static_cast<std::int64_t>(d));
    return json(d);
}

// Declared without a body, so a type that has no specialisation fails to compile instead of being
// stored in some default form.
template <class T>
struct Json;

template <>
struct Json<bool> {
    static json to(bool v) { return json(v); }
    static bool from(const json& j) { return asBool(j); }
};
template <>
struct Json<std::int64_t> {
    static json to(std::int64_t v) { return json(v); }
    static std::int64_t from(const json& j) { return asInt(j); }
};
template <>
struct Json<std::string> {
    static json to(const std::string& v) { return json(v); }
    static std::string from(const json& j) { return asString(j); }
};
template <>
struct Json<Date> {
    // Stored as a bare number of seconds counted from the reference date, not from 1970 and not as
    // date text.
    static json to(const Date& v) { return numberJson(v.timeIntervalSinceReferenceDate); }
    static Date from(const json& j) { return Date{asDouble(j)}; }
};
template <class T>
struct Json<std::optional<T>> {
    // None becomes a JSON null, so an empty optional still encodes to a valid text.
    static json to(const std::optional<T>& v) { return v ? Json<T>::to(*v) : json(nullptr); }
    static std::optional<T> from(const json& j) {
        // Null has to be handled before the inner reader is called, as the readers for strings,
        // truth values, dates and lists refuse it.
        if (j.is_null()) return std::nullopt;
        return Json<T>::from(j);
    }
};
template <class T>
struct Json<std::vector<T>> {
    static json to(const std::vector<T>& v) {
        json a = json::array();
        for (const auto& e : v) a.push_back(Json<T>::to(e));
        return a;
    }
    // Order and duplicates are kept. One element that cannot be read throws and so refuses the
    // whole list; no shortened list is returned.
    static std::vector<T> from(const json& j) {
        if (!j.is_array()) mismatch("an array", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& e : j) out.push_back(Json<T>::from(e));
        return out;
    }
};
template <>
struct Json<std::set<std::string>> {
    // A std::set iterates in sorted order, so equal sets give the same text.
    static json to(const std::set<std::string>& v) {
        json a = json::array();
        for (const auto& e : v) a.push_back(e);
        return a;
    }
    // Repeated entries in the array collapse into one without an error.
    static std::set<std::string> from(const json& j) {
        if (!j.is_array()) mismatch("an array", j);
        std::set<std::string> out;
        for (const auto& e : j) out.insert(asString(e));
        return out;
    }
};

// Enumerations with text raw values.
template <class E, auto Parse>
struct TextEnumJson {
    // The call to rawValue is resolved through the namespace of the enumeration, so each type
    // brings its own function.
    static json to(E v) { return json(std::string(rawValue(v))); }
    // A text the parser does not know is an error, not a fallback to some default; the caller of
    // decode decides what happens then.
    static E from(const json& j) {
        auto text = asString(j);
        auto v = Parse(text);
        if (!v) throw CodingError("\"" + text + "\" is no valid raw value");
        return *v;
    }
};
// Enumerations with integer raw values.
template <class E, auto Parse>
struct IntEnumJson {
    static json to(E v) { return json(static_cast<std::int64_t>(rawValue(v))); }
    // The number passes asInt first, so 2.0 is read as 2 before the parser decides whether such a
    // raw value exists.
    static E from(const json& j) {
        auto n = asInt(j);
        auto v = Parse(n);
        if (!v) throw CodingError(std::to_string(n) + " is no valid raw value");
        return *v;
    }
};

std::optional<vidodidovar::HTTPMode> parseHttpMode(std::string_view s) { return vidodidovar::httpModeFromRawValue(s); }
std::optional<qvlogging::VerbosityLevel> parseVerbosity(long long n) {
    // Checked before narrowing to int: 4294967297 would otherwise turn into 1 on common platforms
    // and pass as a different level.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return qvlogging::verbosityFromRawValue(static_cast<int>(n));
}
std::optional<EventTrackerFlag> parseFlag(long long n) { return eventTrackerFlagFromRawValue(n); }

// Both directions are inherited; a text enumeration only has to name its parser. The same holds
// for the specialisations below that derive from TextEnumJson or IntEnumJson.
template <>
struct Json<HandleType> : TextEnumJson<HandleType, handleTypeFromRawValue> {};
template <>
struct Json<AvatarStyle> : TextEnumJson<AvatarStyle, avatarStyleFromRawValue> {};
template <>
struct Json<Ringtone> : TextEnumJson<Ringtone, ringtoneFromRawValue> {};
template <>
struct Json<AccountSuffix> : TextEnumJson<AccountSuffix, accountSuffixFromRawValue> {};
template <>
struct Json<RosterAckSetting> : TextEnumJson<RosterAckSetting, rosterAckSettingFromRawValue> {};
template <>
struct Json<CrashSendSetting> : TextEnumJson<CrashSendSetting, crashSendSettingFromRawValue> {};
template <>
struct Json<vidodidovar::HTTPMode> {
    static json to(vidodidovar::HTTPMode v) { return json(std::string(vidodidovar::rawValue(v))); }
    static vidodidovar::HTTPMode from(const json& j) {
        auto text = asString(j);
        auto v = parseHttpMode(text);
        if (!v) throw CodingError("\"" + text + "\" is no valid raw value");
        return *v;
    }
};
template <>
struct Json<Codec> : IntEnumJson<Codec, codecFromRawValue> {};
template <>
struct Json<KurzwahlColumnSetting> : IntEnumJson<KurzwahlColumnSetting, kurzwahlColumnSettingFromRawValue> {};
template <>
struct Json<qvlogging::VerbosityLevel> {
    static json to(qvlogging::VerbosityLevel v) { return json(qvlogging::rawValue(v)); }
    static qvlogging::VerbosityLevel from(const json& j) {
        auto n = asInt(j);
        auto v = parseVerbosity(n);
        if (!v) throw CodingError(std::to_string(n) + " is no valid raw value");
        return *v;
    }
};

std::vector<std::string> stringList(const json& j) { return Json<std::vector<std::string>>::from(j); }

template <>
struct Json<PreferedIcon> {
    // The library makes an object of a braced list when each entry is a pair that starts with a
    // string. Its default object type sorts keys by name, so the written order does not follow
    // this list.
    static json to(const PreferedIcon& v) { return json{{"iconName", v.iconName}, {"didAsk", v.didAsk}}; }
    static PreferedIcon from(const json& j) {
        return PreferedIcon{asString(member(j, "iconName")), asBool(member(j, "didAsk"))};
    }
};
template <>
struct Json<PersistantIconInfo> {
    static json to(const PersistantIconInfo& v) {
        return json{{"showAll", v.showAll}, {"availableIconNames", v.availableIconNames}};
    }
    // Both keys are required, and one name in the list that is not a string refuses the whole
    // value.
    static PersistantIconInfo from(const json& j) {
        return PersistantIconInfo{asBool(member(j, "showAll")), stringList(member(j, "availableIconNames"))};
    }
};
template <>
struct Json<PersistantThemeInfo> {
    static json to(const PersistantThemeInfo& v) {
        return json{{"showAll", v.showAll}, {"availableThemeIds", v.availableThemeIds}};
    }
    static PersistantThemeInfo from(const json& j) {
        return PersistantThemeInfo{asBool(member(j, "showAll")), stringList(member(j, "availableThemeIds"))};
    }
};
template <>
struct Json<AppProvisioningData> {
    static json to(const AppProvisioningData& v) {
        json j = json::object();
        j["rForeground"] = v.rForeground;
        j["rreachWithout"] = v.rreachWithout;
        j["rreachWith"] = v.rreachWith;
        j["rtimeout"] = v.rtimeout;
        // Written through numberJson, so 20.0 appears as 20, and a value that is not finite makes
        // the whole encoding fail.
        j["pushSleep"] = numberJson(v.pushSleep);
        j["callDump"] = v.callDump;
        j["mAudioH"] = v.mAudioH;
        return j;
    }
    // Every key except mAudioH must be present with the right kind, or the whole value is refused.
    static AppProvisioningData from(const json& j) {
        AppProvisioningData v;
        v.rForeground = asBool(member(j, "rForeground"));
        v.rreachWithout = asBool(member(j, "rreachWithout"));
        v.rreachWith = asBool(member(j, "rreachWith"));
        v.rtimeout = asBool(member(j, "rtimeout"));
        v.pushSleep = asDouble(member(j, "pushSleep"));
        v.callDump = asBool(member(j, "callDump"));
        // Older documents lack it, some carry it in another form: true then.
        auto it = j.find("mAudioH");
        // Only a literal false gives false: the number 0 or the text "false" gives true. The
        // member calls above have already made sure that j is an object, as find needs.
        v.mAudioH = (it != j.end() && it->is_boolean()) ? it->get<bool>() : true;
        return v;
    }
};
template <>
struct Json<IMLastUsedContact> {
    static json to(const IMLastUsedContact& v) {
        return json{{"displayName", v.displayName}, {"initials", v.initials}, {"imHandle", v.imHandle}};
    }
    static IMLastUsedContact from(const json& j) {
        // Read in this order; each must be a text, or the entry is refused.
        auto displayName = asString(member(j, "displayName"));
        auto imHandle = asString(member(j, "imHandle"));
        auto initials = asString(member(j, "initials"));
        // Reading into locals first fixes which missing key is reported, since the order in which
        // constructor arguments in parentheses are evaluated is not fixed.
        return IMLastUsedContact(std::move(displayName), std::move(imHandle), std::move(initials));
    }
};
template <>
struct Json<NotificationMessageMapping> {
    static json to(const NotificationMessageMapping& v) {
        return json{{"notificationIdentifier", v.notificationIdentifier}, {"messageIdentifier", v.messageIdentifier}};
    }
    static NotificationMessageMapping from(const json& j) {
        return NotificationMessageMapping{asString(member(j, "notificationIdentifier")),
                                          asString(member(j, "messageIdentifier"))};
    }
};
template <>
struct Json<CodableEvent> {
    static json to(const CodableEvent& v) {
        // Starts as an object and not as null, so an event without metadata is written with {} and
        // passes the object check when read back.
        json meta = json::object();
        for (const auto& [k, val] : v.metaData) meta[k] = val;
        return json{{"rawValue", v.rawValue}, {"metaData", std::move(meta)}, {"flag", rawValue(v.flag)}};
    }
    static CodableEvent from(const json& j) {
        CodableEvent v;
        v.rawValue = asString(member(j, "rawValue"));
        const json& meta = member(j, "metaData");
        if (!meta.is_object()) mismatch("an object", meta);
        // Metadata values must be strings; a number or a nested object among them refuses the
        // event, and with it the list the event is in.
        for (const auto& [k, val] : meta.items()) v.metaData.emplace(k, asString(val));
        auto n = asInt(member(j, "flag"));
        auto flag = parseFlag(n);
        if (!flag) throw CodingError(std::to_string(n) + " is no valid flag");
        v.flag = *flag;
        return v;
    }
};
template <>
struct Json<LocalData> {
    static json to(const LocalData& v) {
        json j{{"pathInDocuments", v.pathInDocuments}};
        // The key is left out when there is none, where an optional elsewhere in these settings
        // would be written as null.
        if (v.key) j["key"] = platform::base64Encode(*v.key);
        return j;
    }
    static LocalData from(const json& j) {
        LocalData v;
        v.pathInDocuments = asString(member(j, "pathInDocuments"));
        auto it = j.find("key");
        // A missing key and a null both mean that there is none. A key that is present but
        // unreadable refuses the value, so it is not mistaken for data without a key.
        if (it != j.end() && !it->is_null()) {
            auto bytes = platform::base64Decode(asString(*it));
            if (!bytes) throw CodingError("\"key\" is not base64");
            v.key = std::move(*bytes);
        }
        return v;
    }
};

}  // namespace

template <class T>
platform::Result<std::string> SettingCoder<T>::encode(const T& value) {
    try {
        // dump throws on a string that is not valid UTF-8, so such a value ends as an error and
        // not as broken text.
        return Json<T>::to(value).dump();
    } catch (const std::exception& e) {
        return platform::Error{0, std::string("cannot encode the value: ") + e.what()};
    }
}

template <class T>
platform::Result<T> SettingCoder<T>::decode(std::string_view text) {
    // The parse_error handler must come before the general one, which would match as well and pass
    // on the parser's own message.
    try {
        // The text must be exactly one JSON value: empty text or anything but whitespace after the
        // value is a parse error. A bare true or 5 is accepted without an enclosing object.
        json j = json::parse(text.begin(), text.end());
        return Json<T>::from(j);
    } catch (const json::parse_error& e) {
        // The parser's message quotes the data: only the place is given.
        return platform::Error{0, "the data is not valid JSON (at byte " + std::to_string(e.byte) + ")"};
    } catch (const std::exception& e) {
        return platform::Error{0, std::string("cannot decode the value: ") + e.what()};
    }
}

// The member definitions are visible only here, so each type used elsewhere needs a line in this
// list, or linking fails. A new setting type needs its Json specialisation above as well.
template struct SettingCoder<bool>;
template struct SettingCoder<std::int64_t>;
template struct SettingCoder<std::string>;
template struct SettingCoder<std::optional<std::string>>;
template struct SettingCoder<std::optional<bool>>;
template struct SettingCoder<std::optional<std::vector<std::string>>>;
template struct SettingCoder<std::set<std::string>>;
template struct SettingCoder<Date>;
template struct SettingCoder<std::optional<Date>>;
template struct SettingCoder<HandleType>;
template struct SettingCoder<AvatarStyle>;
template struct SettingCoder<vidodidovar::HTTPMode>;
template struct SettingCoder<Codec>;
// A list is a type of its own and needs its own line, even where the element type has one.
template struct SettingCoder<std::vector<Codec>>;
template struct SettingCoder<Ringtone>;
template struct SettingCoder<AccountSuffix>;
template struct SettingCoder<RosterAckSetting>;
template struct SettingCoder<KurzwahlColumnSetting>;
template struct SettingCoder<CrashSendSetting>;
template struct SettingCoder<qvlogging::VerbosityLevel>;
template struct SettingCoder<PreferedIcon>;
template struct SettingCoder<PersistantThemeInfo>;
template struct SettingCoder<PersistantIconInfo>;
template struct SettingCoder<AppProvisioningData>;
// These three element types are instantiated only as lists; coding a single entry from another
// file would need a further line.
template struct SettingCoder<std::vector<IMLastUsedContact>>;
template struct SettingCoder<std::vector<CodableEvent>>;
template struct SettingCoder<std::vector<NotificationMessageMapping>>;
template struct SettingCoder<LocalData>;

}  // namespace framework
