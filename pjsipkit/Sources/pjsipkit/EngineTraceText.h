#pragma once
// The text of an engine log line as the layer logs it. The SIP stack's trace
// writes whole messages below a line of its own ("channel [..]: message sent
// to [..], size: [..] bytes", "received [..] new bytes from [..]:"), bodies
// included: an instant message's text, a call's session description. The
// layer keeps the start line and the headers of such a dump and replaces
// whatever follows the headers by its length; a dump that does not begin
// with a start line (a stream read that continues a message) is replaced by
// its length as a whole, since it may be all body.

#include <string>
#include <string_view>

namespace sip {

// `line` without the bodies of the messages it dumps; a line of one line
// comes back as it is. One pass over the text.
std::string engineTraceWithoutBodies(std::string_view line);

}  // namespace sip
