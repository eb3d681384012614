/*
 * Turns stored numbers into the timeline's two filters, by state and by type, and supplies the
 * choices, titles and key commands for each. The functions share no state and can be called in any
 * order.
 */
#include "app/Models/PersonalTimeline/PersonalTimelineFilter.h"

#include "framework/L10n/L10n.h"

namespace app {

using framework::L10n;

std::optional<PersonalTimelineFilterByState> personalTimelineFilterByStateFromRaw(std::int64_t raw) {
    // The cast below would accept any number, so the range is checked first: 1 passes, while -1
    // and 2 give nullopt. An added enumerator needs the bound raised too.
    if (raw < 0 || raw > 1) return std::nullopt;
    return static_cast<PersonalTimelineFilterByState>(raw);
}

std::optional<PersonalTimelineFilterByType> personalTimelineFilterByTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<PersonalTimelineFilterByType>(raw);
}

// The flag is ignored: both states are offered with or without chat.
std::vector<PersonalTimelineFilterByState> filterItemsByState(bool) {
    return {PersonalTimelineFilterByState::alle, PersonalTimelineFilterByState::verpasst};
}

std::vector<PersonalTimelineFilterByType> filterItemsByType(bool isChatEnabled) {
    using T = PersonalTimelineFilterByType;
    // Without chat, voicemails moves from index 2+1 to index 2, so a list position does not
    // identify a type by itself.
    if (isChatEnabled) return {T::all, T::calls, T::messages, T::voicemails};
    return {T::all, T::calls, T::voicemails};
}

std::string localized(PersonalTimelineFilterByState state) {
    return state == PersonalTimelineFilterByState::alle ? L10n::all() : L10n::historyState2();
}

std::string localized(PersonalTimelineFilterByType type) {
    switch (type) {
        case PersonalTimelineFilterByType::all: return L10n::all();
        case PersonalTimelineFilterByType::calls: return L10n::calls();
        case PersonalTimelineFilterByType::messages: return L10n::messages();
        case PersonalTimelineFilterByType::voicemails: return L10n::voicemails();
    }
    // Reached only by a value outside the four enumerators, which is then titled like the all
    // filter.
    return L10n::all();
}

KeyCommand keyCommand(PersonalTimelineFilterByState state) {
    // The type filter also uses 'a' and 'm'; the third value, true here and false there, keeps the
    // shortcuts distinct.
    if (state == PersonalTimelineFilterByState::alle) return {L10n::all(), 'a', true, true, "selectFilterByStateAll"};
    return {L10n::missedItems(), 'm', true, true, "selectFilterByStateMissed"};
}

KeyCommand keyCommand(PersonalTimelineFilterByType type) {
    switch (type) {
        case PersonalTimelineFilterByType::all: return {L10n::all(), 'a', false, true, "selectFilterByTypeAll"};
        case PersonalTimelineFilterByType::calls: return {L10n::calls(), 'c', false, true, "selectFilterByTypeCalls"};
        case PersonalTimelineFilterByType::messages:
            return {L10n::messages(), 'm', false, true, "selectFilterByTypeMessages"};
        case PersonalTimelineFilterByType::voicemails:
            return {L10n::voicemails(), 'v', false, true, "selectFilterByTypeVoicemail"};
    }
    // Unlike the title's fallback, an unknown type gets an empty command here, not the one for
    // all.
    return {};
}

}  // namespace app
