// The small models of the history and chat screens: a call entry from a
// server record, forwarding rules and voicemails from hostile records, a
// file's MIME type and attachment kind, the expiring cache, the titles of
// calls to switch to and the queue screen's error.

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "LogCapture.h"
#include "TimelineConversations.h"
#include "app/Models/AttachmentKind.h"
#include "app/Models/CallItem.h"
#include "app/Models/DataMimeType.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Models/RecentRecordings.h"
#include "app/Models/Redirection.h"
#include "app/Models/Anruf/CallToSwitchTo.h"
#include "app/Service/CacheService.h"
#include "app/ViewController/Queue/Model/QueueManagerViewError.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "pjsipkit/calls/CallConference.h"

namespace {

using framework::L10n;
using Clock = std::chrono::system_clock;

// The logger writes into the capture the caller still holds, so a test reads back what the code
// under test logged. Where counts must belong to one row, the pair is built inside the loop.
std::shared_ptr<qvlogging::Logger> capturingLogger(const std::shared_ptr<apptest::LogCapture>& capture) {
    auto logger = qvlogging::Logger::create("items");
    logger->add(capture);
    return logger;
}

// --- call entry from a server record ---------------------------------------------

TEST(CallEntryFromServer, RecordTable) {
    using S = velisto::CallHistoryStatusModel;
    using I = app::CallItem::Status;
    // Built from sys_days and therefore in UTC. The server's text carries no time zone, so reading
    // it as local time would miss this value on a machine that is not set to UTC.
    const auto may4 = Clock::time_point(std::chrono::sys_days(std::chrono::year(2023) / 5 / 4)) + std::chrono::hours(10) +
                      std::chrono::minutes(20) + std::chrono::seconds(30);
    // One server record and the item it must give. Without an expectedName the conversion has to
    // return null, and expectedStatus is then not compared.
    struct Row {
        std::string date, name, number;
        S status;
        std::optional<std::string> expectedName;  // none: no item
        I expectedStatus;
    };
    // A name is percent-decoded only when the result is valid text: "M%C3%A4rz" becomes the UTF-8
    // bytes C3 A4 between M and rz, while a bad escape or bytes that are not valid UTF-8 leave the
    // whole name as received. An empty name falls back to the number, then to the localized
    // "unknown". The last three rows have a space for the T, a 30 February and no date at all, and
    // each costs the whole item.
    const Row rows[] = {
        {"2023-05-04T10:20:30", "Anna", "201", S::incomingReceived, "Anna", I::incoming},
        {"2023-05-04T10:20:30", "M%C3%A4rz", "201", S::outgoing, "M\xC3\xA4rz", I::outgoing},
        {"2023-05-04T10:20:30", "100%", "201", S::incomingMissed, "100%", I::missed},
        {"2023-05-04T10:20:30", "%C3", "201", S::outgoingForbidden, "%C3", I::unknown},        // cut sequence
        {"2023-05-04T10:20:30", "%C0%80x", "201", S::unknown, "%C0%80x", I::unknown},          // overlong NUL
        {"2023-05-04T10:20:30", "%ED%A0%80", "201", S::unknown, "%ED%A0%80", I::unknown},      // a surrogate
        {"2023-05-04T10:20:30", "%zz", "201", S::unknown, "%zz", I::unknown},
        {"2023-05-04T10:20:30", "", "0301234", S::incomingMissed, "0301234", I::missed},
        {"2023-05-04T10:20:30", "", "", S::incomingMissed, L10n::unknown(), I::missed},
        {"2023-05-04 10:20:30", "Anna", "201", S::outgoing, std::nullopt, I::unknown},
        {"2023-02-30T10:20:30", "Anna", "201", S::outgoing, std::nullopt, I::unknown},
        {"", "Anna", "201", S::outgoing, std::nullopt, I::unknown},
    };
    for (const auto& row : rows) {
        // A new capture for each row, because the checks below count all of its lines and would
        // otherwise see those of earlier rows.
        auto capture = std::make_shared<apptest::LogCapture>();
        auto logger = capturingLogger(capture);
        velisto::CallHistoryResponseDTO record;
        record.callerHistoryID = 42;
        record.date = row.date;
        record.duration = 75;
        record.name = row.name;
        record.number = row.number;
        record.status = row.status;
        record.jabberID = "anna@pbx";
        auto item = app::CallItem::fromCallHistory(record, *logger);
        // An ASSERT, since the checks below dereference the item. Past this line a null item can
        // only be an expected refusal.
        ASSERT_EQ(item != nullptr, row.expectedName.has_value()) << row.date << " " << row.name;
        if (!item) {
            // A refusal logs exactly one line, and that line quotes the date as it was received.
            // An accepted record logs nothing, not even when its name could not be decoded.
            EXPECT_EQ(capture->lines().size(), 1u);
            EXPECT_EQ(capture->count("Error in Parsing Date Provided by Server: " + row.date), 1) << row.date;
            continue;
        }
        EXPECT_TRUE(capture->lines().empty());
        EXPECT_EQ(item->name, *row.expectedName);
        EXPECT_EQ(item->status, row.expectedStatus);
        EXPECT_EQ(item->callDate, may4) << "read as UTC";
        EXPECT_EQ(item->id, "42");
        EXPECT_EQ(item->duration, 75.0);
        EXPECT_EQ(item->jabberID, std::optional<std::string>("anna@pbx"));
    }
}

// --- forwarding rule and voicemail from records ------------------------------------

TEST(ForwardingRuleFromServer, DelayIsSecondsModeOnlyAndNeverNegative) {
    auto capture = std::make_shared<apptest::LogCapture>();
    auto logger = capturingLogger(capture);
    // Everything but the seconds and the mode is fixed and complete, so a refused record can be
    // put down to its seconds alone.
    auto record = [](std::optional<std::int64_t> seconds, velisto::DialplanRedirectSettingModeModel mode) {
        velisto::DialplanRedirectSettingResponseDTO dto;
        dto.action = velisto::DialplanRedirectSettingActionModel::redirect;
        dto.actionBusy = velisto::DialplanRedirectSettingActionModel::voicemail;
        dto.mobileNumber = "0171";
        dto.mobileStatus = true;
        dto.mode = mode;
        dto.redirectSip = "0301";
        dto.redirectSipBusy = "";
        dto.type = velisto::DialplanRedirectSettingTypeModel::internal;
        dto.unaccessibleSeconds = seconds;
        return dto;
    };
    using Mode = velisto::DialplanRedirectSettingModeModel;
    // The delay counts only in seconds mode: 45 with immediate gives 0. The seconds must be
    // present and not negative in either mode, as the minimum value with immediate shows, where
    // the delay would not have been used. The rule's delay is unsigned, so a converted -1 would
    // turn into a huge wait.
    const struct {
        std::optional<std::int64_t> seconds;
        Mode mode;
        std::optional<std::uint64_t> delay;  // none: no rule
    } rows[] = {
        {45, Mode::seconds, 45},  {45, Mode::immediate, 0}, {0, Mode::seconds, 0},
        {-1, Mode::seconds, std::nullopt}, {std::numeric_limits<std::int64_t>::min(), Mode::immediate, std::nullopt},
        {std::nullopt, Mode::seconds, std::nullopt},
    };
    // Counts the refusals of all rows, three here, against the capture they share: one log line
    // for each refused record.
    int refused = 0;
    for (const auto& row : rows) {
        auto rule = app::Redirection::make(record(row.seconds, row.mode), *logger);
        ASSERT_EQ(rule != nullptr, row.delay.has_value());
        if (!rule) {
            ++refused;
            continue;
        }
        EXPECT_EQ(rule->actionDelay.delay, *row.delay);
        EXPECT_TRUE(rule->intern);
        // The request sent back carries the rule's delay and not the seconds first received: a
        // record of 45 with immediate goes out as 0.
        EXPECT_EQ(rule->request().unaccessibleSeconds, static_cast<std::int64_t>(*row.delay));
    }
    EXPECT_EQ(capture->count("Missing Data in DialplanRedirectSettingResponseDTO"), refused);
}

// The id is taken from the number under "id" when it fits a signed 64-bit integer, and otherwise
// from the text under "stringId", which must be a whole decimal number in the same range. When
// neither yields one, decoding fails.
TEST(VoiceMailFromCache, IdsBeyondTheSignedRangeFailInsteadOfWrapping) {
    // Valid apart from the missing id, which each row adds in its own way. It has no "time"
    // either, and the rows that succeed show that this field may be absent.
    auto record = nlohmann::ordered_json::parse(R"({"msgNum":"3","unread":false,"callerName":"Bo","callerNumber":"201",
        "fullNumber":"0301201","duration":12.5,"email":""})");
    // The limits sit side by side: 9223372036854775807 is the largest signed value and passes, one
    // more fails. 18446744073709551615 is 2^64 - 1, which would wrap to -1; it is refused as "id",
    // yet a usable "stringId" of "5" still gives 5. Empty text, a lone sign and a trailing space
    // are not numbers.
    const struct {
        std::optional<nlohmann::ordered_json> id;
        std::optional<nlohmann::ordered_json> stringId;
        std::optional<std::int64_t> expected;  // none: fails with the error of `failedKey`
        // The quotes belong to the text searched for, so a word such as "invalid" in the message
        // cannot match by chance. Rows that leave the key out expect "id"; only the oversized id
        // without any "stringId" is reported under "stringId".
        const char* failedKey = "\"id\"";
    } rows[] = {
        {nlohmann::ordered_json(9), std::nullopt, 9},
        {nlohmann::ordered_json(-9), std::nullopt, -9},
        {std::nullopt, nlohmann::ordered_json("17"), 17},
        {std::nullopt, nlohmann::ordered_json("-17"), -17},
        {std::nullopt, nlohmann::ordered_json("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        {std::nullopt, nlohmann::ordered_json("9223372036854775808"), std::nullopt},
        {std::nullopt, nlohmann::ordered_json("99999999999999999999"), std::nullopt},
        {nlohmann::ordered_json("x"), nlohmann::ordered_json("abc"), std::nullopt},
        {nlohmann::ordered_json(18446744073709551615ull), std::nullopt, std::nullopt, "\"stringId\""},
        {nlohmann::ordered_json(18446744073709551615ull), nlohmann::ordered_json("5"), 5},
        {std::nullopt, nlohmann::ordered_json(""), std::nullopt},
        {std::nullopt, nlohmann::ordered_json("+"), std::nullopt},
        {std::nullopt, nlohmann::ordered_json("1 "), std::nullopt},
    };
    for (const auto& row : rows) {
        // A copy for each row, so that an id set by one row is not still there for the next.
        auto json = record;
        if (row.id) json["id"] = *row.id;
        if (row.stringId) json["stringId"] = *row.stringId;
        auto model = app::QVVoiceMail::LocalSerializationModel::fromJson(json);
        ASSERT_EQ(model.ok(), row.expected.has_value()) << json.dump();
        if (model) {
            EXPECT_EQ(model->id, *row.expected);
            continue;
        }
        EXPECT_NE(model.error().message.find(row.failedKey), std::string::npos) << model.error().message;
    }
    // A time the clock cannot hold is no time, not a wrapped one.
    auto json = record;
    // With a valid id in place, the time is the only thing left that can make decoding fail.
    json["id"] = 1;
    // A system clock that counts nanoseconds in 64 bits ends about 9.22e9 seconds from its epoch.
    // 9.5e9 lies just past that, where a check made only for absurd values like 1e300 would let it
    // through.
    for (double bad : {1e300, -1e300, 9.5e9}) {
        json["time"] = bad;
        EXPECT_FALSE(app::QVVoiceMail::LocalSerializationModel::fromJson(json)) << bad;
    }
}

// --- attachment kind and MIME type ---------------------------------------------------

TEST(AttachmentFiles, KindIsCaseSensitiveAndTheMimeTypeComesFromTheExtension) {
    using K = app::AttachmentKind;
    // Kind and MIME type are looked up separately and may disagree: "PHOTO.JPG" is no image by
    // kind but still image/jpeg, and "anim.gifv" is a gif by kind but an octet stream by type. The
    // case raw stands for a type that is known by its text but has no case of its own, such as
    // text/csv. Neither the dot in "dir.d" nor the one that starts ".hidden" leads to a known
    // type.
    const struct {
        const char* name;
        K kind;
        std::string mime;  // empty: the database's answer varies by version
        app::DataMimeType::Case mimeCase;
    } rows[] = {
        {"report.pdf", K::other, "application/pdf", app::DataMimeType::Case::pdf},
        {"photo.jpg", K::image, "image/jpeg", app::DataMimeType::Case::jpg},
        {"PHOTO.JPG", K::other, "image/jpeg", app::DataMimeType::Case::jpg},
        {"anim.Gif", K::other, "image/gif", app::DataMimeType::Case::gif},
        {"anim.gifv", K::gif, "application/octet-stream", app::DataMimeType::Case::octetStream},
        {"table.csv", K::other, "text/csv", app::DataMimeType::Case::raw},
        {"voice-2024.caf", K::audio, "", app::DataMimeType::Case::raw},
        {"song.m4a", K::other, "audio/mp4", app::DataMimeType::Case::raw},
        {"live.m3u8", K::video, "application/vnd.apple.mpegurl", app::DataMimeType::Case::raw},
        {"notes.txt", K::other, "text/plain", app::DataMimeType::Case::plainText},
        {"README", K::other, "application/octet-stream", app::DataMimeType::Case::octetStream},
        {"Makefile", K::other, "application/octet-stream", app::DataMimeType::Case::octetStream},
        {"/tmp/dir.d/.hidden", K::other, "application/octet-stream", app::DataMimeType::Case::octetStream},
        {"data.unknownext", K::other, "application/octet-stream", app::DataMimeType::Case::octetStream},
        {"", K::other, "application/octet-stream", app::DataMimeType::Case::octetStream},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(app::attachmentKindForPathExtension(app::pathExtensionOf(row.name)), row.kind) << row.name;
        const auto mime = app::dataMimeType(row.name);
        // The kind was already checked above; only the type and its case are skipped for such a
        // row.
        if (row.mime.empty()) continue;
        EXPECT_EQ(mime.rawValue(), row.mime) << row.name;
        EXPECT_EQ(mime.kind(), row.mimeCase) << row.name;
    }
}

// --- expiring cache ------------------------------------------------------------------

struct ManualDate {
    // A fixed start that moves only when a test adds to it, so expiry can be checked to the second
    // without waiting.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'700'000'000));
    // The function reads `now` through `this` at each call, so a cache sees later changes at once.
    // The ManualDate must therefore stay in place and outlive the cache, which is why the tests
    // declare it first.
    app::CacheService<std::string, int>::DateProvider provider() {
        return [this] { return now; };
    }
};

TEST(ExpiringCache, EntriesExpireOnTheirDateAndTheLimitDropsTheLeastRecentlyUsed) {
    ManualDate date;
    app::CacheService<std::string, int> cache(date.provider());
    EXPECT_EQ(cache.countLimit(), 50u);
    // 43200 seconds are 12 hours, the lifetime of an entry inserted without a date of its own.
    EXPECT_EQ(cache.cachedEntryLifetime(), std::chrono::seconds(43200));

    // This entry brings its own date, 10 seconds ahead, which takes the place of the cache's
    // lifetime.
    cache.insert({"a", 1, date.now + std::chrono::seconds(10)});
    date.now += std::chrono::seconds(9);
    ASSERT_TRUE(cache.entry("a"));
    EXPECT_EQ(cache.entry("a")->value, 1);
    date.now += std::chrono::seconds(1);  // equal to the expiration date
    // An entry is valid only while now is before its date, so at equality it has gone. This
    // look-up also does the removal that the next line observes, so the two must stay in this
    // order.
    EXPECT_FALSE(cache.entry("a"));
    EXPECT_TRUE(cache.keys().empty()) << "an expired entry is removed when found";

    // A bare value lives one lifetime; the same key replaces.
    cache.insert("b", 2);
    cache.insert("b", 3);
    EXPECT_EQ(cache.keys(), std::vector<std::string>{"b"});
    // The lifetime runs from the insertion: 43199 seconds later the value is still there, one
    // second more makes 43200 and ends it.
    date.now += std::chrono::seconds(43199);
    EXPECT_EQ(cache.entry("b")->value, 3);
    date.now += std::chrono::seconds(1);
    EXPECT_FALSE(cache.entry("b"));

    // Past 50 entries the one used longest ago goes, with its key.
    for (int index = 0; index < 50; ++index) cache.insert("k" + std::to_string(index), index);
    // The look-up itself counts as a use. "b" has already been removed, so k0 to k49 fill the
    // cache to exactly 50; k50 is then one too many and k1, now the one unused for longest, has to
    // go instead of k0.
    EXPECT_TRUE(cache.entry("k0"));  // now the most recently used
    cache.insert("k50", 50);
    EXPECT_EQ(cache.keys().size(), 50u);
    EXPECT_FALSE(cache.entry("k1"));
    EXPECT_TRUE(cache.entry("k0"));
    // The list of keys is checked as well as the look-up, since a key left behind after its entry
    // was dropped would not show in entry().
    const auto keys = cache.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "k1"), 0);
}

