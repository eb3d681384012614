#pragma once
// Where the bridge's chat clients come from: the maker linked into the
// program, or the one of the chat library, opened beside the core's own
// file with the first client (the program asks for one only once its first
// window is up). The core's own calls into gloox wait for the same library,
// which brings gloox in with it.
#include "dazerer/ChatClientEntry.h"

namespace dazererkit::bridge {

// The maker; null, logged once, when the chat library cannot be opened or
// has no entry. Safe from any thread; the library is opened once.
duzi::ChatClientMake chatClientMake();

}  // namespace dazererkit::bridge
