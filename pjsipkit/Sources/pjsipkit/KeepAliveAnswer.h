#pragma once
// Tells a keep-alive's answer waiting on one of the engine's sockets from
// any other input, without taking it from the socket. A registrar answers
// each keep-alive of a connection (a blank line pair) with a line end; the
// engine reads and drops it, so stepping the engine at the fast pace after
// it, as after a message, would be work for nothing twice a minute.

namespace sip {

// True when all the socket holds is a short run of line ends: at most four
// bytes, each a carriage return or a line feed, and nothing behind them.
// Anything else (a message, the start of one, the end of a connection, a
// listener's pending connection, an unreadable descriptor) is false.
bool holdsOnlyKeepAliveAnswer(int descriptor);

}  // namespace sip
