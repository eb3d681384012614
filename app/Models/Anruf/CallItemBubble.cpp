// A call-history entry as a bubble: its texts, images, colours and
// equality; the actions come from the installed makers, kept here.

#include <mutex>

#include "app/Models/Anruf/EntryBubbleActions.h"
#include "app/Models/CallItem.h"
#include "app/Util/FormattedCallDuration.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"

namespace app {

namespace {

// The one mutex guards both makers, so a reader copies a whole function even while install
// replaces it.
struct EntryBubbleMakers {
    std::mutex mutex;
    EntryBubbleActions::CallMaker calls;
    EntryBubbleActions::VoiceMailMaker voicemails;
};

// A function-local static is built on first use and under the language's own locking, so install
// may be called at any point of the start-up.
EntryBubbleMakers& entryBubbleMakers() {
    static EntryBubbleMakers makers;
    return makers;
}

}  // namespace

// Replaces both makers in one locked step. An empty function leaves that kind of entry without
// actions.
void EntryBubbleActions::install(CallMaker calls, VoiceMailMaker voicemails) {
    auto& makers = entryBubbleMakers();
    std::lock_guard lock(makers.mutex);
    makers.calls = std::move(calls);
    makers.voicemails = std::move(voicemails);
}

namespace {

// The entry's actions from its kind's maker, read under the lock and called outside it.
template <class Maker, class Entry>
EntryBubbleActions::Actions entryActions(Maker EntryBubbleMakers::*kind, const std::shared_ptr<Entry>& entry) {
    Maker maker;
    {
        auto& makers = entryBubbleMakers();
        std::lock_guard lock(makers.mutex);
        // The copy lets the maker run without the lock. A maker that asks for another entry's
        // actions or calls install would otherwise deadlock, as the mutex is not recursive.
        maker = makers.*kind;
    }
    // An unset maker or a null entry yields an empty list, so a maker is never handed null.
    return maker && entry ? maker(entry) : EntryBubbleActions::Actions{};
}

}  // namespace

EntryBubbleActions::Actions EntryBubbleActions::forCall(const std::shared_ptr<CallItem>& call) {
    return entryActions(&EntryBubbleMakers::calls, call);
}

EntryBubbleActions::Actions EntryBubbleActions::forVoiceMail(const std::shared_ptr<QVVoiceMail>& voicemail) {
    return entryActions(&EntryBubbleMakers::voicemails, voicemail);
}

framework::BubbleItemAlignment CallItem::alignment() const {
    return status == Status::outgoing ? framework::BubbleItemAlignment::right : framework::BubbleItemAlignment::left;
}

// Unknown calls keep the primary text colour here, although statusImageColor draws their image red
// like that of missed ones.
framework::ThemeColorPath CallItem::color() const {
    if (status == Status::missed) return [](const framework::Theme& theme) { return theme.statusRedColor(); };
    return [](const framework::Theme& theme) { return theme.primaryTextColor(); };
}

framework::ThemeColorPath CallItem::statusImageColor() const {
    if (status == Status::incoming || status == Status::outgoing)
        return [](const framework::Theme& theme) { return theme.cellItemColor(); };
    return [](const framework::Theme& theme) { return theme.statusRedColor(); };
}

std::string CallItem::callDescription() const {
    using framework::L10n;
    // Missed and unknown calls return here and never show a duration. The other two go on to the
    // text below, which gains ", " and the duration only when that is above zero.
    switch (status) {
        case Status::missed: return L10n::missedCall();
        case Status::unknown: return L10n::otherCall();
        case Status::outgoing:
        case Status::incoming: break;
    }
    std::string text = status == Status::outgoing ? L10n::outgoingCall() : L10n::incomingCall();
    if (duration > 0) text += ", " + formattedCallDuration(duration);
    return text;
}

std::string CallItem::detailText() const {
    std::string text = callDescription();
    // The label line is left out when the contact has none, so the text has two lines
    // (description, number) or three with the label between them.
    if (const auto shown = shownContact(); shown->numberLabel) text += "\n" + *shown->numberLabel;
    return text + "\n" + displayNumber;
}

// The font and colour functions fetch the current theme when they are called, so they follow a
// theme change. They capture just the flag, not the entry, and stay valid after the entry is gone.
framework::BubbleDetailContent CallItem::detailContent() const {
    const bool missed = status == Status::missed;
    return framework::bubbleTextContent(
        detailText(), [] { return framework::ThemeManager::shared().current()->callItemFont(); },
        [missed] {
            const auto theme = framework::ThemeManager::shared().current();
            return missed ? theme->statusRedColor() : theme->primaryTextColor();
        });
}

framework::ImageRef CallItem::statusImage() const {
    switch (status) {
        case Status::incoming: return framework::assetImage("vl_accept_call_44h");
        case Status::outgoing:
            // The duration decides between two pictures: an outgoing call of 0 gets the decline
            // image, one of 1 or more the outgoing image.
            return framework::assetImage(duration > 0 ? "vl_call_outgoing_44h" : "vl_decline_call_44h");
        case Status::missed:
        case Status::unknown: return framework::assetImage("vl_call_incoming_44h");
    }
    return nullptr;
}

std::vector<std::shared_ptr<framework::MessageAction>> CallItem::actions() const {
    // The maker takes a non-const shared pointer, hence the cast. An entry that no shared_ptr owns
    // locks to null and therefore offers no actions.
    return EntryBubbleActions::forCall(std::const_pointer_cast<CallItem>(weak_from_this().lock()));
}

// Two entries are equal when call date and contact identifier match; status and duration are not
// compared. A bubble of another type fails the cast and is unequal.
bool CallItem::isEqual(const framework::BubbleItem& other) const {
    const auto* call = dynamic_cast<const CallItem*>(&other);
    return call && call->callDate == callDate && call->contact()->uniqueIdentifier() == contact()->uniqueIdentifier();
}

}  // namespace app
