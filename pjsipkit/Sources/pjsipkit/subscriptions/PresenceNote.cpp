/*
 * Turns an untrusted presence document into a short plain string, or into an error code saying why
 * it was refused. The checks run from cheap to costly: size, a text search for DTD markers, the
 * parse, a second DTD check on the tree, then the root element. Only after these is a note looked
 * up, trimmed and cut to the limit. The result is copied out of the tree, which is freed when
 * reading ends.
 */
#include "PresenceNote.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace sip {

namespace {

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Silences libxml2's default error printer for the documents read here.
void ignoreXmlError(void*, const char*, ...) {}

// Compares the local name only. libxml2 keeps a resolved namespace prefix apart from the name, so
// `<dm:person>` and `<person>` both match "person".
bool isElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only, not deeper. A null parent gives null, which lets calls be nested
// without checks in between.
const xmlNode* firstChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (isElement(child, name)) return child;
    }
    return nullptr;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string value) {
    std::size_t begin = 0;
    while (begin < value.size() && isBlank(static_cast<unsigned char>(value[begin]))) ++begin;
    std::size_t end = value.size();
    while (end > begin && isBlank(static_cast<unsigned char>(value[end - 1]))) --end;
    return value.substr(begin, end - begin);
}

// Cuts at a UTF-8 character boundary.
std::string bounded(std::string value) {
    if (value.size() <= PresenceNote::kMaximumNoteSize) return value;
    // The string is longer than `cut` here, so value[cut] exists. Continuation bytes have the top
    // bits 10: if a two-byte character occupies bytes 255 and 256, the cut moves from 256 to 255
    // and drops the character whole.
    std::size_t cut = PresenceNote::kMaximumNoteSize;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
    return value;
}

// Joins the text directly under the element; text inside nested elements is skipped. Collection
// stops once it exceeds 1024 bytes, four times the note limit, which leaves room for leading
// blanks that are trimmed before the cut.
std::string noteText(const xmlNode* note) {
    if (!note) return {};
    std::string out;
    for (const xmlNode* child = note->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
            out += reinterpret_cast<const char*>(child->content);
            if (out.size() > PresenceNote::kMaximumNoteSize * 4) break;
        }
    }
    return bounded(trimmed(std::move(out)));
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

const char* PresenceNote::text(Error error) {
    switch (error) {
        case Error::none: return "none";
        case Error::tooLarge: return "document too large";
        case Error::declaresDocumentType: return "document declares a document type";
        case Error::malformed: return "document not well-formed";
        case Error::notPresence: return "document is no presence document";
    }
    return "unknown";
}

std::string PresenceNote::read(std::string_view document, Error* error) {
    Error ignored = Error::none;
    // Lets the code below write the outcome without testing for a null `error`. An empty result
    // with Error::none means that the document was read but holds no note.
    Error& outcome = error ? *error : ignored;
    outcome = Error::none;
    if (document.size() > kMaximumDocumentSize) {
        outcome = Error::tooLarge;
        return {};
    }
    // A presence document never carries a DTD; one that does may declare
    // entities meant to expand or to reach files, so it is refused unread.
    if (contains(document, "<!DOCTYPE") || contains(document, "<!ENTITY")) {
        outcome = Error::declaresDocumentType;
        return {};
    }
    // libxml2 can keep this handler per thread, so it is set on every read for whichever thread is
    // calling.
    xmlSetGenericErrorFunc(nullptr, &ignoreXmlError);
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // The size check above guarantees that the length fits an int.
    std::unique_ptr<xmlDoc, DocumentFree> doc(xmlReadMemory(document.data(), static_cast<int>(document.size()),
                                                            "presence.xml", nullptr, options));
    if (!doc) {
        outcome = Error::malformed;
        return {};
    }
    // Looks at the parsed tree as well, because the byte search misses a declaration in an
    // encoding such as UTF-16.
    if (doc->intSubset || doc->extSubset) {
        outcome = Error::declaresDocumentType;
        return {};
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!isElement(root, "presence")) {
        outcome = Error::notPresence;
        return {};
    }
    if (const xmlNode* person = firstChild(root, "person")) {
        std::string note = noteText(firstChild(person, "note"));
        // A blank person note does not count: with `<note> </note>` there and "Ready" in the
        // tuple, the result is "Ready".
        if (!note.empty()) return note;
    }
    return noteText(firstChild(firstChild(root, "tuple"), "note"));
}

}  // namespace sip
