#include "StanzaBounds.h"

#include <algorithm>

namespace duzi {

namespace {

constexpr std::string_view kStreamNamespace = "http://etherx.jabber.org/streams";
constexpr std::string_view kCdataOpening = "[CDATA[";
// Names and values are kept only as far as they can matter: a longer one is
// cut one past this and then equals no name the scanner looks for.
constexpr std::size_t kKeptBound = 64;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that end or break a name for the parser, or that it would take
// into a name where no server puts them.
bool nameBreak(char c) {
    switch (c) {
    case '<': case '>': case '/': case '?': case '!': case '&': case '=': case '\'': case '"':
        return true;
    default:
        return blank(c);
    }
}

void keep(std::string& text, char c) {
    if (text.size() <= kKeptBound) text.push_back(c);
}

} // namespace

StanzaBounds::Verdict StanzaBounds::scan(std::string_view bytes, std::string& parserBytes) {
    std::string repaired;
    for (const char c : bytes) {
        if (verdict_ != Verdict::fits) break;
        repaired.clear();
        repair_.take(c, context(), repaired);
        for (const char byte : repaired) {
            feed(byte, parserBytes);
            if (verdict_ != Verdict::fits) break;
        }
    }
    return verdict_;
}

void StanzaBounds::feed(char c, std::string& parserBytes) {
    if (!step(c)) {
        held_.clear();
        return;
    }
    if (dropping_) {
        // The parser is between stanzas: to it the stream ends here.
        if (streamEnd_) parserBytes += "</stream:stream>";
        if (ended_) dropping_ = false;
    } else {
        held_.push_back(c);
        if (ended_ || streamEnd_ || (state_ == State::text && depth_ == 0)) {
            if (!ended_ && depth_ > 0) partlyHandedOn_ = true;
            parserBytes += held_;
            held_.clear();
        }
    }
    ended_ = false;
    streamEnd_ = false;
}

// The repair holds bytes only inside text, which no held byte ends.
CharacterRepair::Context StanzaBounds::context() const {
    switch (state_) {
    case State::text:
    case State::attrValue: return CharacterRepair::Context::text;
    case State::cdata: return CharacterRepair::Context::cdata;
    default: return CharacterRepair::Context::markup;
    }
}

std::string StanzaBounds::describe(Verdict verdict) const {
    switch (verdict) {
    case Verdict::fits: return "a stanza within bounds";
    case Verdict::tooDeep: return "a stanza nested deeper than " + std::to_string(limits_.maxDepth) + " elements";
    case Verdict::tooLarge: return "a stanza larger than " + std::to_string(limits_.maxBytes) + " bytes";
    case Verdict::tooManyNodes:
        return "a stanza of more than " + std::to_string(limits_.maxNodes) + " elements and attributes";
    case Verdict::unreadable: return "XML that a chat server does not send";
    }
    return "an unknown fault";
}

bool StanzaBounds::refuse(Verdict verdict) {
    verdict_ = verdict;
    return false;
}

// The element's name without its prefix.
std::string_view StanzaBounds::localName() const {
    const auto colon = name_.find(':');
    return colon == std::string::npos ? std::string_view(name_) : std::string_view(name_).substr(colon + 1);
}

// A stanza past a bound is dropped, unless the parser already got part of
// it, or it may be the stream's root (the parser would read what follows
// without one) or is no stanza at all (a declaration, a close between
// stanzas). The scan goes on through the dropped stanza to find its end.
bool StanzaBounds::pastBound(Verdict verdict) {
    if (dropping_) return true;
    bool droppable = !partlyHandedOn_;
    if (droppable && depth_ == 0) {
        droppable = !declaration_ && state_ != State::open && state_ != State::closeName && localName() != "stream";
    }
    if (!droppable) return refuse(verdict);
    dropping_ = true;
    held_.clear();
    ++dropped_;
    lastDropped_ = verdict;
    return true;
}

// Every byte from a stanza's "<" to its end counts; text between stanzas is
// dropped by the parser and does not.
bool StanzaBounds::stanzaByte() {
    ++bytes_;
    if (dropping_) return bytes_ <= limits_.maxDroppedBytes || refuse(Verdict::tooLarge);
    if (bytes_ > limits_.maxBytes) return pastBound(Verdict::tooLarge);
    return true;
}

void StanzaBounds::betweenStanzas() {
    state_ = State::text;
    bytes_ = 0;
    nodes_ = 0;
    ended_ = true;
    partlyHandedOn_ = false;
}

bool StanzaBounds::step(char c) {
    if ((state_ != State::text || depth_ > 0) && !stanzaByte()) return false;
    switch (state_) {
    case State::text:
        if (c == '<') {
            if (depth_ == 0 && !stanzaByte()) return false;
            state_ = State::open;
        }
        return true;
    case State::open:
        name_.clear();
        declaration_ = false;
        if (c == '/') {
            state_ = State::closeName;
            return true;
        }
        if (c == '?') {
            // Only the XML declaration, and only between stanzas: the parser
            // makes any other instruction an element that never closes.
            if (depth_ > 0) return refuse(Verdict::unreadable);
            declaration_ = true;
            state_ = State::openName;
            return true;
        }
        if (c == '!') {
            // CDATA between stanzas would pile up in the parser unowned.
            if (depth_ == 0) return refuse(Verdict::unreadable);
            matched_ = 0;
            state_ = State::cdataStart;
            return true;
        }
        if (nameBreak(c)) return refuse(Verdict::unreadable);
        keep(name_, c);
        state_ = State::openName;
        return true;
    case State::openName:
        if (blank(c)) {
            if (declaration_ && name_ != "xml") return refuse(Verdict::unreadable);
            const auto colon = name_.find(':');
            rootDeclaration_ = colon == std::string::npos ? "xmlns" : "xmlns:" + name_.substr(0, colon);
            rootDeclarations_ = 0;
            streamNamespace_ = false;
            rootAmbiguous_ = false;
            state_ = State::inTag;
            return true;
        }
        if (c == '>' || c == '/') {
            if (declaration_) return refuse(Verdict::unreadable);
            rootDeclarations_ = 0;
            streamNamespace_ = false;
            rootAmbiguous_ = false;
            if (c == '/') {
                state_ = State::selfClose;
                return true;
            }
            return openEnds(false);
        }
        if (nameBreak(c)) return refuse(Verdict::unreadable);
        keep(name_, c);
        return true;
    case State::inTag:
    case State::afterValue:
        if (blank(c)) {
            state_ = State::inTag;
            return true;
        }
        if (c == '/' && !declaration_) {
            state_ = State::selfClose;
            return true;
        }
        if (c == '>' && !declaration_) return openEnds(false);
        if (c == '?' && declaration_) {
            state_ = State::declarationEnd;
            return true;
        }
        // The parser wants a blank between two attributes.
        if (state_ == State::afterValue || nameBreak(c)) return refuse(Verdict::unreadable);
        attrName_.clear();
        keep(attrName_, c);
        state_ = State::attrName;
        return true;
    case State::attrName:
        if (c == '=') {
            state_ = State::attrValueStart;
            return true;
        }
        if (blank(c)) {
            state_ = State::attrEquals;
            return true;
        }
        if (nameBreak(c)) return refuse(Verdict::unreadable);
        keep(attrName_, c);
        return true;
    case State::attrEquals:
        if (blank(c)) return true;
        if (c != '=') return refuse(Verdict::unreadable);
        state_ = State::attrValueStart;
        return true;
    case State::attrValueStart:
        if (blank(c)) return true;
        if (c != '\'' && c != '"') return refuse(Verdict::unreadable);
        quote_ = c;
        attrValue_.clear();
        state_ = State::attrValue;
        return true;
    case State::attrValue:
        if (c == '<') return refuse(Verdict::unreadable);
        // As the parser reads it: a value opened with ' also ends at ".
        if (c == '"' || (c == '\'' && quote_ == '\'')) {
            if (!declaration_ && !dropping_ && ++nodes_ > limits_.maxNodes && !pastBound(Verdict::tooManyNodes)) {
                return false;
            }
            noteDeclaration();
            state_ = State::afterValue;
            return true;
        }
        keep(attrValue_, c);
        return true;
    case State::selfClose:
        if (c != '>') return refuse(Verdict::unreadable);
        return openEnds(true);
    case State::declarationEnd:
        if (c != '>') return refuse(Verdict::unreadable);
        betweenStanzas();
        return true;
    case State::closeName:
        if (c == '>') return closeEnds();
        if (nameBreak(c)) return refuse(Verdict::unreadable);
        keep(name_, c);
        return true;
    case State::cdataStart:
        if (c != kCdataOpening[matched_]) return refuse(Verdict::unreadable);
        if (++matched_ == kCdataOpening.size()) {
            matched_ = 0;
            state_ = State::cdata;
        }
        return true;
    case State::cdata:
        // Ends at the first "]]>", as in the parser.
        if (c == '>' && matched_ >= 2) {
            state_ = State::text;
            return true;
        }
        matched_ = c == ']' ? matched_ + 1 : 0;
        return true;
    }
    return true;
}

// Whether the attribute just read declares the namespace that would make
// the element the stream's root. Names the parser reads in ways not followed
// here (a long name, two prefixes, a prefixed "xmlns" that the parser takes
// as the default namespace) leave the element a stanza.
void StanzaBounds::noteDeclaration() {
    const auto colons = std::count(attrName_.begin(), attrName_.end(), ':');
    const auto colon = attrName_.rfind(':');
    if (attrName_.size() > kKeptBound || colons > 1 ||
        (colons == 1 && attrName_.compare(colon + 1, std::string::npos, "xmlns") == 0)) {
        rootAmbiguous_ = true;
        return;
    }
    if (attrName_ == rootDeclaration_) {
        ++rootDeclarations_;
        streamNamespace_ = attrValue_ == kStreamNamespace;
    }
}

// The stream's root opens the stream and is no stanza: the parser hands it
// over at once and starts afresh.
bool StanzaBounds::openEnds(bool selfClosing) {
    if (depth_ == 0 && localName() == "stream" && rootDeclarations_ == 1 && streamNamespace_ && !rootAmbiguous_) {
        if (selfClosing) return refuse(Verdict::unreadable);
        betweenStanzas();
        return true;
    }
    if (!dropping_ && ++nodes_ > limits_.maxNodes && !pastBound(Verdict::tooManyNodes)) return false;
    // The parser gives a stanza in the "stream" prefix the declaration of
    // that prefix, one attribute more than it carried.
    if (!dropping_ && depth_ == 0 && name_.rfind("stream:", 0) == 0 && ++nodes_ > limits_.maxNodes &&
        !pastBound(Verdict::tooManyNodes)) {
        return false;
    }
    if (++depth_ > limits_.maxDepth && !dropping_ && !pastBound(Verdict::tooDeep)) return false;
    state_ = State::text;
    // The parser takes a self-closed "stream:stream" for the stream's end
    // and leaves the element open.
    if (selfClosing && name_ != "stream:stream" && --depth_ == 0) betweenStanzas();
    return true;
}

bool StanzaBounds::closeEnds() {
    // The parser lets the stream's end through at any depth without closing
    // anything.
    if (name_ == "stream:stream") {
        state_ = State::text;
        streamEnd_ = true;
        if (depth_ == 0) betweenStanzas();
        return true;
    }
    if (depth_ == 0) return refuse(Verdict::unreadable);
    if (--depth_ == 0) {
        betweenStanzas();
        return true;
    }
    state_ = State::text;
    return true;
}

} // namespace duzi
