#pragma once
// Cuts a JSON body that should be one list into its top-level entries as the
// body's bytes arrive, so each entry can be read while the rest is still on
// its way and the whole text is never held at once.
//
//   velisto::ListBodySplitter splitter;
//   for (auto piece : pieces) splitter.feed(piece, [](std::string_view entry, bool tooDeep) { ... });
//   if (splitter.shape() == velisto::ListBodySplitter::Shape::list) ...
//
// Only the list's own structure is checked here (the brackets, the commas
// between entries, the texts' quotes); each entry's text is handed on whole
// for a JSON reader to parse, so a body is a well-formed list exactly when
// the splitter ends as `list` and every entry parses. As for the JSON reader,
// a NUL byte outside a text ends the body. An entry nested deeper
// than `kMaxEntryDepth` is handed on as too deep, without its text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velisto {

class ListBodySplitter {
public:
    static constexpr std::size_t kMaxEntryDepth = 128;

    enum class Shape {
        incomplete,  // not (yet) a whole list: empty, cut off, or still arriving
        list,        // a closed list with only blanks after it
        other,       // its first byte is no '[': kept whole, see takeOther()
        malformed,   // a list whose own structure is broken
    };

    // `text` is valid during the call only.
    using EntrySink = std::function<void(std::string_view text, bool tooDeep)>;

    void feed(std::string_view bytes, const EntrySink& onEntry);

    // What the bytes so far make; after the last of them, the body's shape.
    Shape shape() const noexcept;

    // A body that is no list, whole (the caller reads it the ordinary way).
    std::string takeOther() { return std::move(other_); }

private:
    enum class Phase { beforeList, firstEntry, nextEntry, inEntry, closed, other, malformed };

    void startEntry();
    void endEntry(std::string_view bytes, std::size_t end, const EntrySink& onEntry);

    Phase phase_ = Phase::beforeList;
    std::size_t depth_ = 0;
    bool inText_ = false;
    bool escaped_ = false;
    bool tooDeep_ = false;
    bool stopped_ = false;
    // Where the current entry starts in the bytes being fed; npos when it
    // started in earlier bytes, which are then in `carried_`.
    std::size_t entryStart_ = 0;
    std::string carried_;
    std::string other_;
};

}  // namespace velisto
