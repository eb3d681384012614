#pragma once
// Headers of the plain shape, made into the SIP stack's objects without its
// generated parser. The stack parses each header of what it receives (and
// every address the engine makes from text) by creating a lexer, a token
// stream and a parser for it, which costs more than the reading itself; in
// presence traffic, where every dialog brings addresses and branches of its
// own, those parses were most of the SIP worker's time. A header of the
// plain shape is cut here and built with the stack's own setters into the
// object its parse would make; any other text is left to the stack's parse.
//
// Addresses (From, To, Contact, Route, Record-Route, and an address alone):
// an optional display name in double quotes (no backslash, no control
// character, not empty) and spaces, then "<sip:user@host:port;name=value;
// flag>" (or sips:) followed by ";name=value" or ";flag" parameters; or,
// outside a route, a bare "sip:user@host:port;name=value", whose
// parameters the stack reads as the header's own in a header and as the
// address's in an address alone. The user, the port and the parameters may
// be left out; the user, the names and the values are letters, digits and
// - _ . ! ~ * +; the host is four numbers or names of letters, digits and
// single hyphens whose last has two characters or more; a port is one to
// five digits without a leading zero; no name comes twice in one list.
//
// Via: "SIP/2.0/TRANSPORT host:port;name=value", host, port and parameters
// as above, a "received" parameter only as ";received=" and four numbers.
// A Contact, the routes and a Via may hold up to eight values, each after a
// comma and any spaces.
//
// Call-ID "id@host" (letters, digits and - _ . ! ~ * + %), CSeq "number
// METHOD", Content-Length, Max-Forwards and Expires: numbers of one to nine
// digits, methods of letters. Event "package;name=value" and
// Subscription-State "state;name=value" (a word as a parameter name and
// parameters as above), Content-Type and Accept "type/subtype;name=value"
// (one media type, no space).
//
// The program defines the stack's header parse by name and value
// (belle_sip_header_create) in front of the stack's own: the engine makes
// the headers it adds through it, and the stack's parse of a whole message
// each header it reads. It answers the plain shape here and hands any other
// header to the stack's.

#include <string_view>

typedef struct _belle_sip_header belle_sip_header_t;
typedef struct _belle_sip_header_address belle_sip_header_address_t;
typedef struct _belle_sip_uri belle_sip_uri_t;

namespace sip {

// The header the stack's header parse makes of "`name`: `value`" for a
// header named above (in full, as written there) whose value has the plain
// shape (for a list, the first header with the others chained after it);
// nullptr for any other name or value. Unowned, as the stack's parse hands
// it over.
belle_sip_header_t* parsePlainHeader(std::string_view name, std::string_view value);

// The address the stack's address parse makes of `text` when it has the
// plain shape; nullptr otherwise. Unowned.
belle_sip_header_address_t* parsePlainAddress(std::string_view text);

// The URI the stack's URI parse makes of `text` ("sip:user@host:port;
// name=value", the URI of an address of the plain shape); nullptr
// otherwise. Unowned.
belle_sip_uri_t* parsePlainUri(std::string_view text);

// The stack's own header parse of "`name`: `value`": what the plain header
// is compared against.
belle_sip_header_t* stacksOwnHeaderParse(const char* name, const char* value);

// Whether the program's header parse takes the plain shape first (the
// default). Comparisons with the stack's parse of whole messages turn it
// off, so that the stack's side is the stack's alone.
void setPlainHeaderParseFirst(bool first);

// The stack's own parse of an address from text (the one the engine calls,
// which the program's definition otherwise answers first): what the plain
// address is compared against.
belle_sip_header_address_t* stacksOwnAddressParse(const char* text);

}  // namespace sip
