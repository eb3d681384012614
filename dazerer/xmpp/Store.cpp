/*
 * Matches messages that carry a "store" element in the XMLNS_STORE_HINT namespace and builds that
 * element for outgoing ones.
 */
#include "dazerer/Store.h"

#include <gloox/tag.h>

#include "dazerer/XmppConstants.h"

namespace duzi {

const std::string& Store::filterString() const
{
    static const std::string filter = "/message/store[@xmlns='" + XMLNS_STORE_HINT + "']";
    return filter;
}

gloox::Tag* Store::tag() const
{
    return new gloox::Tag("store", "xmlns", XMLNS_STORE_HINT);
}

} // namespace duzi
