/*
 * Writes a pubsub items request with tag() and reads the answer into a node name and a list of
 * items. The list holds raw pointers that this object owns and frees in its destructor.
 */
#include "PepItemsQuery.h"

#include <gloox/tag.h>

namespace duzi {

namespace {
const std::string XMLNS_PUBSUB = "http://jabber.org/protocol/pubsub";
}

PepItemsQuery::PepItemsQuery(const gloox::Tag* tag) : gloox::StanzaExtension(ExtPepItems)
{
    const gloox::Tag* items = tag != nullptr ? tag->findChild("items") : nullptr;
    // An answer without an items element leaves the node name and the list empty.
    if (items == nullptr) {
        return;
    }
    node_ = items->findAttribute("node");
    for (const gloox::Tag* item : items->findChildren("item")) {
        items_.push_back(new gloox::PubSub::Item(item));
    }
}

PepItemsQuery::~PepItemsQuery()
{
    for (auto* item : items_) {
        delete item;
    }
}

const std::string& PepItemsQuery::filterString() const
{
    static const std::string filter = "/iq/pubsub[@xmlns='" + XMLNS_PUBSUB + "']";
    return filter;
}

gloox::Tag* PepItemsQuery::tag() const
{
    auto* pubsub = new gloox::Tag("pubsub", "xmlns", XMLNS_PUBSUB);
    auto* items = new gloox::Tag(pubsub, "items");
    items->addAttribute("node", node_);
    return pubsub;
}

gloox::StanzaExtension* PepItemsQuery::clone() const
{
    // The items are copied one by one because both objects delete their own list.
    auto* copy = new PepItemsQuery(node_);
    for (const auto* item : items_) {
        copy->items_.push_back(new gloox::PubSub::Item(*item));
    }
    return copy;
}

} // namespace duzi