TEST(ExpiringCache, JsonListSkipsExpiredEntriesAndDecodingIsAllOrNothing) {
    ManualDate date;
    // Lifetime and limit differ from the defaults on purpose, so that the limit of 50 found after
    // decoding cannot have come from this cache.
    app::CacheService<std::string, int> cache(date.provider(), std::chrono::seconds(60), 10);
    cache.insert({"valid", 1, date.now + std::chrono::seconds(30)});
    // Its date has passed before it is even inserted, so it must be missing from the encoded list.
    cache.insert({"old", 2, date.now - std::chrono::seconds(1)});
    const auto json = cache.encode();
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["key"], "valid");
    EXPECT_EQ(json[0]["value"], 1);
    // Three fields and no more: key, value and expirationDate.
    EXPECT_EQ(json[0].size(), 3u);
    EXPECT_EQ(cache.keys(), std::vector<std::string>{"valid"}) << "encoding removed the expired entry";

    // Read back with its own dates; an entry that expired meanwhile goes on
    // its first look-up. The decoded cache has the default configuration.
    auto stored = json;
    // Dates are stored as seconds: 30 ahead less 3600 puts this entry 3570 seconds in the past.
    stored.push_back({{"key", "stale"}, {"value", 7}, {"expirationDate", json[0]["expirationDate"].get<double>() - 3600}});
    auto decoded = app::CacheService<std::string, int>::decode(stored, date.provider());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value()->countLimit(), 50u);
    // The date passes through a JSON number and must come back as the same time point, not one
    // that is merely close. The manual date has not moved, so both entries are still valid.
    EXPECT_EQ(decoded.value()->entry("valid")->expirationDate, cache.entry("valid")->expirationDate);
    EXPECT_FALSE(decoded.value()->entry("stale"));

    // Each text has a single fault: no date, a value, key or date of the wrong type, a date beyond
    // the clock's range, an object in place of the list. In the last one a good entry comes before
    // the 5, and the whole list must still be refused.
    const char* broken[] = {
        R"([{"key":"a","value":1}])",
        R"([{"key":"a","value":"one","expirationDate":1}])",
        R"([{"key":1,"value":1,"expirationDate":1}])",
        R"([{"key":"a","value":1,"expirationDate":"today"}])",
        R"([{"key":"a","value":1,"expirationDate":1e300}])",
        R"({"key":"a","value":1,"expirationDate":1})",
        R"([{"key":"a","value":1,"expirationDate":1}, 5])",
    };
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    for (const char* text : broken)
        EXPECT_FALSE((app::CacheService<std::string, int>::decode(nlohmann::json::parse(text)))) << text;
}

