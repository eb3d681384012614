#pragma once
// One message in the user's voice mailbox on the PBX. Made empty and filled
// by the service layer right after; shared by reference between the
// published list, the timelines and screens. `unread` is written by the
// read marking while screens read it, so it is atomic; the other fields are
// set before the item is shared.
// Cacheable (QVCacheable): the list is kept on disk under "voicemailArray".
//
// As a bubble: on the left, red while unread, the voicemail icon, and its
// recording as the content (a player); the same bubble as another voicemail
// with the same id. Its actions come from the program's entry actions.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Models/EntryContactStore.h"
#include "framework/DazErer/BubbleItem.h"
#include "platform/Result.h"

namespace velisto {
class RestControllerManager;
}

namespace app {

class QVVoiceMail final : public framework::AudioContent,
                          public framework::BubbleItem,
                          public std::enable_shared_from_this<QVVoiceMail> {
public:
    using Ptr = std::shared_ptr<QVVoiceMail>;
    using Clock = std::chrono::system_clock;

    QVVoiceMail() = default;
    QVVoiceMail(const QVVoiceMail&) = delete;
    QVVoiceMail& operator=(const QVVoiceMail&) = delete;

    std::string msgNum;
    std::string callerName;
    std::string callerNumber;
    std::string fullNumber;
    std::int64_t id = -1;
    std::string email;
    std::optional<Clock::time_point> time;

    // --- audio content of the bubble ---------------------------------------------
    double duration() const override { return duration_; }  // seconds
    void setDuration(double seconds) { duration_ = seconds; }
    // The entry's caption: the localised word for voicemail, ", " and the
    // duration text of call bubbles.
    std::string summaryText() const override;
    // The recording from the PBX through the service manager's REST client;
    // noUserData at once without one. Callers asking while a load is under
    // way share it; once it came, it is answered from the recent recordings
    // while they still hold it (a reloaded list's new item fetches anew
    // unless it kept the recording of the same message: keepRecordingOf).
    void loadAudioData(AudioCompletion completion) override;
    // The same load through `manager` (noUserData at once without one), for
    // a caller that holds its own service manager.
    void loadAudioDataWith(const std::shared_ptr<velisto::RestControllerManager>& manager,
                           AudioCompletion completion);
    // The theme's status red while unread, else its primary text colour.
    framework::Color titleColor() const override;
    // Played to the end: the read mark goes to the server (nothing without
    // a REST client). Only for an item held by a shared_ptr.
    void markAsRead() override;

    // --- bubble ----------------------------------------------------------------
    std::string uniqueIdentifier() const override;
    std::optional<Date> date() const override { return time; }
    framework::BubbleItemAlignment alignment() const override { return framework::BubbleItemAlignment::left; }
    framework::ThemeColorPath color() const override;
    std::optional<std::string> title() const override { return std::nullopt; }
    framework::BubbleDetailContent detailContent() const override;
    framework::ImageRef statusImage() const override;
    framework::ThemeColorPath statusImageColor() const override;
    std::vector<std::shared_ptr<framework::MessageAction>> actions() const override;
    bool isEqual(const framework::BubbleItem& other) const override;
    bool showChatStateLabel() const override { return false; }

    // Every field the PBX reports but the read flag is the same in
    // `other`: the same message, so the same recording behind it.
    bool sameMessage(const QVVoiceMail& other) const;
    // The same message with the same read flag: another item of an
    // unchanged entry.
    bool sameEntry(const QVVoiceMail& other) const { return sameMessage(other) && unread() == other.unread(); }
    // Takes the recording `earlier` fetched, while the recent recordings
    // still hold it, when both are the same message: this item then plays
    // it without asking the PBX again. Nothing for another message.
    void keepRecordingOf(QVVoiceMail& earlier);

    bool unread() const { return unread_.load(); }
    void setUnread(bool value) { unread_.store(value); }
    // A hint for loops over many voicemails: fetches the read flag ahead.
    void prefetchUnread() const { __builtin_prefetch(&unread_); }

    // The contact the message belongs to (never null): looked up by the
    // caller's numbers, else a placeholder named after the caller.
    std::shared_ptr<framework::Contact> makeContact();
    std::shared_ptr<framework::Contact> timelineContact() { return makeContact(); }
    EntryContactStore& calculatedContactStore() { return contactStore_; }

    // --- cache form -----------------------------------------------------------
    struct LocalSerializationModel {
        std::string msgNum;
        bool unread = true;
        std::string callerName;
        std::string callerNumber;
        std::string fullNumber;
        std::int64_t id = -1;
        double duration = 0;
        std::string email;
        std::optional<Clock::time_point> time;

        nlohmann::ordered_json toJson() const;
        // "id" as an integer, else "stringId" as a decimal text.
        static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json& json);
    };
    LocalSerializationModel localSerializationModel() const;
    static Ptr make(const LocalSerializationModel& model);
    static std::string defaultCacheKey() { return "voicemail"; }

private:
    std::atomic<bool> unread_{true};
    double duration_ = 0;
    std::mutex audioMutex_;
    std::vector<AudioCompletion> audioWaiters_;  // of the load under way
    std::weak_ptr<const AudioData> recording_;     // held by RecentRecordings
    EntryContactStore contactStore_;
};

}  // namespace app
