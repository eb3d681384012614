/*
 * Turns feed text into a list of update entries with libxml2. The text is parsed into a tree under
 * restricted options and replaced callbacks, the tree is searched by XPath, and each hit is read
 * through small helpers that match names without their prefix. A refused feed ends in an error
 * result, while one unusable item is only reported and passed over. Every libxml2 object is held
 * by a unique_ptr with its own deleter, so early returns release what was made so far.
 */
#include "AppCastXML.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace app::detail {
namespace {

// Reached from the parser callback through the context's _private pointer, which parseAppCast must
// set before parsing starts.
struct AppCastParse {
    bool sawDoctype = false;
};

// Any document type declaration ends the parse at once: the feed has no
// use for one, and refusing it keeps entity declarations (and with them
// external fetches and expansion bombs) out altogether.
void appCastRefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    static_cast<AppCastParse*>(parser->_private)->sawDoctype = true;
    xmlStopParser(parser);
}

// Parser messages quote the document: they are not printed or kept.
void appCastSilentError(void*, xmlErrorPtr) {}

struct AppCastParserFree {
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};
struct AppCastDocFree {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct AppCastXPathContextFree {
    void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
struct AppCastXPathObjectFree {
    void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

// Looks at direct children only and returns the first match, or null; text and comment nodes are
// passed over.
xmlNodePtr appCastFirstChild(xmlNodePtr parent, const char* localName) {
    for (xmlNodePtr child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), localName) == 0)
            return child;
    return nullptr;
}

// Takes ownership of a libxml2 string and frees it after copying. Null becomes an empty string, so
// an attribute written as "" still counts as present.
std::string appCastText(xmlChar* owned) {
    std::string text = owned ? reinterpret_cast<const char*>(owned) : "";
    xmlFree(owned);
    return text;
}

// The attribute by its local name, whatever its namespace prefix.
std::optional<std::string> appCastAttribute(xmlNodePtr element, const char* localName) {
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
        if (std::strcmp(reinterpret_cast<const char*>(attribute->name), localName) == 0)
            return appCastText(xmlNodeListGetString(element->doc, attribute->children, 1));
    return std::nullopt;
}

// Reads the whole text as a decimal number or gives none: "+12" yields 12 because from_chars
// itself takes no plus sign, while "12a", " 12", "+", an empty text and a value beyond 64 bits
// yield none.
std::optional<std::int64_t> appCastInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    std::int64_t value = 0;
    auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end || begin == end) return std::nullopt;
    return value;
}

}  // namespace

platform::Result<std::vector<XMLUpdateInfo>> parseAppCast(std::string_view text, std::size_t maxBytes,
                                                          const std::function<void()>& skipped) {
    // The INT_MAX test guards the cast to int below, whatever limit the caller passes.
    if (text.size() > maxBytes || text.size() > static_cast<std::size_t>(INT_MAX))
        return platform::Error{EFBIG, "the feed is larger than " + std::to_string(maxBytes) + " bytes"};

    std::unique_ptr<xmlParserCtxt, AppCastParserFree> parser(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
    if (!parser) return platform::Error{ENOMEM, "the XML parser could not be made"};
    // No network, no DTD loading, no entity substitution, no huge-document
    // mode (libxml2's own depth and size limits stay on).
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    AppCastParse state;
    parser->_private = &state;
    // The callbacks must be in place before xmlParseDocument, which does the whole parse in one
    // call.
    parser->sax->internalSubset = appCastRefuseDoctype;
    parser->sax->serror = appCastSilentError;
    xmlParseDocument(parser.get());
    // Freeing a parser context does not free its tree, so the document gets an owner of its own,
    // even when the parse failed.
    std::unique_ptr<xmlDoc, AppCastDocFree> document(parser->myDoc);
    parser->myDoc = nullptr;

    // Tested before well-formedness, so a stopped parse is reported by its cause and a partial
    // tree is never searched.
    if (state.sawDoctype) return platform::Error{EINVAL, "the feed carries a document type declaration"};
    if (!parser->wellFormed || !document) {
        const xmlError* last = xmlCtxtGetLastError(parser.get());
        // Only the error number and line go into the text, not libxml2's message, which may quote
        // the feed.
        return platform::Error{EINVAL, "the feed is not well-formed XML (error " + std::to_string(last ? last->code : 0) +
                                           " at line " + std::to_string(last ? last->line : 0) + ")"};
    }

    std::unique_ptr<xmlXPathContext, AppCastXPathContextFree> xpath(xmlXPathNewContext(document.get()));
    if (!xpath) return platform::Error{ENOMEM, "the feed could not be searched"};
    // Matches items at any depth. Declared after the document and the context, the result is
    // destroyed before them, as its nodes point into the tree.
    std::unique_ptr<xmlXPathObject, AppCastXPathObjectFree> items(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//item"), xpath.get()));
    if (!items) return platform::Error{EINVAL, "the feed could not be searched"};

    std::vector<XMLUpdateInfo> entries;
    const xmlNodeSetPtr nodes = items->nodesetval;
    // The node set may be null when nothing matched; the feed then gives an empty list, not an
    // error.
    for (int i = 0; nodes && i < nodes->nodeNr; ++i) {
        xmlNodePtr item = nodes->nodeTab[i];
        const xmlNodePtr description = appCastFirstChild(item, "description");
        const xmlNodePtr enclosure = appCastFirstChild(item, "enclosure");
        std::optional<std::string> shortVersion;
        std::optional<std::int64_t> build;
        if (enclosure) {
            shortVersion = appCastAttribute(enclosure, "shortVersionString");
            if (auto version = appCastAttribute(enclosure, "version")) build = appCastInteger(*version);
        }
        // An item without an enclosure, or with a build such as "1.2", ends here and the loop goes
        // on. A missing description does not count against an item; it becomes an empty string.
        if (!shortVersion || !build) {
            skipped();
            continue;
        }
        entries.push_back(
            {description ? appCastText(xmlNodeGetContent(description)) : std::string(), *shortVersion, *build});
    }
    return entries;
}

}  // namespace app::detail