// --- titles of calls to switch to --------------------------------------------------------

TEST(CallSwitchTitles, NameNumberContactAndConference) {
    // The stack getter returns null: a title needs only the call's name, number, user info and
    // conference, so no SIP stack has to run.
    auto environment = std::make_shared<sip::CallEnvironment>(
        sip::CallEnvironment{[] { return static_cast<sip::SIPStack*>(nullptr); }, nullptr, [] { return 1.0; }});
    auto makeCall = [&](int id, const std::string& name, const std::string& number) {
        auto call = std::make_shared<sip::Call>(id, std::nullopt, std::nullopt, environment);
        call->setName(name);
        call->setNumber(number);
        return call;
    };
    std::vector<std::string> looked;
    // Notes each number it is asked for, so the rows can also check that no contact is looked up
    // without need. 201 has a named contact, 202 one with an empty name, and other numbers have
    // none.
    const app::SwitchTitleContactLookup lookup = [&](std::string_view number) -> std::shared_ptr<framework::Contact> {
        looked.emplace_back(number);
        if (number == "201") return std::make_shared<apptest::ChatPartner>("Kuhn");
        if (number == "202") return std::make_shared<apptest::ChatPartner>("");
        return nullptr;
    };
    // A contact is looked up only when the call's name is just its number. If a forward number is
    // stored as a string, it takes the place of the call's number in that comparison: name "201"
    // with number "999" and forward "201" gives Kuhn, while with forward "0301" the name stands as
    // it is. A forward value of another type, here the integer 42, is ignored.
    const struct {
        std::string name, number;
        std::optional<std::any> cti;
        std::string title;
        std::vector<std::string> looked;
    } rows[] = {
        {"Anna", "201", std::nullopt, "Anna", {}},
        {"201", "201", std::nullopt, "Kuhn", {"201"}},
        {"202", "202", std::nullopt, L10n::unknown(), {"202"}},  // a contact without names shows so
        {"203", "203", std::nullopt, "203", {"203"}},
        {"201", "999", std::any(std::string("201")), "Kuhn", {"201"}},
        {"201", "201", std::any(std::string("0301")), "201", {}},
        {"201", "201", std::any(42), "Kuhn", {"201"}},
    };
    for (const auto& row : rows) {
        // The lookup appends to this list through its reference, so it is emptied before each row.
        looked.clear();
        auto call = makeCall(1, row.name, row.number);
        if (row.cti) call->setUserInfo(*row.cti, app::kCtiForwardNumberKey);
        EXPECT_EQ(app::callToSwitchToTitle(*call, lookup), row.title) << row.name << "/" << row.number;
        EXPECT_EQ(looked, row.looked) << row.name << "/" << row.number;
    }

    auto first = makeCall(1, "Anna", "201");
    auto second = makeCall(2, "201", "201");
    auto conference = std::make_shared<sip::CallConference>();
    // The link is made in both directions: the call has to know its conference, and the conference
    // has to list the calls whose titles are joined.
    first->setConference(conference);
    second->setConference(conference);
    conference->addCall(first);
    conference->addCall(second);
    // Each part is the title the call would have alone, so the second call appears as its contact
    // Kuhn and not as 201. Both calls give the same text, whichever is asked.
    const std::string joined = "Anna " + L10n::conferenceSeparator() + " Kuhn";
    EXPECT_EQ(app::callToSwitchToTitle(*first, lookup), joined);
    EXPECT_EQ(app::callToSwitchToTitle(*second, lookup), joined);
    auto alone = makeCall(3, "Solo", "204");
    alone->setConference(std::make_shared<sip::CallConference>());
    EXPECT_EQ(app::callToSwitchToTitle(*alone, lookup), "Solo") << "a conference without calls";
    // The overload for plain text hands it back unchanged.
    EXPECT_EQ(app::callToSwitchToTitle(std::string("Choose")), "Choose");
}

