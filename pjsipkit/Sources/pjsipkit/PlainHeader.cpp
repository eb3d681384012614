#include "PlainHeader.h"

#include "PlainHeaderText.h"
#include "StackFunction.h"

#include <belle-sip/belle-sip.h>

#include <array>
#include <atomic>
#include <string>

// The stack links the headers of one line of several values with this
// function, which its library exports without a declaration in its headers.
extern "C" void belle_sip_header_set_next(belle_sip_header_t* header, belle_sip_header_t* next);

namespace sip {
namespace {

using namespace plain;

// The stack's setters take NUL-terminated texts.
class Texts {
public:
    const char* operator()(std::string_view text) {
        buffer_.assign(text);
        return buffer_.c_str();
    }

private:
    std::string buffer_;
};

void setParameters(belle_sip_parameters_t* into, const Parameters& parameters, Texts& name, Texts& value) {
    for (std::size_t i = 0; i < parameters.count; ++i) {
        const Parameter& parameter = parameters.items[i];
        const char* n = name(parameter.name);
        belle_sip_parameters_set_parameter(into, n, parameter.value ? value(*parameter.value) : nullptr);
    }
}

belle_sip_uri_t* madeUri(const Address& address, Texts& first, Texts& second) {
    belle_sip_uri_t* uri = belle_sip_uri_new();
    belle_sip_uri_set_secure(uri, address.secure);
    if (!address.user.empty()) belle_sip_uri_set_user(uri, first(address.user));
    belle_sip_uri_set_host(uri, first(address.host));
    if (address.port) belle_sip_uri_set_port(uri, address.port);
    setParameters(BELLE_SIP_PARAMETERS(uri), address.uriParameters, first, second);
    return uri;
}

void fill(belle_sip_header_address_t* into, const Address& address) {
    Texts first;
    Texts second;
    if (address.display) belle_sip_header_address_set_displayname(into, first(*address.display));
    belle_sip_header_address_set_uri(into, madeUri(address, first, second));
    setParameters(BELLE_SIP_PARAMETERS(into), address.parameters, first, second);
}

belle_sip_header_t* madeVia(const Via& via) {
    Texts first;
    Texts second;
    belle_sip_header_via_t* made = belle_sip_header_via_new();
    belle_sip_header_via_set_protocol(made, "SIP/2.0");
    belle_sip_header_via_set_transport(made, first(via.transport));
    belle_sip_header_via_set_host(made, first(via.host));
    if (via.port) belle_sip_header_via_set_port(made, via.port);
    if (via.received) belle_sip_header_via_set_received(made, first(*via.received));
    setParameters(BELLE_SIP_PARAMETERS(made), via.parameters, first, second);
    return BELLE_SIP_HEADER(made);
}

// The headers of a single value the stack reads by a small grammar of its
// own: Call-ID, CSeq ("number METHOD"), Content-Length, Max-Forwards and
// Expires (numbers).
belle_sip_header_t* plainSingleValue(std::string_view name, std::string_view value) {
    Texts texts;
    if (name == "Call-ID") {
        if (!isPlainCallId(value)) return nullptr;
        belle_sip_header_call_id_t* made = belle_sip_header_call_id_new();
        belle_sip_header_call_id_set_call_id(made, texts(value));
        return BELLE_SIP_HEADER(made);
    }
    if (name == "CSeq") {
        const auto sequence = cutSequence(value);
        if (!sequence) return nullptr;
        belle_sip_header_cseq_t* made = belle_sip_header_cseq_new();
        belle_sip_header_cseq_set_seq_number(made, static_cast<unsigned int>(sequence->number));
        belle_sip_header_cseq_set_method(made, texts(sequence->method));
        return BELLE_SIP_HEADER(made);
    }
    const bool length = name == "Content-Length";
    const bool hops = name == "Max-Forwards";
    if (!length && !hops && name != "Expires") return nullptr;
    const auto number = plainNumber(value);
    if (!number) return nullptr;
    if (length) {
        belle_sip_header_content_length_t* made = belle_sip_header_content_length_new();
        belle_sip_header_content_length_set_content_length(made, static_cast<std::size_t>(*number));
        return BELLE_SIP_HEADER(made);
    }
    if (hops) {
        belle_sip_header_max_forwards_t* made = belle_sip_header_max_forwards_new();
        belle_sip_header_max_forwards_set_max_forwards(made, *number);
        return BELLE_SIP_HEADER(made);
    }
    belle_sip_header_expires_t* made = belle_sip_header_expires_new();
    belle_sip_header_expires_set_expires(made, *number);
    return BELLE_SIP_HEADER(made);
}

// A Content-Type or an Accept of one media type ("type/subtype;name=value").
// (The stack's functions are called, never passed: its library is opened
// after the program's start.)
belle_sip_header_t* madeMediaType(std::string_view value, bool accept) {
    MediaType media;
    if (!cutMediaType(value, media)) return nullptr;
    Texts first;
    Texts second;
    belle_sip_header_t* made = nullptr;
    if (accept) {
        belle_sip_header_accept_t* header = belle_sip_header_accept_new();
        belle_sip_header_accept_set_type(header, first(media.type));
        belle_sip_header_accept_set_subtype(header, first(media.subtype));
        made = BELLE_SIP_HEADER(header);
    } else {
        belle_sip_header_content_type_t* header = belle_sip_header_content_type_new();
        belle_sip_header_content_type_set_type(header, first(media.type));
        belle_sip_header_content_type_set_subtype(header, first(media.subtype));
        made = BELLE_SIP_HEADER(header);
    }
    setParameters(BELLE_SIP_PARAMETERS(made), media.parameters, first, second);
    return made;
}

// The headers of a word and its parameters (Event, Subscription-State) and
// of a media type (Content-Type, Accept): what a NOTIFY brings besides
// addresses, and what the engine adds to a SUBSCRIBE.
belle_sip_header_t* plainWordedValue(std::string_view name, std::string_view value) {
    Texts first;
    Texts second;
    if (name == "Content-Type") return madeMediaType(value, false);
    // One media type: the engine's own Accept of its presence subscriptions.
    if (name == "Accept") return madeMediaType(value, true);
    const bool event = name == "Event";
    if (!event && name != "Subscription-State") return nullptr;
    Worded worded;
    if (!cutWorded(value, worded)) return nullptr;
    if (event) {
        belle_sip_header_event_t* made = belle_sip_header_event_new();
        belle_sip_header_event_set_package_name(made, first(worded.word));
        setParameters(BELLE_SIP_PARAMETERS(made), worded.parameters, first, second);
        return BELLE_SIP_HEADER(made);
    }
    belle_sip_header_subscription_state_t* made = belle_sip_header_subscription_state_new();
    belle_sip_header_subscription_state_set_state(made, first(worded.word));
    setParameters(BELLE_SIP_PARAMETERS(made), worded.parameters, first, second);
    return BELLE_SIP_HEADER(made);
}

// The headers `make` builds of `items`, each chained after the one before.
template <class Item, std::size_t N, class Make>
belle_sip_header_t* chained(const std::array<Item, N>& items, std::size_t count, Make make) {
    belle_sip_header_t* first = nullptr;
    belle_sip_header_t* last = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        belle_sip_header_t* header = make(items[i]);
        if (last)
            belle_sip_header_set_next(last, header);
        else
            first = header;
        last = header;
    }
    return first;
}

// The headers of the addresses in `value`, at most `N` of them (one: no
// list), each a header `make` makes.
template <std::size_t N, class Make>
belle_sip_header_t* addressHeaders(std::string_view value, Bare bare, Make make) {
    std::array<Address, N> addresses;
    const std::size_t count = cutList(
        value, N > 1, addresses,
        [&](std::string_view text, std::size_t& at, Address& address) { return cutAddress(text, at, bare, address); });
    return count ? chained(addresses, count,
                           [&](const Address& address) {
                               belle_sip_header_address_t* header = make();
                               fill(header, address);
                               return BELLE_SIP_HEADER(header);
                           })
                 : nullptr;
}

}  // namespace

