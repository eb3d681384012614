#pragma once
// The filter of the timeline lists: by state (every entry, or missed ones
// only) and by entry type (all, calls, messages, voicemails). A filter is a
// plain value of two one-byte choices; each choice offers its display text
// and the key command through which the menu bar selects it. The key
// commands carry the name of the action the responder chain delivers to
// the screen that shows a filterable list.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// A menu-bar key command: title, key, modifiers and the action it sends.
// The desktop's Ctrl stands for the platform's command key, Alt for option.
struct KeyCommand {
    std::string title;
    char input = 0;  // the key, a lower-case letter
    bool control = false;
    bool alt = false;
    std::string action;
    bool operator==(const KeyCommand&) const = default;
};

// Case names and raw values are those stored and exchanged elsewhere.
enum class PersonalTimelineFilterByState : std::uint8_t { alle = 0, verpasst = 1 };
enum class PersonalTimelineFilterByType : std::uint8_t { all = 0, calls = 1, messages = 2, voicemails = 3 };

// None for raw values outside the cases.
std::optional<PersonalTimelineFilterByState> personalTimelineFilterByStateFromRaw(std::int64_t raw);
std::optional<PersonalTimelineFilterByType> personalTimelineFilterByTypeFromRaw(std::int64_t raw);

// The choices a screen offers, in display order: both states always; the
// messages type only while chat is enabled.
std::vector<PersonalTimelineFilterByState> filterItemsByState(bool isChatEnabled);
std::vector<PersonalTimelineFilterByType> filterItemsByType(bool isChatEnabled);

// The display text of a choice. The missed-only state is listed as the
// history's missed-state text; its key command carries the shorter title.
std::string localized(PersonalTimelineFilterByState state);
std::string localized(PersonalTimelineFilterByType type);

// A new key command on each call: Ctrl+Alt+A / Ctrl+Alt+M for the states,
// Alt+A/C/M/V for the types.
KeyCommand keyCommand(PersonalTimelineFilterByState state);
KeyCommand keyCommand(PersonalTimelineFilterByType type);

// A filter choice: comparable and with a key command.
template <class T>
concept FilteringOption = std::equality_comparable<T> && requires(T option) {
    { keyCommand(option) } -> std::same_as<KeyCommand>;
};
static_assert(FilteringOption<PersonalTimelineFilterByState>);
static_assert(FilteringOption<PersonalTimelineFilterByType>);

struct PersonalTimelineFilter {
    PersonalTimelineFilterByState byState = PersonalTimelineFilterByState::alle;
    PersonalTimelineFilterByType byType = PersonalTimelineFilterByType::all;
    bool operator==(const PersonalTimelineFilter&) const = default;
};

}  // namespace app
