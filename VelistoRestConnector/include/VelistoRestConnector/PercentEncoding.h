#pragma once
// Percent-encoding of the parts of a request URL, upper-case hex digits, one
// escape per UTF-8 byte.

#include <string>
#include <string_view>

#include "VelistoRestConnector/BaseRestController.h"

namespace velisto {

// Keeps only A-Z a-z 0-9 - . _ ~ : the text stays one path segment.
std::string percentEncodePathSegment(std::string_view text);

// Keeps what a URL query may hold except & = + # , so a value never starts
// another item: "Outgoing,Incoming_Missed" stays as it is, "a&b" becomes "a%26b".
std::string percentEncodeQueryComponent(std::string_view text);

// "name=value&name2=value2" for the present items in order; empty when none.
std::string encodeQuery(const QueryItems& items);

}  // namespace velisto
