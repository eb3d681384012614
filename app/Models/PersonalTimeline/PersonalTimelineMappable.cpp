/*
 * Small overloads give the header's matching template one way to reach the contact of any entry
 * type, while the comparison of two contacts sits in a single function. Joining a timeline is a
 * separate set of overloads, and the assertions at the end check at build time that both sets fit
 * the concepts.
 */
#include "app/Models/PersonalTimeline/PersonalTimelineMappable.h"

#include "framework/Contacts/Kurzwahl.h"

namespace app {

std::shared_ptr<framework::Contact> timelineContact(CallItem& call) { return call.makeContact(); }

std::shared_ptr<framework::Contact> timelineContact(QVVoiceMail& voicemail) { return voicemail.makeContact(); }

std::shared_ptr<framework::Contact> timelineContact(framework::UserConversationModel& conversation) {
    return conversationContact(conversation);
}

std::shared_ptr<framework::Contact> timelineContact(framework::Kurzwahl& key) {
    if (auto linked = key.contact()) return linked;
    // A key without a linked contact stands for itself.
    std::shared_ptr<framework::Contact> self = key.weak_from_this().lock();
    // Null when no shared pointer owns the key, which matches() then handles like an entry without
    // a contact.
    return self;
}

void addTo(const CallItem::Ptr& call, PersonalTimeline& timeline) { timeline.add(call); }

void addTo(const QVVoiceMail::Ptr& voicemail, PersonalTimeline& timeline) { timeline.add(voicemail); }

void addTo(const TimelineConversationRef& conversation, PersonalTimeline& timeline) {
    timeline.setStoredConversation(conversation);
}

bool sameTimelineContact(framework::Contact& entryContact, framework::Contact& timelineContact) {
    if (entryContact.uniqueIdentifier() == timelineContact.uniqueIdentifier()) return true;
    // Read once, ahead of the loop: handles {A, B} against {B, C} match at B.
    const auto theirs = timelineContact.allCompareHandles();
    for (const auto& handle : entryContact.allCompareHandles())
        if (theirs.contains(handle)) return true;
    return false;
}

static_assert(AutomaticMappable<CallItem>);
static_assert(AutomaticMappable<QVVoiceMail>);
static_assert(AutomaticMappable<framework::UserConversationModel>);
// Only the weaker concept holds here, as no addTo overload takes a key.
static_assert(PersonalTimelineMappable<framework::Kurzwahl>);

}  // namespace app
