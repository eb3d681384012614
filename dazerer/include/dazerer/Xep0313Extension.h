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
        // queryId names the query in its results ("queryid"); after asks
        // for the page behind that archive id (none when empty).
        explicit Query(int64_t sinceMs, std::string queryId = {}, std::string after = {})
            : gloox::StanzaExtension(ExtXep0313Query), since_(sinceMs), queryId_(std::move(queryId)),
              after_(std::move(after))
        {
        }
        explicit Query(const gloox::Tag*) : Query(int64_t{0}) {}

        const std::string& filterString() const override;
        gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new Query(tag); }
        gloox::Tag* tag() const override;
        gloox::StanzaExtension* clone() const override { return new Query(since_, queryId_, after_); }

        int64_t since() const { return since_; }

    private:
        int64_t since_;
        std::string queryId_;
        std::string after_;
    };

    // The end of one archive page, in the IQ result: whether the archive is
    // complete and the archive id of the page's last message.
    class Fin : public gloox::StanzaExtension {
    public:
        Fin() : gloox::StanzaExtension(ExtXep0313Fin) {}
        explicit Fin(const gloox::Tag* tag);

        const std::string& filterString() const override;
        gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new Fin(tag); }
        gloox::Tag* tag() const override { return nullptr; }
        gloox::StanzaExtension* clone() const override { return new Fin(*this); }

        bool complete() const { return complete_; }
        const std::string& last() const { return last_; }

    private:
        bool complete_ = false;
        std::string last_;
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
    // The "queryid" of the query this result answers.
    const std::string& getResultQueryId() const { return resultQueryId_; }
    // The delay stamp of the forwarded message; empty without one.
    std::string getTimestamp() const;

    // Adds a query for all messages since sinceMs to iq (which owns it).
    static void prepareMessageQuery(int64_t sinceMs, gloox::IQ& iq);
    // The same, named queryId, for the page behind the archive id after.
    static void prepareMessageQuery(int64_t sinceMs, const std::string& queryId, const std::string& after,
                                    gloox::IQ& iq);

private:
    std::string queryId_;
    std::string resultQueryId_;
    std::unique_ptr<gloox::Forward> forward_;
};

} // namespace duzi
