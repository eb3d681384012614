// The one number-matching rule: the comparable forms of a number text.

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"

namespace framework {

namespace {

// substr() stops at the end of a shorter text, which then compares unequal rather than throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty search text would be found again at the same place each time, and the loop would
    // not end.
    if (from.empty()) return text;
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
        out.append(text, at, found - at).append(to);
        at = found + from.size();
    }
    return out.append(text, at, std::string::npos);
}

// The form under each other prefix, for a form that begins with a prefix.
void addAliases(std::set<std::string>& forms, const std::string& form, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (prefix.empty() || !startsWith(form, prefix)) continue;
        for (const std::string& other : prefixes) {
            if (other != prefix) forms.insert(replaceAll(form, prefix, other));
        }
    }
}

}  // namespace

// Starts from the handle's comparison form and its prefix aliases, then may add one more number of
// the participant who owns the handle. Where several participants have the number, the first one
// stands for them all; without an owner the forms are returned as they are.
std::set<std::string> ContactMappingService::compareHandles(std::string_view handle) {
    // One snapshot serves the whole call, so a Scope opened meanwhile cannot mix two environments.
    const auto environment = ContactEnvironment::current();
    NumberFormatter& formatter = environment->numberFormatter();
    std::set<std::string> forms;
    const std::string comparison = formatter.comparisonForm(handle);
    forms.insert(comparison);
    addAliases(forms, comparison, environment->numberAliasPrefixes);

    const auto owners = environment->participantsWithNumber ? environment->participantsWithNumber(handle)
                                                            : std::vector<std::shared_ptr<Contact>>{};
    if (owners.empty() || !owners.front()) return forms;
    const auto numbers = owners.front()->phoneNumbers();
    const bool pretty = environment->usePrettyPrintedNumbers();
    auto shown = [&](const PhoneNumber& number) {
        if (!pretty) return number.handle;
        return formatter.codeInternational(number.handle).value_or(number.handle);
    };
    bool overlap = false;
    for (const auto& number : numbers) {
        if (!number || number->label.isSimple(RawLabel::display)) continue;
        // The owner counts only if one of its numbers, other than display ones, is shown exactly
        // as one of the forms; otherwise nothing of the owner is added.
        if (forms.count(shown(*number)) > 0) {
            overlap = true;
            break;
        }
    }
    if (!overlap) return forms;
    // An internal handle brings in the owner's external number and any other handle the intern
    // one, so 23 and +493055523 of one owner can share a form. Only the first number with the
    // wanted label is taken.
    const RawLabel wanted = environment->isInternal(handle) ? RawLabel::external : RawLabel::intern;
    for (const auto& number : numbers) {
        if (!number || !number->label.isSimple(wanted)) continue;
        const std::string form = shown(*number);
        forms.insert(form);
        if (wanted == RawLabel::external) addAliases(forms, form, environment->numberAliasPrefixes);
        break;
    }
    return forms;
}

}  // namespace framework
