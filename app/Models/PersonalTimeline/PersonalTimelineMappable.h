#pragma once
// Which contact's timeline an entry belongs to, and how it joins it.
//
// Mappable entries (calls, voicemails, chat conversations, speed-dial keys)
// name their contact (`timelineContact`); the entries a timeline holds
// (calls, voicemails, conversations) also know how to join one (`addTo`).
// An entry matches a timeline when its contact is the timeline's contact
// (same identifier) or shares one compare handle (a normalised number or
// chat address) with it; an entry without a contact never matches.
//
// - A call or voicemail joins by replacing the timeline's entry with the
//   same id and going to the end of its list.
// - A conversation joins as the timeline's stored conversation.
// - A speed-dial key is compared through its linked contact, else as a
//   contact itself.
// Threads: those of the entry and the timeline.

#include <concepts>
#include <memory>

#include "app/Models/CallItem.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/QVVoiceMail.h"
#include "framework/Contacts/Contact.h"
#include "framework/DazErer/UserConversation.h"

namespace framework {
class Kurzwahl;
}

namespace app {

// The entry's contact (none: the entry matches no timeline).
std::shared_ptr<framework::Contact> timelineContact(CallItem& call);
std::shared_ptr<framework::Contact> timelineContact(QVVoiceMail& voicemail);
std::shared_ptr<framework::Contact> timelineContact(framework::UserConversationModel& conversation);
std::shared_ptr<framework::Contact> timelineContact(framework::Kurzwahl& key);

// The fallback for an entry whose contact does not match: no entry claims
// a timeline on its own.
template <class Entry>
bool belongs(const Entry&, const PersonalTimeline&) {
    return false;
}

template <class Entry>
concept PersonalTimelineMappable = requires(Entry& entry, const PersonalTimeline& timeline) {
    { belongs(entry, timeline) } -> std::same_as<bool>;
    { timelineContact(entry) } -> std::convertible_to<std::shared_ptr<framework::Contact>>;
};

// Puts the entry into the timeline.
void addTo(const CallItem::Ptr& call, PersonalTimeline& timeline);
void addTo(const QVVoiceMail::Ptr& voicemail, PersonalTimeline& timeline);
void addTo(const TimelineConversationRef& conversation, PersonalTimeline& timeline);

template <class Entry>
concept AutomaticMappable = PersonalTimelineMappable<Entry> &&
                            requires(const std::shared_ptr<Entry>& entry, PersonalTimeline& timeline) {
                                addTo(entry, timeline);
                            };

// The contact of an entry against the timeline's contact: the same
// identifier, or a shared compare handle.
bool sameTimelineContact(framework::Contact& entryContact, framework::Contact& timelineContact);

template <PersonalTimelineMappable Entry>
bool matches(Entry& entry, const PersonalTimeline& timeline) {
    const auto contact = timelineContact(entry);
    if (contact && timeline.contact() && sameTimelineContact(*contact, *timeline.contact())) return true;
    return belongs(entry, timeline);
}

}  // namespace app
