#include "dazerer/Omemo.h"

#include <gloox/tag.h>

#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

Omemo::Omemo() : gloox::StanzaExtension(ExtOmemo) {}

Omemo::Omemo(const gloox::Tag* tag) : gloox::StanzaExtension(ExtOmemo)
{
    LOGGER(DEBUGGING, "Omemo", " -->");
    if (tag == nullptr || tag->name() != "encrypted" || tag->xmlns() != XMLNS_OMEMO) {
        return;
    }
    for (const gloox::Tag* child : tag->children()) {
        if (child->name() == "header") {
            parseHeader(child);
        } else if (child->name() == "payload") {
            payload_ = child->cdata();
        }
    }
    LOGGER(DEBUGGING, "Omemo", " <--");
}

Omemo::Omemo(const Omemo& other)
    : gloox::StanzaExtension(ExtOmemo), payload_(other.payload_), iv_(other.iv_), sourceId_(other.sourceId_)
{
    for (const Key* key : other.keys_) {
        keys_.push_back(new Key(*key));
    }
}

Omemo::~Omemo()
{
    for (Key* key : keys_) {
        delete key;
    }
}

const std::string& Omemo::filterString() const
{
    static const std::string filter = "/message/encrypted[@xmlns='" + XMLNS_OMEMO + "']";
    return filter;
}

void Omemo::addKey(const std::string& rid, const std::string& data, bool preKey)
{
    keys_.push_back(new Key{preKey, rid, data});
}

void Omemo::parseHeader(const gloox::Tag* header)
{
    sourceId_ = header->findAttribute("sid");
    for (const gloox::Tag* child : header->children()) {
        if (child->name() == "key") {
            addKey(child->findAttribute("rid"), child->cdata(), child->findAttribute("prekey") == "true");
        } else if (child->name() == "iv") {
            iv_ = child->cdata();
        }
    }
}

gloox::Tag* Omemo::tag() const
{
    if (keys_.empty()) {
        return nullptr;
    }
    auto* encrypted = new gloox::Tag("encrypted", "xmlns", XMLNS_OMEMO);
    auto* header = new gloox::Tag(encrypted, "header");
    if (!sourceId_.empty()) {
        header->addAttribute("sid", sourceId_);
    }
    for (const Key* key : keys_) {
        auto* k = new gloox::Tag(header, "key", key->data);
        if (!key->rid.empty()) {
            k->addAttribute("rid", key->rid);
        }
        if (key->preKey) {
            k->addAttribute("prekey", "true");
        }
    }
    new gloox::Tag(header, "iv", iv_);
    if (!payload_.empty()) {
        new gloox::Tag(encrypted, "payload", payload_);
    }
    return encrypted;
}

} // namespace duzi
