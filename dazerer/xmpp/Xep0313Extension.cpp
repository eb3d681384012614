/*
 * Reads archived messages and the end marker of an archive query from incoming stanzas, and adds
 * the query itself to an outgoing IQ. Three extensions share the namespace XMLNS_STORE_XEP313_1:
 * the result in a message, Fin in an IQ and Query in an IQ. The value that Fin reads from "last"
 * is what prepareMessageQuery takes as `after` to go on with the next page.
 */
#include "dazerer/Xep0313Extension.h"

#include <gloox/dataform.h>
#include <gloox/delayeddelivery.h>
#include <gloox/tag.h>

#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

Xep0313Extension::Xep0313Extension(const gloox::Tag* tag) : gloox::StanzaExtension(ExtXep0313)
{
    // A null tag, or one of another name or namespace, leaves an extension without ids and forward
    // instead of failing.
    if (tag == nullptr) {
        return;
    }
    LOGGER(DEBUGGING, "Xep0313Extension", " -->, tag name: ", tag->name(), ", ", tag->xmlns());
    if (tag->name() != "result" || tag->xmlns() != XMLNS_STORE_XEP313_1) {
        return;
    }
    queryId_ = tag->findAttribute("id");
    resultQueryId_ = tag->findAttribute("queryid");
    const gloox::Tag* forwarded = tag->findChild("forwarded");
    if (forwarded == nullptr) {
        // The ids are already set here, so a result may carry them without a forward;
        // getTimestamp() then returns an empty string.
        return;
    }
    forward_ = std::make_unique<gloox::Forward>(forwarded);
    LOGGER(DEBUGGING, "Xep0313Extension", " <--");
}

Xep0313Extension::Xep0313Extension(const Xep0313Extension& other)
    : gloox::StanzaExtension(ExtXep0313), queryId_(other.queryId_), resultQueryId_(other.resultQueryId_)
{
    if (other.forward_) {
        // Re-parsed from its element: a clone of gloox's forward drops the
        // forwarded element.
        std::unique_ptr<gloox::Tag> forwarded(other.forward_->tag());
        forward_ = std::make_unique<gloox::Forward>(forwarded.get());
    }
}

const std::string& Xep0313Extension::filterString() const
{
    static const std::string filter = "/message/result[@xmlns='" + XMLNS_STORE_XEP313_1 + "']";
    return filter;
}

std::string Xep0313Extension::getTimestamp() const
{
    if (!forward_ || forward_->when() == nullptr) {
        return {};
    }
    return forward_->when()->stamp();
}

void Xep0313Extension::prepareMessageQuery(int64_t sinceMs, gloox::IQ& iq)
{
    prepareMessageQuery(sinceMs, {}, {}, iq);
}

void Xep0313Extension::prepareMessageQuery(int64_t sinceMs, const std::string& queryId, const std::string& after,
                                           gloox::IQ& iq)
{
    LOGGER(DEBUGGING, "prepareMessageQuery", " -->");
    // The IQ owns the query from here on and deletes it with its other extensions.
    iq.addExtension(new Query(sinceMs, queryId, after));
}

Xep0313Extension::Fin::Fin(const gloox::Tag* tag) : gloox::StanzaExtension(ExtXep0313Fin)
{
    if (tag == nullptr || tag->name() != "fin" || tag->xmlns() != XMLNS_STORE_XEP313_1) {
        return;
    }
    // Just the literal "true" counts: a missing attribute, or "1", reads as not complete.
    complete_ = tag->findAttribute("complete") == "true";
    const gloox::Tag* set = tag->findChild("set", "xmlns", XMLNS_RSM);
    const gloox::Tag* last = set != nullptr ? set->findChild("last") : nullptr;
    if (last != nullptr) {
        last_ = last->cdata();
    }
}

const std::string& Xep0313Extension::Fin::filterString() const
{
    static const std::string filter = "/iq/fin[@xmlns='" + XMLNS_STORE_XEP313_1 + "']";
    return filter;
}

const std::string& Xep0313Extension::Query::filterString() const
{
    static const std::string filter = "/iq/query[@xmlns='" + XMLNS_STORE_XEP313_1 + "']";
    return filter;
}

gloox::Tag* Xep0313Extension::Query::tag() const
{
    auto* query = new gloox::Tag("query", "xmlns", XMLNS_STORE_XEP313_1);
    if (!queryId_.empty()) {
        query->addAttribute("queryid", queryId_);
    }
    gloox::DataForm form(gloox::TypeSubmit, "Query stored messages");
    form.addField(gloox::DataFormField::TypeHidden, "FORM_TYPE", XMLNS_STORE_XEP313_1);
    // The start field is sent with every query, even for 0, while "queryid" and the paging set
    // appear just when their values are not empty.
    form.addField(gloox::DataFormField::TypeNone, "start", Utilities::getIsoTimeUtcMs(since_));
    query->addChild(form.tag());
    if (!after_.empty()) {
        auto* set = new gloox::Tag(query, "set", "xmlns", XMLNS_RSM);
        // A tag constructed with a parent is attached to it and freed with it, so the pointer need
        // not be kept.
        new gloox::Tag(set, "after", after_);
    }
    return query;
}

} // namespace duzi