belle_sip_header_t* parsePlainHeader(std::string_view name, std::string_view value) {
    if (name == "Via") {
        std::array<Via, kMostValues> vias;
        const std::size_t count = cutList(value, true, vias, cutVia);
        return count ? chained(vias, count, madeVia) : nullptr;
    }
    if (belle_sip_header_t* single = plainSingleValue(name, value)) return single;
    if (belle_sip_header_t* worded = plainWordedValue(name, value)) return worded;
    // A From or a To holds one address (the stack's grammar passes over
    // any after it); a Contact and the routes a list of them.
    if (name == "From")
        return addressHeaders<1>(value, Bare::headerParameters,
                                 [] { return BELLE_SIP_HEADER_ADDRESS(belle_sip_header_from_new()); });
    if (name == "To")
        return addressHeaders<1>(value, Bare::headerParameters,
                                 [] { return BELLE_SIP_HEADER_ADDRESS(belle_sip_header_to_new()); });
    if (name == "Contact")
        return addressHeaders<kMostValues>(value, Bare::headerParameters,
                                           [] { return BELLE_SIP_HEADER_ADDRESS(belle_sip_header_contact_new()); });
    if (name == "Route")
        return addressHeaders<kMostValues>(value, Bare::none,
                                           [] { return BELLE_SIP_HEADER_ADDRESS(belle_sip_header_route_new()); });
    if (name == "Record-Route")
        return addressHeaders<kMostValues>(
            value, Bare::none, [] { return BELLE_SIP_HEADER_ADDRESS(belle_sip_header_record_route_new()); });
    return nullptr;
}