// --- queue screen error --------------------------------------------------------------------

TEST(QueueViewError, DescriptionsAndIdentities) {
    const auto timeout = framework::QVServiceManagerError::from(framework::ForeignError{"URLError.timedOut", "Timed out"});
    // A second error made separately from the same content. The ids compared below must agree for
    // it, as they are built from the description and not from the object.
    const auto again = framework::QVServiceManagerError::from(framework::ForeignError{"URLError.timedOut", "Timed out"});
    const auto loading = app::QueueManagerViewError::loading(timeout);
    EXPECT_EQ(loading.errorDescription(), timeout.localizedDescription());
    EXPECT_EQ(loading.id(), "loading_" + timeout.localizedDescription());
    EXPECT_EQ(loading.id(), app::QueueManagerViewError::loading(again).id());
    const auto transition = app::QueueManagerViewError::transition(timeout);
    EXPECT_EQ(transition.id(), "transition_" + timeout.localizedDescription());
    // The same cause in another phase is another error, which only the prefix of the id tells
    // apart.
    EXPECT_NE(transition.id(), loading.id());
    const auto version = app::QueueManagerViewError::invalidServerVersion();
    EXPECT_EQ(version.id(), "invalidServerVersion");
    // The factory takes no version, so the one named in the text comes from the program. Whoever
    // changes it there has to change this literal too.
    EXPECT_EQ(version.errorDescription(), L10n::invalidServerVersionDescriptionVersioned("2.21.3"));
}

