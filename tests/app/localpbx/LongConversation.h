#pragma once
// A chat partner with a long history: `count` messages, most of them the
// partner's, one a few seconds after the other up to now, stored in the
// chat store of the home this process uses (run it in a child that uses
// the home, after the login is seeded: see apptest::runInPrivateHome). The
// program opens that store at its start as its own.

#include <string>

namespace localpbx {

// The text of message `i` (from 0, the oldest).
std::string longConversationText(int i);

// False when the store cannot be made or a message not stored.
bool seedLongConversation(const std::string& partner, int count);

}  // namespace localpbx