belle_sip_header_address_t* parsePlainAddress(std::string_view text) {
    Address address;
    std::size_t at = 0;
    if (!cutAddress(text, at, Bare::uriParameters, address) || at != text.size()) return nullptr;
    belle_sip_header_address_t* made = belle_sip_header_address_new();
    fill(made, address);
    return made;
}

belle_sip_uri_t* parsePlainUri(std::string_view text) {
    Address address;
    std::size_t at = 0;
    if (!cutUri(text, at, true, address) || at != text.size()) return nullptr;
    Texts first;
    Texts second;
    return madeUri(address, first, second);
}

namespace {
std::atomic<bool> plainHeaderParseFirst{true};
}  // namespace

void setPlainHeaderParseFirst(bool first) { plainHeaderParseFirst.store(first); }

belle_sip_header_t* stacksOwnHeaderParse(const char* name, const char* value) {
    using Create = belle_sip_header_t* (*)(const char*, const char*);
    static const auto real = stacksOwnFunction<Create>("belle_sip_header_create");
    return real ? real(name, value) : nullptr;
}

belle_sip_header_address_t* stacksOwnAddressParse(const char* text) {
    using Parse = belle_sip_header_address_t* (*)(const char*);
    static const auto real = stacksOwnFunction<Parse>("belle_sip_header_address_fast_parse");
    return real ? real(text) : nullptr;
}

}  // namespace sip

extern "C" {

// The engine makes an address from text (its own identities and routes,
// the origins and contacts of what it receives) through this parse.
belle_sip_header_address_t* belle_sip_header_address_fast_parse(const char* address) {
    if (address)
        if (belle_sip_header_address_t* plain = sip::parsePlainAddress(address)) return plain;
    return sip::stacksOwnAddressParse(address);
}

// The engine makes the headers it adds by name and value (an Accept on each
// presence subscription, its custom headers) through this parse, and the
// stack's parse of a whole message each header it reads.
belle_sip_header_t* belle_sip_header_create(const char* name, const char* value) {
    if (name && value && sip::plainHeaderParseFirst.load(std::memory_order_relaxed))
        if (belle_sip_header_t* plain = sip::parsePlainHeader(name, value)) return plain;
    return sip::stacksOwnHeaderParse(name, value);
}

}  // extern "C"
