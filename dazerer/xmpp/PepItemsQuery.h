#pragma once
// The items request of publish-subscribe, sent and read by the client
// itself: gloox's own request drops error answers that do not echo the
// request (prosody's item-not-found, for one), which would leave the waiter
// to its time-out.
#include <string>

#include <gloox/pubsub.h>
#include <gloox/pubsubitem.h>
#include <gloox/stanzaextension.h>

#include "dazerer/Omemo.h"

namespace duzi {

class PepItemsQuery : public gloox::StanzaExtension {
public:
    PepItemsQuery() : gloox::StanzaExtension(ExtPepItems) {}
    // The request for every item of node.
    explicit PepItemsQuery(std::string node) : gloox::StanzaExtension(ExtPepItems), node_(std::move(node)) {}
    // The answer: the node's name and its items.
    explicit PepItemsQuery(const gloox::Tag* tag);
    ~PepItemsQuery() override;
    PepItemsQuery(const PepItemsQuery&) = delete;
    PepItemsQuery& operator=(const PepItemsQuery&) = delete;

    const std::string& filterString() const override;
    gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new PepItemsQuery(tag); }
    gloox::Tag* tag() const override;
    gloox::StanzaExtension* clone() const override;

    const std::string& node() const { return node_; }
    const gloox::PubSub::ItemList& items() const { return items_; }

private:
    std::string node_;
    gloox::PubSub::ItemList items_;
};

} // namespace duzi
