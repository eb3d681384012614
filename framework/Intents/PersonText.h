#pragma once
// A person's entry of the stored person list, written straight as text: the
// bytes a JSON document of the person dumps to (keys in sorted order, no
// spaces, only quotes, backslashes and control characters escaped), without
// building that document, which took most of an export's time.

#include <string>

#include "framework/Intents/INPerson.h"

namespace framework::detail {

// Appends the person's text to `out`. False, with `out` as it was, when one
// of its texts is not UTF-8.
bool appendPersonText(std::string& out, const INPerson& person);

}  // namespace framework::detail
