#pragma once
// The title under which a call, or its whole conference, is offered when
// the user picks a call to switch to, join or hand over to: the remote
// display name; when that is only the number (a CTI call's forward number
// counts as its number), the matching contact's name if the contact index
// knows one. A conference lists its members' titles joined by the
// conference separator text with a blank on each side. Any thread.

#include <string>

namespace sip {
class Call;
}

namespace app {

std::string callToSwitchToTitle(const sip::Call& call);

}  // namespace app
