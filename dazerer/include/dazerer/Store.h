#pragma once
// The message processing hint "store" (XEP-0334): asks the server to archive
// the message. Only sent, never parsed.
#include <gloox/stanzaextension.h>

#include "dazerer/Omemo.h"

namespace duzi {

class Store : public gloox::StanzaExtension {
public:
    Store() : gloox::StanzaExtension(ExtStoreHint) {}

    const std::string& filterString() const override;
    gloox::StanzaExtension* newInstance(const gloox::Tag*) const override { return new Store(); }
    gloox::Tag* tag() const override;
    gloox::StanzaExtension* clone() const override { return new Store(); }
};

} // namespace duzi
