#pragma once
// Bounds on what a server's byte stream may make the XML parser hold.
//
// The scanner reads the stream's bytes before the parser does and tracks
// what the parser will build from them: the nesting depth of the stanza in
// progress, its bytes and its elements and attributes. gloox keeps a whole
// stanza as a tree until it ends and walks that tree recursively (to
// serialise it for its log, to free it), so without these bounds a deep or
// endless stanza exhausts the stack or the memory.
//
// The parser gets a stanza only once it has ended within the bounds: until
// then the scanner holds its bytes (at most the byte bound). A stanza past a
// bound is dropped whole and the stream goes on with the next one, so that
// one stanza from anybody (which the server may keep and send again at every
// login) costs that stanza, not the connection. Bytes between stanzas (the
// XML declaration, the stream's root and end, blanks) go on at once.
//
// The scanner reads a strict subset of what the parser accepts: whatever it
// cannot follow exactly (comments, processing instructions other than the
// XML declaration before a stanza, blanks after "<", ...) is refused, never
// guessed at; servers send none of it. Its counts never fall below the
// parser's. One scanner follows one parser, from its first byte on. A
// refusal (`unreadable`; a bound passed where the stanza cannot be dropped:
// the stream's own root, or a stanza the parser already got part of; or a
// dropped stanza past its own bound) ends the stream: the scanner stays at
// that verdict and hands on nothing more.
#include <cstddef>
#include <string>
#include <string_view>

#include "CharacterRepair.h"

namespace duzi {

struct StanzaLimits {
    // Elements nested in one stanza, the stanza itself counted.
    std::size_t maxDepth = 64;
    // Bytes of one stanza, from its "<" to its end.
    std::size_t maxBytes = 4u << 20;
    // Elements and attributes of one stanza.
    std::size_t maxNodes = 65536;
    // Bytes of a stanza being dropped, past which the stream is refused: a
    // server's stanza ends, and one that does not would hold the connection
    // while nothing reaches the parser.
    std::size_t maxDroppedBytes = 64u << 20;
};

class StanzaBounds {
public:
    enum class Verdict { fits, tooDeep, tooLarge, tooManyNodes, unreadable };

    explicit StanzaBounds(StanzaLimits limits = {}) : limits_(limits) {}

    // Scans the next bytes of the stream as repaired for the parser (see
    // CharacterRepair) and appends what the parser is to get to
    // parserBytes. Returns `fits` while the stream goes on.
    Verdict scan(std::string_view bytes, std::string& parserBytes);
    // Characters the repair replaced so far.
    std::size_t replaced() const { return repair_.replaced(); }
    // The stream's verdict: `fits`, or why it was refused.
    Verdict verdict() const { return verdict_; }
    // Stanzas dropped for a bound so far, and the bound the last one passed
    // (`fits` while none was dropped).
    std::size_t dropped() const { return dropped_; }
    Verdict lastDropped() const { return lastDropped_; }
    // Depth of the stanza in progress (0 between stanzas).
    std::size_t depth() const { return depth_; }
    const StanzaLimits& limits() const { return limits_; }

    // What a refusal means, for a log line; it never quotes the stream.
    std::string describe(Verdict verdict) const;

private:
    enum class State {
        text,
        open,          // after "<"
        openName,      // element name
        inTag,         // between attributes
        attrName,
        attrEquals,    // name read, "=" expected
        attrValueStart,
        attrValue,
        afterValue,
        selfClose,     // "/" read, ">" expected
        closeName,
        declarationEnd,  // "?" of "?>" read
        cdataStart,    // matching "![CDATA["
        cdata,
    };

    void feed(char c, std::string& parserBytes);
    bool step(char c);
    bool pastBound(Verdict verdict);
    std::string_view localName() const;
    bool openEnds(bool selfClosing);
    bool closeEnds();
    void noteDeclaration();
    bool stanzaByte();
    void betweenStanzas();
    bool refuse(Verdict verdict);

    CharacterRepair::Context context() const;

    StanzaLimits limits_;
    CharacterRepair repair_;
    Verdict verdict_ = Verdict::fits;
    State state_ = State::text;
    std::size_t depth_ = 0;
    std::size_t bytes_ = 0;
    std::size_t nodes_ = 0;
    // The bytes of the stanza in progress, held back from the parser; and
    // whether the stanza in progress is being dropped.
    std::string held_;
    bool dropping_ = false;
    // Set by a step that ended a stanza, or that met the stream's end inside
    // one (which the parser takes at any depth); and whether the parser got
    // part of the stanza in progress that way.
    bool ended_ = false;
    bool streamEnd_ = false;
    bool partlyHandedOn_ = false;
    std::size_t dropped_ = 0;
    Verdict lastDropped_ = Verdict::fits;
    // The element or declaration being read: its name (cut at a bound; a
    // cut name matches nothing), whether it is the XML declaration, and the
    // namespace declarations that would make it the stream's root.
    std::string name_;
    bool declaration_ = false;
    std::string rootDeclaration_;   // "xmlns" or "xmlns:<prefix>" of a stream root
    std::string attrName_;
    std::string attrValue_;
    char quote_ = '\0';
    // Declarations of the root's namespace seen, and whether the one seen
    // names the stream namespace exactly (entities and repeats are not
    // followed: such an element counts as a stanza).
    int rootDeclarations_ = 0;
    bool streamNamespace_ = false;
    bool rootAmbiguous_ = false;
    std::size_t matched_ = 0;   // of "![CDATA[" or of "]]"
};

} // namespace duzi