// The shelf of recent recordings keeps the newest within its budget: a
// recording asked for again counts as the newest, one over the budget is
// never kept, and what it lets go expires in the voicemail's reference.
TEST(RecentRecordings, KeepsTheNewestWithinItsBudget) {
    using Recording = app::RecentRecordings::Recording;
    app::RecentRecordings shelf(10);
    // The first argument is the size in bytes, the second the value they are filled with. keep()
    // returns a weak reference and the shelf owns the bytes, so expired() tells whether it has let
    // them go.
    auto first = shelf.keep(Recording(4, 1));
    auto second = shelf.keep(Recording(4, 2));
    EXPECT_EQ(shelf.heldBytes(), 8u);
    // Two recordings hold 8 of the 10 bytes and a third of 4 would make 12, so one must go. The
    // strong reference from lock() ends with this statement and does not keep the first alive by
    // itself.
    shelf.touch(first.lock());  // now the newest: the second goes first
    auto third = shelf.keep(Recording(4, 3));
    EXPECT_EQ(shelf.heldBytes(), 8u);
    EXPECT_FALSE(first.expired());
    EXPECT_TRUE(second.expired());
    EXPECT_FALSE(third.expired());
    EXPECT_EQ(*third.lock(), Recording(4, 3));

    // 11 bytes can never fit into 10, so this must be refused before older recordings are dropped
    // to make room.
    EXPECT_TRUE(shelf.keep(Recording(11, 4)).expired()) << "over the budget";
    EXPECT_EQ(shelf.heldBytes(), 8u) << "and nothing let go for it";
    // Exactly the budget still fits, but only alone, so both recordings held so far expire.
    auto whole = shelf.keep(Recording(10, 5));
    EXPECT_FALSE(whole.expired());
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(third.expired());
    EXPECT_EQ(shelf.heldBytes(), 10u);

    // Bytes handed over are kept as they are, not copied.
    Recording handed(6, 6);
    // Taken before the move: finding the same address on the shelf shows that the buffer itself
    // was passed on.
    const auto* bytes = handed.data();
    auto kept = shelf.keep(std::move(handed));
    ASSERT_FALSE(kept.expired());
    EXPECT_EQ(kept.lock()->data(), bytes);
    // The recording of 10 bytes had to go, since 10 and 6 exceed the budget.
    EXPECT_EQ(shelf.heldBytes(), 6u);

    // Empty recordings go in their turn too instead of piling up.
    app::RecentRecordings small(2);
    // Empty recordings add no bytes, so a budget that summed sizes alone would not drop one. With
    // a budget of 2 the third pushes out the first, as if each weighed at least one byte.
    auto firstEmpty = small.keep(Recording{});
    auto secondEmpty = small.keep(Recording{});
    auto thirdEmpty = small.keep(Recording{});
    EXPECT_TRUE(firstEmpty.expired());
    EXPECT_FALSE(secondEmpty.expired());
    EXPECT_FALSE(thirdEmpty.expired());
}

}  // namespace
