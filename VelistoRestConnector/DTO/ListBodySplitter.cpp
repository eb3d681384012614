/*
 * Cuts a JSON array that arrives in chunks into the raw text of its entries and hands each one to
 * a callback as soon as it ends. It only tracks strings and nesting depth and leaves parsing to
 * the receiver. An entry within one chunk is passed as a view into that chunk; one that spans
 * chunks is collected in carried_ first. A body that does not start with '[' is gathered whole in
 * other_. Chunks must be fed in order, and shape() gives the verdict after the last one.
 */
#include "VelistoRestConnector/dto/ListBodySplitter.h"

namespace velisto {

namespace {

// Marks an entry that began in an earlier chunk. The largest size_t value can never be a real
// position in a chunk.
constexpr std::size_t kFromEarlierBytes = std::string::npos;

// An entry once this large leaves its buffer's room behind it, not for the
// rest of the list.
constexpr std::size_t kKeptCarryRoom = std::size_t{1} << 16;

// These are the four blanks JSON allows; std::isspace would also accept others, such as form feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void ListBodySplitter::startEntry() {
    phase_ = Phase::inEntry;
    depth_ = 0;
    inText_ = false;
    escaped_ = false;
    tooDeep_ = false;
}

// end is the position of the closing ',' or ']', which is not part of the entry, though blanks
// before it are. The view is good only during the callback, since carried_ is cleared afterwards
// and the chunk belongs to the caller.
void ListBodySplitter::endEntry(std::string_view bytes, std::size_t end, const EntrySink& onEntry) {
    if (tooDeep_) {
        // A too deeply nested entry is still reported, with no text, so the receiver can count it
        // or keep its place in the list.
        onEntry({}, true);
    } else if (entryStart_ == kFromEarlierBytes) {
        carried_.append(bytes.substr(0, end));
        onEntry(carried_, false);
    } else {
        onEntry(bytes.substr(entryStart_, end - entryStart_), false);
    }
    carried_.clear();
    // clear() keeps the capacity, which saves allocations for ordinary entries; only above 65536
    // bytes is the string asked to give it back.
    if (carried_.capacity() > kKeptCarryRoom) carried_.shrink_to_fit();
}

void ListBodySplitter::feed(std::string_view bytes, const EntrySink& onEntry) {
    if (stopped_) return;
    if (phase_ == Phase::other) {
        other_.append(bytes);
        return;
    }
    // A start position from the previous call refers to that chunk, not to this one.
    if (phase_ == Phase::inEntry) entryStart_ = kFromEarlierBytes;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        // The JSON reader takes a NUL outside a text for the end of its
        // input, and a whole body is read so: the bytes after it count for
        // nothing here either.
        if (c == '\0' && !inText_) {
            // The phase stays as it was, so "[1]" followed by a NUL and more bytes still counts as
            // a list, while a NUL inside an entry leaves it incomplete.
            stopped_ = true;
            return;
        }
        switch (phase_) {
        case Phase::beforeList:
            if (isBlank(c)) continue;
            if (c == '[') {
                phase_ = Phase::firstEntry;
                continue;
            }
            phase_ = Phase::other;
            other_.append(bytes.substr(at));
            return;
        case Phase::firstEntry:
        case Phase::nextEntry:
            if (isBlank(c)) continue;
            // ']' is accepted only before the first entry: "[]" is an empty list, but "[1,]" is
            // malformed.
            if (c == ']' && phase_ == Phase::firstEntry) {
                phase_ = Phase::closed;
                continue;
            }
            if (c == ']' || c == ',') {
                phase_ = Phase::malformed;
                return;
            }
            startEntry();
            entryStart_ = at;
            break;  // the entry's first byte is read below
        case Phase::closed:
            if (isBlank(c)) continue;
            phase_ = Phase::malformed;
            return;
        case Phase::inEntry:
            break;
        case Phase::other:
        case Phase::malformed:
            return;
        }

        if (inText_) {
            // The byte after a backslash is skipped, so \" does not end the text. The flags are
            // members, so a chunk may end between the two bytes.
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                inText_ = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inText_ = true;
            break;
        case '[':
        case '{':
            // The text collected so far is dropped, but counting goes on so that the end of this
            // entry, and the entries after it, are still found.
            if (++depth_ > kMaxEntryDepth && !tooDeep_) {
                tooDeep_ = true;
                carried_.clear();
            }
            break;
        case ']':
        case '}':
            // Brackets are counted, not matched by kind; a closing one at depth zero belongs to
            // the list itself.
            if (depth_ > 0) {
                --depth_;
                break;
            }
            if (c == '}') {
                phase_ = Phase::malformed;
                return;
            }
            endEntry(bytes, at, onEntry);
            phase_ = Phase::closed;
            break;
        case ',':
            if (depth_ > 0) break;
            endEntry(bytes, at, onEntry);
            phase_ = Phase::nextEntry;
            break;
        default:
            break;
        }
    }
    // The chunk's memory may be gone by the next call, so the unfinished part is copied. Feeding
    // "[1,2" and then "3]" reports "1", keeps "2", and then reports "23".
    if (phase_ == Phase::inEntry && !tooDeep_) {
        carried_.append(entryStart_ == kFromEarlierBytes ? bytes : bytes.substr(entryStart_));
    }
}

// Before the last chunk the answer is provisional: incomplete may become list, and list may become
// malformed if more text follows. An empty body is incomplete.
ListBodySplitter::Shape ListBodySplitter::shape() const noexcept {
    switch (phase_) {
    case Phase::closed:
        return Shape::list;
    case Phase::other:
        return Shape::other;
    case Phase::malformed:
        return Shape::malformed;
    default:
        return Shape::incomplete;
    }
}

}  // namespace velisto
