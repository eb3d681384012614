#pragma once
// What gloox's parser must never see in a stanza's text: a character
// reference it cannot decode (U+0000, a surrogate, a character above the
// Basic Multilingual Plane, an unknown or unfinished entity) makes it drop
// the whole connection, and with it the messages that follow on it; a raw
// control byte makes it empty the text silently; bytes that are no UTF-8
// reach the application, which can then read none of the stanza.
//
// The repair reads the stream byte by byte, in the context the stanza
// bounds follow, and hands on each character the parser can take as it is,
// a character above U+FFFF written as a reference as raw UTF-8, and
// U+FFFD for each character XML does not allow. It holds the bytes of an
// unfinished reference or UTF-8 sequence until their end arrives.
#include <cstddef>
#include <cstdint>
#include <string>

namespace duzi {

class CharacterRepair {
public:
    enum class Context {
        markup,     // names and blanks of a tag: handed on as they are
        text,       // character data and attribute values: references are read
        cdata,      // a CDATA section: "&" is a plain character
    };

    // Takes the next byte of the stream; appends what the parser is to get.
    void take(char c, Context context, std::string& out);

    // Characters replaced by U+FFFD so far.
    std::size_t replaced() const { return replaced_; }

private:
    void takeAscii(char c, Context context, std::string& out);
    void takeNonAscii(unsigned char c, std::string& out);
    void endReference(std::string& out);
    void abandonReference(std::string& out);
    void endSequence(std::string& out);
    void replacement(std::string& out);

    std::string reference_;   // "&..." read so far, empty when none
    std::string sequence_;    // a UTF-8 sequence read so far
    std::size_t missing_ = 0; // continuation bytes it still needs
    std::size_t replaced_ = 0;
};

// Whether a code point is a character XML allows.
bool xmlCharacter(std::uint32_t point);

} // namespace duzi
