#include "app/Util/CallHandle.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace app {

namespace {

void removeEveryOccurrence(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

std::optional<std::string> callHandle(std::string_view input, bool isURL) {
    std::string text(input);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (isURL) {
        std::string_view scheme;
        for (std::string_view candidate : {"tel:", "callto:"}) {
            if (text.starts_with(candidate)) {
                scheme = candidate;
                break;
            }
        }
        if (scheme.empty()) return std::nullopt;
        removeEveryOccurrence(text, scheme);
        if (text.starts_with("//")) removeEveryOccurrence(text, "//");
    }
    // The list keeps its capitalised entry, which a lower-cased text never matches.
    for (std::string_view prefix : {"Queue:", "queue:"})
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text.substr(0, text.find_first_of(";?"));
}

std::optional<std::string> startCallHandle(const std::optional<framework::INInteraction>& interaction,
                                           qvlogging::Logger& log) {
    if (!interaction) return std::nullopt;
    const auto* intent = std::get_if<framework::StartCallIntent>(&interaction->intent);
    if (!intent) return std::nullopt;
    std::vector<std::string> handles;
    for (const auto& person : intent->contacts) {
        if (person.personHandle && person.personHandle->type == framework::INPersonHandleType::phoneNumber &&
            person.personHandle->value)
            handles.push_back(*person.personHandle->value);
    }
    if (handles.empty()) {
        log.info("No Contacts with phoneNumber Found");
        for (const auto& person : intent->contacts)
            if (person.personHandle && person.personHandle->value) handles.push_back(*person.personHandle->value);
    }
    if (handles.empty()) return std::nullopt;
    return callHandle(handles.front(), false);
}

}  // namespace app
