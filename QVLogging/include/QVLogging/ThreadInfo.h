#pragma once
// Names that the thread element of a decorated line shows.

#include <string>
#include <string_view>

namespace qvlogging {

// Names the calling thread (the kernel keeps the first 15 bytes; lines show
// the whole name).
void setCurrentThreadName(std::string_view name);
// Label of the work queue the calling thread runs for, shown when the thread
// has no name of its own; empty clears it.
void setCurrentQueueLabel(std::string_view label);

// The thread element without brackets: "main", the thread's name, the queue
// label (without a leading "com.apple.root."), or the thread's address.
std::string currentThreadDescription();

}  // namespace qvlogging
