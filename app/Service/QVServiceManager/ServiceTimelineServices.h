#pragma once
// The personal timelines' services as one service object provides them:
// its settings, chat repository link, REST manager, read marks, voicemail
// list and badge manager, and the process's chat service for receipts. The
// object is held weakly: once it is gone the timelines get the idle
// answers.

#include <memory>

#include "app/Models/PersonalTimeline/PersonalTimelineServices.h"

namespace app {

class QVServiceManager;

class ServiceTimelineServices final : public PersonalTimelineServices {
public:
    explicit ServiceTimelineServices(std::weak_ptr<QVServiceManager> manager) : manager_(std::move(manager)) {}

    bool isChatDisabled() override;
    TimelineConversationRef conversation(const std::string& user) override;
    bool hasRestManager() override;
    void markCallRead(const CallItem::Ptr& call, std::function<void()> done) override;
    void setVoiceMailRead(const QVVoiceMail::Ptr& voicemail, bool read, std::function<void()> done) override;
    void reloadVoicemails(std::function<void(VoicemailList)> done) override;
    void sendReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message) override;
    void requestApplicationBadge() override;

private:
    std::weak_ptr<QVServiceManager> manager_;
};

}  // namespace app
