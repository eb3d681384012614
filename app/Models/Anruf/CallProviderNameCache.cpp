/*
 * Works out the text shown for a caller and keeps it under the call's UUID. updateName returns a
 * stored push name untouched; otherwise it runs generateCallerName on the call's present data and
 * overwrites the entry, which name() later reads. generateCallerName tries the given name, then a
 * contact, then the number, and stores nothing itself.
 */
#include "app/Models/Anruf/CallProviderNameCache.h"

#include <any>

#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/HtmlEntities.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

// Strips white space at both ends; blank text becomes empty. For " 12 " the first kept index is 1
// and the last 2, so two characters from index 1 remain.
std::string trimmedCallerText(const std::string& text) {
    constexpr const char* kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> ctiForwardNumber(const sip::Call& call) {
    auto value = call.userInfo().get(kCtiForwardNumberKey);
    if (!value) return std::nullopt;
    // The pointer form of any_cast gives null instead of throwing, so a value of another type
    // counts as no target.
    if (const auto* text = std::any_cast<std::string>(&*value)) return *text;
    return std::nullopt;
}

CallProviderNameCache::CallProviderNameCache(ContactLookup lookup, std::shared_ptr<qvlogging::Logger> logger)
    : lookup_(std::move(lookup)), log_(logger ? std::move(logger) : qvlogging::LoggerProvider::shared()) {
    // Ensures lookup_ is never empty, as generateCallerName calls it unchecked.
    if (!lookup_)
        lookup_ = [](std::string_view number) { return framework::ContactMappingService::shared().contact(number, {}); };
}

CallProviderNameCache::NameForCall CallProviderNameCache::updateName(const sip::Call& call) {
    const auto uuid = call.uuid();
    // Only a push name is final. Other kinds are computed again on each update and may change.
    if (auto stored = displayNames_.get(uuid); stored && stored->kind == NameForCall::Kind::fromPush) return *stored;
    auto name = generateCallerName(call.name(), call.number(), false, ctiForwardNumber(call));
    displayNames_.set(uuid, name);
    return name;
}

std::string CallProviderNameCache::name(const sip::UUID& uuid) const {
    auto stored = displayNames_.get(uuid);
    return stored ? stored->text : std::string();
}

CallProviderNameCache::NameForCall CallProviderNameCache::generateCallerName(const std::string& name,
                                                                             const std::string& number, bool isPush,
                                                                             const std::optional<std::string>& ctiNumber) {
    using Kind = NameForCall::Kind;
    log_->info("Pasing Name and Number: " + name + " and " + number + " " + (isPush ? "fromPush" : "fromInvite"));
    // A name that merely repeats the number is passed over: " 123 " with number "123" goes on to
    // the contact lookup.
    if (!name.empty() && trimmedCallerText(name) != trimmedCallerText(number)) {
        log_->info("Original: " + name);
        return {isPush ? Kind::fromPush : Kind::fromInvite, vidodidovar::decodingHTML(name)};
    }
    if (auto contact = lookup_(number)) {
        const auto display = contact->displayName();
        log_->info("From Contact: " + contact->uniqueIdentifier() + " " + display);
        return {Kind::fromContact, ctiNumber ? framework::L10n::ctiDisplayNameFormat(display, *ctiNumber) : display};
    }
    log_->info("Returning number");
    // A target equal to the number would show the same digits twice, so the number then stands
    // alone.
    if (ctiNumber && *ctiNumber != number) return {Kind::number, framework::L10n::ctiDisplayNameFormat(number, *ctiNumber)};
    return {Kind::number, number};
}

}  // namespace app
