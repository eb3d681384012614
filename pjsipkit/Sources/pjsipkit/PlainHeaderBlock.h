#pragma once
// A received message's header block of the plain shape, parsed line by
// line into the message the SIP stack's own parse makes of it. The stack's
// parse runs a generated lexer over the whole block and a parser over its
// tokens, and hands each header line's name and value to the stack's
// header parse (belle_sip_header_create); the lexer and that outer parser
// cost about as much again as all the headers' own parses (an INVITE
// through a proxy: 0.8 ms in all, 0.4 ms of it its headers), on every
// message the worker receives. Here the start line is read directly, each
// header line is made by the plain header parse (PlainHeader.h) or, when it
// has another shape, by the same header parse, and the headers are added in
// their order, as the stack's parse adds them.
//
// The plain shape: a request line "METHOD sip:uri SIP/2.0" (or sips:)
// whose address the stack's address parse reads back as written and holds
// no "SIP/" (where the stack's grammar looks for its version), or a status
// line "SIP/2.0 NNN reason"; then at least one line "Name: value"
// (the name a token, the colon right after it, a value that is not empty),
// none folded, none with a tab or another control character; then the one
// empty line that ends the block. Any other block is left to the stack's
// own parse, so the answer is the stack's message or nothing.

#include <cstddef>
#include <string_view>

typedef struct _belle_sip_message belle_sip_message_t;

namespace sip {

// The message the stack's parse makes of `block` (ending in its empty
// line) and, in `messageLength`, the bytes it read (the whole block); or
// nullptr, with `messageLength` untouched, for a block of another shape.
belle_sip_message_t* parsePlainHeaderBlock(std::string_view block, std::size_t* messageLength);

}  // namespace sip
