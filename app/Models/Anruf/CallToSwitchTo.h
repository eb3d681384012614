#pragma once
// The titles under which calls are offered when the user switches between
// calls: a call by its caller's name (or the contact's name when the call
// carries only the number), a conference as the titles of all its calls
// joined by the conference separator text. Plain texts are offered as they
// are. Computed on each request; any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/Models/Anruf/CallProviderNameCache.h"
#include "framework/Contacts/Contact.h"
#include "pjsipkit/calls/Call.h"

namespace app {

// Finds the contact of a number; none: the process's contact index.
using SwitchTitleContactLookup = std::function<std::shared_ptr<framework::Contact>(std::string_view number)>;

// One call's title: its name when that differs from its number (the CTI
// target for a CTI call-back), else the display name of the contact found
// for that number when it has one, else the name.
std::string callSwitchTitle(const sip::Call& call, const SwitchTitleContactLookup& lookup = {});
// The call's title, or for a call of a conference with calls the titles
// of all its calls in the conference's order, joined by " <separator> ".
std::string callToSwitchToTitle(const sip::Call& call, const SwitchTitleContactLookup& lookup = {});
inline std::string callToSwitchToTitle(const std::string& text) { return text; }

}  // namespace app
