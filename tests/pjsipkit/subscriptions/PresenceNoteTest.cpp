// Presence notes read from the documents watched numbers send.

#include "subscriptions/PresenceNote.h"

#include <gtest/gtest.h>

namespace {

using sip::PresenceNote;

// Declares the dm and rpid prefixes on the root, so the inner text may use them. That text goes in
// unescaped and must itself be well formed for the document to be.
std::string pidf(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
           "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" entity=\"sip:201@localhost\">" +
           inner + "</presence>";
}

struct Case {
    // Printed with each failed expectation, as all the cases run in one loop.
    const char* name;
    std::string document;
    std::string note;
    PresenceNote::Error error;
};

TEST(PresenceNoteTest, ReadsThePersonNoteElseTheFirstTupleNoteAndRefusesWhatItCannotReadSafely) {
    const std::string tuple = "<tuple id=\"t1\"><status><basic>open</basic></status><note>Ringing</note></tuple>";
    const std::string second = "<tuple id=\"t2\"><status><basic>open</basic></status><note>Ready</note></tuple>";
    // The spaces around the text are deliberate: the expected note is "On the phone" without them.
    const std::string person = "<dm:person id=\"p1\"><rpid:activities><rpid:on-the-phone/></rpid:activities>"
                               "<dm:note> On the phone </dm:note></dm:person>";
    // Harmless in size, as b would expand to only 5 x 10 = 50 characters. It is refused for
    // declaring a document type at all, not for how far it expands.
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE presence [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"><tuple id=\"t\"><note>&b;</note></tuple></presence>";
    // Has no entities, only a reference to an outside document type, and is refused by the same
    // rule.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE presence SYSTEM \"file:///etc/passwd\">"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"><tuple id=\"t\"><note>x</note></tuple></presence>";
    // A document without a note is valid and gives an empty text with no error, so only the error
    // value tells it from a refused one. In the first case the person stands after the tuple and
    // still wins, so position doesn't decide. The huge case carries a note of 70 x 1024 = 71680
    // bytes.
    const std::vector<Case> cases = {
        {"person note wins", pidf(tuple + person), "On the phone", PresenceNote::Error::none},
        {"first tuple note", pidf(tuple + second), "Ringing", PresenceNote::Error::none},
        {"person without note", pidf("<dm:person id=\"p\"/>" + second), "Ready", PresenceNote::Error::none},
        {"no note", pidf("<tuple id=\"t\"><status><basic>closed</basic></status></tuple>"), "",
         PresenceNote::Error::none},
        {"no tuple", pidf(""), "", PresenceNote::Error::none},
        {"malformed", "<presence><tuple><note>Ready</tuple>", "", PresenceNote::Error::malformed},
        {"not xml", "Ready", "", PresenceNote::Error::malformed},
        {"other root", "<doc><tuple><note>Ready</note></tuple></doc>", "", PresenceNote::Error::notPresence},
        {"huge", pidf("<tuple id=\"t\"><note>" + std::string(70 * 1024, 'x') + "</note></tuple>"), "",
         PresenceNote::Error::tooLarge},
        {"entity declaration", entities, "", PresenceNote::Error::declaresDocumentType},
        {"external document type", external, "", PresenceNote::Error::declaresDocumentType},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so an error from the case before can't be mistaken for this one's.
        PresenceNote::Error error = PresenceNote::Error::none;
        EXPECT_EQ(PresenceNote::read(c.document, &error), c.note) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(PresenceNoteTest, ALongNoteIsCutAtACharacterBoundary) {
    std::string longNote;
    // 200 characters make 400 bytes, and each character starts at an even offset.
    for (int i = 0; i < 200; ++i) longNote += "\xC3\xA4";  // two bytes each
    const std::string note = PresenceNote::read(pidf("<tuple id=\"t\"><note>" + longNote + "</note></tuple>"));
    ASSERT_LE(note.size(), PresenceNote::kMaximumNoteSize);
    // An odd size would mean that the cut fell between the two bytes of a character.
    EXPECT_EQ(note.size() % 2, 0u);
    // The kept part must be the unchanged beginning of the note, with nothing appended to mark the
    // cut.
    EXPECT_EQ(note, longNote.substr(0, note.size()));
}

}  // namespace
