#pragma once
// One entry of the user's call history as the PBX reports it: the other
// party's number and name, start, talk time, direction and outcome, and the
// other party's chat identity when the server knows it. Shared by
// reference between the published call list, the timelines and screens.
//
// Every field is fixed at creation except `read`, which the read marking
// sets on the REST client's thread while screens read it: it is atomic.
// Cacheable (QVCacheable): the list is kept on disk under "anrufArray".
//
// As a bubble: outgoing calls on the right, the others on the left; the
// text is the description ("Missed call", "Outgoing call, 2 minutes"), the
// number's label in the contact when it has one, and the display number;
// red for missed calls. Its actions (delete, call back, copy the number)
// come from the program's entry actions (EntryBubbleActions). Two entries
// are the same bubble when their contacts and dates are equal.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "VelistoRestConnector/dto/CallHistoryDTOs.h"
#include "app/Models/EntryContactStore.h"
#include "app/Util/CacheDate.h"
#include "framework/Contacts/PhoneNumber.h"
#include "framework/DazErer/BubbleItem.h"
#include "platform/Result.h"

namespace qvlogging {
class Logger;
}

namespace app {

class CallItem final : public framework::BubbleItem, public std::enable_shared_from_this<CallItem> {
public:
    using Ptr = std::shared_ptr<CallItem>;
    using Clock = std::chrono::system_clock;
    enum class Status { incoming, outgoing, missed, unknown };

    // Without a display number, an internal number is shown as it is and
    // any other number pretty-printed.
    CallItem(std::string id, Status status, std::string name, double duration, const std::string& number,
             Clock::time_point callDate, std::optional<std::string> jabberID, std::optional<std::string> jabberName,
             bool enumCall, bool privateCall, bool read, std::optional<std::string> displayNumber = std::nullopt);
    CallItem(const CallItem&) = delete;
    CallItem& operator=(const CallItem&) = delete;

    const std::string id;
    const Status status;
    const std::string name;
    const double duration;
    const framework::PhoneNumber::Ptr phoneNumber;
    const std::string displayNumber;
    const Clock::time_point callDate;
    const std::optional<std::string> jabberID;
    const std::optional<std::string> jabberName;
    const bool enumCall;
    const bool privateCall;

    bool read() const { return read_.load(); }
    void setRead(bool value) { read_.store(value); }

    // The item of one server record; none (one error line) when the
    // record's date is not "yyyy-MM-ddTHH:mm:ss" (read as UTC).
    static Ptr fromCallHistory(const velisto::CallHistoryResponseDTO& callHistory, qvlogging::Logger& log);
    // "%XX" escapes replaced by their bytes; none when an escape is broken
    // or the result is no UTF-8.
    static std::optional<std::string> percentDecoded(const std::string& text);
    // "yyyy-MM-ddTHH:mm:ss" as UTC; none for any other form.
    static std::optional<Clock::time_point> parseServerDate(const std::string& text);

    // The server's numeric id; none for an empty id or one with other
    // characters than an optional sign and decimal digits.
    std::optional<std::int64_t> serverID() const;
    // Every field the PBX reports is the same in `other`, the read flag
    // too: another item of an unchanged entry. An item changed under its id
    // (a missed call answered after all, a corrected talk time or name)
    // is not the same entry, though it may show alike.
    bool sameEntry(const CallItem& other) const;

    // "<CallItem number date status>" for logs.
    std::string description() const;
    static const char* statusName(Status status);

    // --- bubble -----------------------------------------------------------------
    std::string uniqueIdentifier() const override { return id; }
    std::optional<Date> date() const override { return callDate; }
    framework::BubbleItemAlignment alignment() const override;
    framework::ThemeColorPath color() const override;
    std::optional<std::string> title() const override { return std::nullopt; }
    framework::BubbleDetailContent detailContent() const override;
    framework::ImageRef statusImage() const override;
    framework::ThemeColorPath statusImageColor() const override;
    std::vector<std::shared_ptr<framework::MessageAction>> actions() const override;
    bool isEqual(const framework::BubbleItem& other) const override;
    bool showChatStateLabel() const override { return false; }
    // The first line of the bubble: the status, and the talk time of a
    // connected call.
    std::string callDescription() const;
    // The bubble's text: description, the number's label, display number.
    std::string detailText() const;
    // The contact last resolved for the bubble, resolved at the first ask
    // (never null). The bubble is measured and drawn many times for each
    // list it is in; it asks the contact index only when the timeline
    // resolves the entry again (makeContact) or the store is handed out.
    std::shared_ptr<framework::Contact> contact() const;

    // The contact the call belongs to, asked of the contact index again
    // (never null); the bubble shows it from then on.
    std::shared_ptr<framework::Contact> makeContact();
    std::shared_ptr<framework::Contact> timelineContact() { return makeContact(); }
    EntryContactStore& calculatedContactStore() {
        forgetShownContact();
        return contactStore_;
    }

    // --- cache form -----------------------------------------------------------
    struct LocalSerializationModel {
        enum class Status { incoming = 4, outgoing = 1, missed = 2, unknown = -1 };
        std::string id;
        Clock::time_point datum;
        std::string name;
        std::string telefonNummer;
        Status anrufArt = Status::unknown;
        std::optional<double> duration;
        std::optional<std::string> jabberID;
        std::optional<std::string> jabberName;
        bool enumCall = false;
        bool privateCall = false;
        bool read = false;
        std::optional<std::string> displayNumber;

        nlohmann::ordered_json toJson() const;
        static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json& json);
    };
    LocalSerializationModel localSerializationModel() const;
    static Ptr make(const LocalSerializationModel& model);
    static std::string defaultCacheKey() { return "anruf"; }

private:
    std::atomic<bool> read_;
    // The store is locked by itself; resolving a contact from a const
    // bubble answer fills it like makeContact() does.
    mutable EntryContactStore contactStore_;

    // The contact the bubble shows and its label for the call's number.
    struct ShownContact {
        std::shared_ptr<framework::Contact> contact;
        std::optional<std::string> numberLabel;
    };
    std::shared_ptr<const ShownContact> shownContact() const;
    std::shared_ptr<const ShownContact> resolveShownContact() const;
    void forgetShownContact();
    mutable std::mutex shownMutex_;
    mutable std::shared_ptr<const ShownContact> shown_;
};

}  // namespace app
