#pragma once
// The OMEMO encrypted element (XEP-0384 version 0.3 layout) of a message
// stanza: a header with the sender's device id, one key per receiving device
// and the IV, then the payload. Key data and payload are opaque base64 texts
// here; parsing checks nothing and reports no error (a wrong name or
// namespace gives an empty element, missing parts give empty texts).
#include <list>
#include <string>

#include <gloox/stanzaextension.h>

namespace duzi {

// Stanza extension type numbers of the library's own extensions; above the
// gloox types, which must stay below them.
enum DuziExtensionType : int {
    ExtOmemo = 52,
    ExtStoreHint = 53,
    ExtXep0313 = 54,
    ExtXep0313Query = 55,
    ExtXep0313Fin = 56,
    ExtPepItems = 57,
};
static_assert(static_cast<int>(gloox::ExtUser) < static_cast<int>(ExtOmemo),
              "the library's stanza extension types collide with gloox's");

class Omemo : public gloox::StanzaExtension {
public:
    struct Key {
        bool preKey = false;  // true only for a "prekey" attribute exactly "true"
        std::string rid;      // receiving device id
        std::string data;     // base64 key data
    };

    Omemo();
    explicit Omemo(const gloox::Tag* tag);
    Omemo(const Omemo& other);
    Omemo& operator=(const Omemo&) = delete;
    ~Omemo() override;

    const std::string& filterString() const override;
    gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new Omemo(tag); }
    // The wire form; null when there are no keys.
    gloox::Tag* tag() const override;
    gloox::StanzaExtension* clone() const override { return new Omemo(*this); }

    void setIV(const std::string& iv) { iv_ = iv; }
    void setSourceId(const std::string& sourceId) { sourceId_ = sourceId; }
    void setPayload(const std::string& payload) { payload_ = payload; }
    void addKey(const std::string& rid, const std::string& data, bool preKey);

    const std::string& getPayload() const { return payload_; }
    const std::string& getSourceId() const { return sourceId_; }
    const std::string& getIv() const { return iv_; }
    // Owned by the element.
    const std::list<Key*>& getKeys() const { return keys_; }

    // Fills the source id, keys and IV from a "header" element.
    void parseHeader(const gloox::Tag* header);

private:
    std::string payload_;
    std::string iv_;
    std::string sourceId_;
    std::list<Key*> keys_;
};

} // namespace duzi
