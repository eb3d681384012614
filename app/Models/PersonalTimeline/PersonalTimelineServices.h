#pragma once
// What the personal timelines ask of the rest of the program: the chat
// settings and repository, the REST road of read marks and voicemails, read
// receipts and the application badge. The service layer installs the
// process's set; without one the timelines see chat as enabled but
// without a repository, have no REST manager and request nothing.
// Threads: any; completions may run on any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/QVVoiceMail.h"

namespace framework {
class VelistoMessageModel;
}

namespace app {

class PersonalTimelineServices {
public:
    using VoicemailList = std::optional<std::vector<QVVoiceMail::Ptr>>;

    virtual ~PersonalTimelineServices() = default;

    virtual bool isChatDisabled() { return false; }
    // The partner's conversation in the chat repository, made there when
    // missing; none when the repository fails.
    virtual TimelineConversationRef conversation(const std::string&) { return nullptr; }
    // Whether a REST manager exists (logged in).
    virtual bool hasRestManager() { return false; }
    // The call-history read update of one call: a missed call with a
    // numeric id counts as read and is sent to the server; a failed answer
    // makes it unread again before `done` runs. Other calls: `done` at once.
    // The service's own set calls `done` on the main queue in every case.
    virtual void markCallRead(const CallItem::Ptr&, std::function<void()> done) { done(); }
    // Sends the voicemail's read state to the server; `done` on any answer.
    virtual void setVoiceMailRead(const QVVoiceMail::Ptr&, bool, std::function<void()> done) { done(); }
    // The voicemail list from the server (a cache of 180 s, forced); none
    // on failure.
    virtual void reloadVoicemails(std::function<void(VoicemailList)> done) { done(std::nullopt); }
    // Marks the message read and sends its read receipt, on the chat
    // service's message queue.
    virtual void sendReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>&) {}
    // The throttled recomputation of the application badge.
    virtual void requestApplicationBadge() {}

    // The process's set; an idle one until something is installed.
    static std::shared_ptr<PersonalTimelineServices> current();
    static void install(std::shared_ptr<PersonalTimelineServices> services);
};

}  // namespace app
