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
// The scanner reads a strict subset of what the parser accepts: whatever it
// cannot follow exactly (comments, processing instructions other than the
// XML declaration before a stanza, blanks after "<", ...) is refused, never
// guessed at; servers send none of it. Its counts never fall below the
// parser's. One scanner follows one parser, from its first byte on; after a
// verdict other than `fits` the bytes must not reach the parser and the
// scanner stays at that verdict.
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
};

class StanzaBounds {
public:
    enum class Verdict { fits, tooDeep, tooLarge, tooManyNodes, unreadable };

    explicit StanzaBounds(StanzaLimits limits = {}) : limits_(limits) {}

    // Scans the next bytes of the stream.
    Verdict scan(std::string_view bytes);
    // Scans the next bytes of the stream as repaired for the parser (see
    // CharacterRepair) and appends what the parser is to get to
    // parserBytes. A scanner is driven by one of the two forms only.
    Verdict scan(std::string_view bytes, std::string& parserBytes);
    // Characters the repair replaced so far.
    std::size_t replaced() const { return repair_.replaced(); }
    Verdict verdict() const { return verdict_; }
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

    bool step(char c);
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
