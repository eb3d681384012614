#pragma once
// The grammars the SIP stack reads from files at their first use.

namespace sip {

// Reads the stack's SDP grammar now. The stack reads it at the first
// session description it parses and aborts the process when the file
// cannot be opened: a first call that came while a flood of connections
// held every descriptor ended the program. Read once at the engine's start,
// the grammar stays with the stack's parser for the process's life.
void loadEngineGrammars();

}  // namespace sip
