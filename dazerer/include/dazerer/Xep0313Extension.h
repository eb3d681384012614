#pragma once
// Message archive management (XEP-0313): the result element of an archived
// message, parsed from incoming stanzas, and the query for every message
// since a point in time. The forwarded message is reached through
// embeddedStanza/embeddedTag, so gloox also parses its extensions.
#include <cstdint>
#include <memory>
#include <string>

#include <gloox/forward.h>
#include <gloox/iq.h>
#include <gloox/stanzaextension.h>

#include "dazerer/Omemo.h"

namespace duzi {

class Xep0313Extension : public gloox::StanzaExtension {
public:
    class Query : public gloox::StanzaExtension {
    public:
        explicit Query(int64_t sinceMs) : gloox::StanzaExtension(ExtXep0313Query), since_(sinceMs) {}
        explicit Query(const gloox::Tag*) : Query(int64_t{0}) {}

        const std::string& filterString() const override;
        gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new Query(tag); }
        gloox::Tag* tag() const override;
        gloox::StanzaExtension* clone() const override { return new Query(since_); }

        int64_t since() const { return since_; }

    private:
        int64_t since_;
    };

    Xep0313Extension() : gloox::StanzaExtension(ExtXep0313) {}
    explicit Xep0313Extension(const gloox::Tag* tag);
    Xep0313Extension(const Xep0313Extension& other);
    Xep0313Extension& operator=(const Xep0313Extension&) = delete;

    const std::string& filterString() const override;
    gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new Xep0313Extension(tag); }
    // Never sent: null.
    gloox::Tag* tag() const override { return nullptr; }
    gloox::StanzaExtension* clone() const override { return new Xep0313Extension(*this); }
    gloox::Stanza* embeddedStanza() const override { return forward_ ? forward_->embeddedStanza() : nullptr; }
    gloox::Tag* embeddedTag() const override { return forward_ ? forward_->embeddedTag() : nullptr; }

    // The archive's id of the message.
    const std::string& getQueryId() const { return queryId_; }
    // The delay stamp of the forwarded message; empty without one.
    std::string getTimestamp() const;

    // Adds a query for all messages since sinceMs to iq (which owns it).
    static void prepareMessageQuery(int64_t sinceMs, gloox::IQ& iq);

private:
    std::string queryId_;
    std::unique_ptr<gloox::Forward> forward_;
};

} // namespace duzi
