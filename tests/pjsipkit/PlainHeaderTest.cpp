// The plain header parse against the stack's own parse of the same text: a
// header, an address or a URI it takes must come out as the stack's object
// (its kind, each part a getter reads, each parameter in its order, the
// headers chained after it, and the text the stack writes of it); any other
// text is left to the stack. Besides a table of what the worker meets and
// of shapes left to the stack, every value is mutated at random places with
// the characters and words the grammar treats apart (a fixed seed):
// whatever the parse takes of them must equal the stack's object.

#include "PlainHeader.h"
#include "StackParseFixture.h"

#include <belle-sip/belle-sip.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string text(const char* value) { return value ? std::string("\"") + value + "\"" : "none"; }

std::string parameters(const belle_sip_parameters_t* list) {
    std::string out;
    for (const belle_sip_list_t* name = belle_sip_parameters_get_parameter_names(list); name; name = name->next) {
        const auto* n = static_cast<const char*>(name->data);
        out += std::string(";") + n + "=" + text(belle_sip_parameters_get_parameter(list, n));
    }
    return out;
}

std::string describedUri(const belle_sip_uri_t* uri) {
    return "secure " + std::to_string(belle_sip_uri_is_secure(uri)) + " user " + text(belle_sip_uri_get_user(uri)) +
           " password " + text(belle_sip_uri_get_user_password(uri)) + " host " + text(belle_sip_uri_get_host(uri)) +
           " port " + std::to_string(belle_sip_uri_get_port(uri)) + " headers " +
           std::to_string(belle_sip_uri_get_header_names(uri) != nullptr) + " " + parameters(BELLE_SIP_PARAMETERS(uri));
}

// A URI alone, as above and as the stack writes it; unrefs it.
std::string describedUriAlone(belle_sip_uri_t* uri) {
    if (!uri) return "nothing";
    belle_sip_object_ref(uri);
    char* written = belle_sip_uri_to_string(uri);
    std::string out = describedUri(uri) + " written " + (written ? written : "");
    belle_sip_free(written);
    belle_sip_object_unref(uri);
    return out;
}

// The URI inside the angle brackets of `address`, if it has them.
std::string uriOf(const std::string& address) {
    const std::size_t open = address.find('<');
    const std::size_t close = address.find('>', open);
    return open == std::string::npos || close == std::string::npos ? address
                                                                   : address.substr(open + 1, close - open - 1);
}

// Everything of an address its users read, and the text the stack writes.
std::string describedOne(belle_sip_header_address_t* address) {
    std::string out;
    const auto* object = BELLE_SIP_OBJECT(address);
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_from_t))
        out += "From tag " + text(belle_sip_header_from_get_tag(BELLE_SIP_HEADER_FROM(address)));
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_to_t))
        out += "To tag " + text(belle_sip_header_to_get_tag(BELLE_SIP_HEADER_TO(address)));
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_contact_t)) {
        auto* contact = BELLE_SIP_HEADER_CONTACT(address);
        out += "Contact expires " + std::to_string(belle_sip_header_contact_get_expires(contact)) + " q " +
               std::to_string(belle_sip_header_contact_get_qvalue(contact)) + " wildcard " +
               std::to_string(belle_sip_header_contact_is_wildcard(contact)) + " automatic " +
               std::to_string(belle_sip_header_contact_get_automatic(contact));
    }
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_record_route_t)) out += "Record-Route";
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_route_t)) out += "Route";
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_t))
        out += " name " + text(belle_sip_header_get_name(BELLE_SIP_HEADER(address)));
    out += " display " + text(belle_sip_header_address_get_displayname(address));
    out += " automatic " + std::to_string(belle_sip_header_address_get_automatic(address));
    out += " absolute " + std::to_string(belle_sip_header_address_get_absolute_uri(address) != nullptr);
    if (const belle_sip_uri_t* uri = belle_sip_header_address_get_uri(address))
        out += " uri " + describedUri(uri);
    else
        out += " no uri";
    out += " own " + parameters(BELLE_SIP_PARAMETERS(address));
    char* written = belle_sip_object_to_string(address);
    out += std::string(" written ") + (written ? written : "");
    belle_sip_free(written);
    return out;
}

// Everything of a Via its users read, and the text the stack writes.
std::string describedVia(belle_sip_header_via_t* via) {
    std::string out =
        "Via name " + text(belle_sip_header_get_name(BELLE_SIP_HEADER(via))) + " protocol " +
        text(belle_sip_header_via_get_protocol(via)) + " transport " + text(belle_sip_header_via_get_transport(via)) +
        " host " + text(belle_sip_header_via_get_host(via)) + " port " +
        std::to_string(belle_sip_header_via_get_port(via)) + " received " +
        text(belle_sip_header_via_get_received(via)) + " rport " + std::to_string(belle_sip_header_via_get_rport(via)) +
        " branch " + text(belle_sip_header_via_get_branch(via)) + " " + parameters(BELLE_SIP_PARAMETERS(via));
    char* written = belle_sip_object_to_string(via);
    out += std::string(" written ") + (written ? written : "");
    belle_sip_free(written);
    return out;
}

// A header of one value: its name, what its getter reads, and its text.
std::string describedSingle(belle_sip_object_t* object) {
    std::string out;
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_call_id_t))
        out = "Call-ID " + text(belle_sip_header_call_id_get_call_id(BELLE_SIP_HEADER_CALL_ID(object)));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_cseq_t))
        out = "CSeq " + std::to_string(belle_sip_header_cseq_get_seq_number(BELLE_SIP_HEADER_CSEQ(object))) + " " +
              text(belle_sip_header_cseq_get_method(BELLE_SIP_HEADER_CSEQ(object)));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_content_length_t))
        out =
            "Content-Length " +
            std::to_string(belle_sip_header_content_length_get_content_length(BELLE_SIP_HEADER_CONTENT_LENGTH(object)));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_max_forwards_t))
        out = "Max-Forwards " +
              std::to_string(belle_sip_header_max_forwards_get_max_forwards(BELLE_SIP_HEADER_MAX_FORWARDS(object)));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_expires_t))
        out = "Expires " + std::to_string(belle_sip_header_expires_get_expires(BELLE_SIP_HEADER_EXPIRES(object)));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_event_t))
        out = "Event " + text(belle_sip_header_event_get_package_name(BELLE_SIP_HEADER_EVENT(object))) + " id " +
              text(belle_sip_header_event_get_id(BELLE_SIP_HEADER_EVENT(object))) +
              parameters(BELLE_SIP_PARAMETERS(object));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_subscription_state_t)) {
        auto* state = BELLE_SIP_HEADER_SUBSCRIPTION_STATE(object);
        out = "Subscription-State " + text(belle_sip_header_subscription_state_get_state(state)) + " expires " +
              std::to_string(belle_sip_header_subscription_state_get_expires(state)) + " reason " +
              text(belle_sip_header_subscription_state_get_reason(state)) + " retry " +
              std::to_string(belle_sip_header_subscription_state_get_retry_after(state)) +
              parameters(BELLE_SIP_PARAMETERS(object));
    } else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_accept_t))
        out = "Accept " + text(belle_sip_header_accept_get_type(BELLE_SIP_HEADER_ACCEPT(object))) + " / " +
              text(belle_sip_header_accept_get_subtype(BELLE_SIP_HEADER_ACCEPT(object))) +
              parameters(BELLE_SIP_PARAMETERS(object));
    else if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_content_type_t))
        out = "Content-Type " + text(belle_sip_header_content_type_get_type(BELLE_SIP_HEADER_CONTENT_TYPE(object))) +
              " / " + text(belle_sip_header_content_type_get_subtype(BELLE_SIP_HEADER_CONTENT_TYPE(object))) +
              parameters(BELLE_SIP_PARAMETERS(object));
    else
        return "another header";
    out += " name " + text(belle_sip_header_get_name(BELLE_SIP_HEADER(object)));
    char* written = belle_sip_object_to_string(object);
    out += std::string(" written ") + (written ? written : "");
    belle_sip_free(written);
    return out;
}

std::string describedAny(belle_sip_object_t* object) {
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_via_t))
        return describedVia(reinterpret_cast<belle_sip_header_via_t*>(object));
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_address_t))
        return describedOne(reinterpret_cast<belle_sip_header_address_t*>(object));
    return describedSingle(object);
}

// An address, or a header and those chained after it; unrefs it.
std::string described(void* made) {
    if (!made) return "nothing";
    auto* object = static_cast<belle_sip_object_t*>(made);
    belle_sip_object_ref(object);
    std::string out = describedAny(object);
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(object, belle_sip_header_t))
        for (belle_sip_header_t* next = belle_sip_header_get_next(reinterpret_cast<belle_sip_header_t*>(object)); next;
             next = belle_sip_header_get_next(next))
            out += " | then " + describedAny(reinterpret_cast<belle_sip_object_t*>(next));
    belle_sip_object_unref(object);
    return out;
}

std::string headerByTheStack(const std::string& name, const std::string& value) {
    return described(sip::stacksOwnHeaderParse(name.c_str(), value.c_str()));
}

std::string plainHeader(const std::string& name, const std::string& value) {
    return described(sip::parsePlainHeader(name, value));
}

class PlainHeader : public StackParseFixture {};

const char* const kNames[] = {"From", "To", "Contact", "Route", "Record-Route"};

// What the worker meets in From, To, Contact and the route sets, and what
// the engine makes addresses from.
const std::vector<std::string>& plainAddresses() {
    static const std::vector<std::string> addresses = {
        "<sip:305@localhost>;tag=a1",
        "\"J\xC3\xBCrgen \xC3\x84rger\" <sip:305@localhost>;tag=a1",
        "\"Ann\" <sip:ann@127.0.0.1:5072;transport=tcp>;tag=8f2Ck~x.1",
        "\"<b>Ann</b> \xE2\x80\xAE"
        "evil\"<sip:+4930123456@pbx.example.org>",
        "<sip:127.0.0.1;transport=tcp;r2=on;lr;ftag=a1>",
        "<sips:201@pbx.example.org:5061;transport=tls>;expires=3600;q=0.5",
        "<sip:ben@127.0.0.1:5070;transport=tcp>;expires=0600",
        "<sip:ben@127.0.0.1:65535>;+sip.instance;reg-id=1",
        "<sip:ann@127.0.0.1>",
        "sip:ann@127.0.0.1",
        "sip:127.0.0.1:5060",
        "sips:pbx.example.org",
        "sip:250@localhost;tag=11824Ready50",
        "sip:ann@127.0.0.1:5072;transport=tcp;tag=x;lr",
        "<sip:127.0.0.1:5060;r2=on;lr=on;ftag=zQxB>, <sip:127.0.0.1:5060;transport=tcp;r2=on;lr=on;ftag=zQxB>",
        "<sip:ab.cd;lr>,<sip:ef.gh;lr>,   <sip:ij.kl;lr>",
        "\"A, B\" <sip:a@ab>, \"C\" <sip:c@cd>;q=1",
        "\"  spaced  \"   <sip:ann@a-b.cd>;tag=x;tag2",
        "\"x\"<sip:*~!_-.+@h.de>;x=*~!_-.+",
        "<sip:ann@a.b.c-d.ef:1>",
        "<sip:ann@999.0.0.255>",
        "<sips:sips@sip.ab;sip=SIP;transport=TLS;maddr=10.0.0.1;ttl=5;method=INVITE>;sip=sip;lr",
        "<sip:+4930123456@a-b.c-d;user=phone>;a--b=c--d;--",
    };
    return addresses;
}

// Each left to the stack, whatever the stack makes of it.
const std::vector<std::string>& otherAddresses() {
    static const std::vector<std::string> addresses = {
        "Ann <sip:ann@localhost>",                   // a display name that is not quoted
        "\"\" <sip:ann@localhost>",                  // an empty display name
        "\"A\\\"nn\" <sip:ann@localhost>",           // a backslash in the display name
        "\"A\tnn\" <sip:ann@localhost>",             // a control character in it
        "<sip:ann@localhost> ,<sip:ben@localhost>",  // a space before a comma
        "<sip:ann@localhost>,",                      // a comma and nothing after it
        "<sip:a@ab>,<sip:b@ab>,<sip:c@ab>,<sip:d@ab>,<sip:e@ab>,<sip:f@ab>,<sip:g@ab>,<sip:h@ab>,<sip:i@ab>",  // nine
        "<sip:ann:secret@localhost>",       // a password
        "<sip:a%41@localhost>",             // an escaped character
        "<sip:ann@[::1]:5060>",             // an IPv6 host
        "<sip:ann@localhost?Subject=x>",    // address headers
        "<sip:ann@localhost:05060>",        // a port with a leading zero
        "<sip:ann@localhost:99999>",        // a port out of range
        "<sip:ann@localhost> ;tag=a",       // a space before a parameter
        "<sip:ann@localhost>;tag=a ",       // a trailing space
        "<sip:ann@localhost>;tag=\"a\"",    // a quoted value
        "<sip:ann@localhost>;tag=a;tag=b",  // a parameter twice
        "<sip:ann@localhost>;TAG=a;tag=b",  // the same in another case
        "<sip:ann@localhost;lr;LR>",        // an address parameter twice
        "<tel:+4930123456>",                // another scheme
        "<SIP:ann@localhost>",              // the scheme in capitals
        "<sip:ann@a.b>",                    // a last name of one character
        "<sip:ann@1.2.3>",                  // three numbers
        "<sip:ann@1.2.3.4.5>",              // five
        "<sip:ann@1234.2.3.4>",             // a number of four digits
        "<sip:ann@ab-.cd>",                 // a name ending in a hyphen
        "<sip:ann@a_b.cd>",                 // an underscore
        "<sip:ann@ab--cd>",                 // two hyphens in a row
        "<sip:ann@-localhost>",             // a host starting with a hyphen
        "<sip:ann@localhost.>",             // ending with a dot
        "<sip:@localhost>",                 // an empty user
        "<sip:ann@localhost>;=a",           // a parameter without a name
        "<sip:ann@localhost>;tag=",         // nor a value
        "*",                                // the wildcard
        "<sip:ann@localhost",               // no closing bracket
        "\"Ann\"",                          // a display name alone
        "",
    };
    return addresses;
}

// The Vias of requests through the proxy and of the answers to the worker's.
const std::vector<std::string>& plainVias() {
    static const std::vector<std::string> vias = {
        "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK3f1c.8a2b.0;i=2",
        "SIP/2.0/UDP 127.0.0.1:5072;received=127.0.0.1;rport=5072;branch=z9hG4bK-31337-1-0",
        "SIP/2.0/tcp 127.0.0.1:41234;rport;branch=z9hG4bK.abc~1",
        "SIP/2.0/UDP ab.cd;rport;received=10.0.0.2;branch=x",
        "SIP/2.0/TLS pbx.example.org:5061;branch=z9hG4bK-1;ttl=5;maddr=10.0.0.1;alias",
        "SIP/2.0/UDP ab;xreceived=1.2.3.4;branchX=1;rport0",
        "SIP/2.0/TCP ab.cd;branch=1, SIP/2.0/UDP ef.gh:1;branch=2,SIP/2.0/WSS ij.kl;branch=3",
        "SIP/2.0/TCP ab",
    };
    return vias;
}

const std::vector<std::string>& otherVias() {
    static const std::vector<std::string> vias = {
        "SIP/2.0/UDP ab;branch=x;received=ab.cd",  // a received name, which the stack reads as no Via
        "SIP/2.0/UDP ab;Received=1.2.3.4",         // received in capitals
        "SIP/2.0/UDP ab;received0=1.2.3.4",        // a name the stack reads as received
        "SIP/2.0/UDP ab;received;branch=x",        // received without an address
        "SIP/2.0/UDP ab;received=1.2.3.4;received=5.6.7.8",
        "SIP/2.0/TCP a;branch=1",                   // a last name of one character
        "SIP/2.0/TCP ab:0;branch=1",                // port 0
        "SIP/2.0/TCP ab:05060;branch=1",            // a leading zero
        "SIP/2.0/TCP ab:99999;branch=1",            // out of range
        "sip/2.0/TCP ab",                           // the protocol in small letters
        "SIP/2.0/T-CP ab",                          // a transport of more than letters
        "SIP / 2.0 / UDP ab",                       // spaces in the protocol
        "SIP/2.0/UDP  ab",                          // two spaces
        "SIP/2.0/UDP [::1]:5060;branch=1",          // an IPv6 host
        "SIP/2.0/UDP ab;branch=1 ,SIP/2.0/UDP cd",  // a space before a comma
        "SIP/2.0/UDP ab;branch=\"1\"",              // a quoted value
        "SIP/2.0/UDP ab;branch=1 ",                 // a trailing space
    };
    return vias;
}

// Headers of one value, as the worker receives them, and shapes of them
// left to the stack (which reads a part of some and other numbers of others).
const std::vector<std::pair<const char*, std::string>>& plainSingles() {
    static const std::vector<std::pair<const char*, std::string>> singles = {
        {"Call-ID", "1-31337@127.0.0.1"},
        {"Call-ID", "a~!*_+-.%@x"},
        {"Call-ID", "9kxgPLVx3S"},
        {"CSeq", "1 INVITE"},
        {"CSeq", "007 SUBSCRIBE"},
        {"CSeq", "999999999 notify"},
        {"CSeq", "0 NOTIFY"},
        {"Content-Length", "0"},
        {"Content-Length", "00"},
        {"Content-Length", "123456789"},
        {"Max-Forwards", "70"},
        {"Max-Forwards", "007"},
        {"Expires", "3600"},
        {"Expires", "0600"},
        {"Event", "presence"},
        {"Event", "presence;id=7"},
        {"Event", "presence.winfo;id=a-b_c~1*!+"},
        {"Event", "dialog;x;id=1"},
        {"Subscription-State", "active;expires=3600"},
        {"Subscription-State", "pending;expires=0600"},
        {"Subscription-State", "terminated;reason=timeout"},
        {"Subscription-State", "terminated;reason=deactivated;retry-after=30"},
        {"Subscription-State", "active"},
        {"Content-Type", "application/pidf+xml"},
        {"Content-Type", "application/sdp"},
        {"Content-Type", "text/plain;charset=UTF-8"},
        {"Content-Type", "multipart/related;type=application.rlmi;x"},
        {"Accept", "application/pidf+xml"},
        {"Accept", "application/sdp;level=1"},
        {"Accept", "application/*"},
        // Sizes a hostile notifier may send: a 30 KB package and state, and
        // as many parameters as the plain shape takes.
        {"Event", std::string(30000, 'p') + ";id=1"},
        {"Subscription-State", "active;" + std::string(30000, 'x') + "=1"},
        {"Content-Type", "a/b;p1;p2;p3;p4;p5;p6;p7;p8;p9;p10;p11;p12;p13;p14;p15;p16"},
    };
    return singles;
}

const std::vector<std::pair<const char*, std::string>>& otherSingles() {
    static const std::vector<std::pair<const char*, std::string>> singles = {
        {"Call-ID", "a b"},
        {"Call-ID", "a;b"},
        {"Call-ID", "a@b@c"},
        {"Call-ID", "@abc"},
        {"Call-ID", "abc@"},
        {"Call-ID", "a(b)"},
        {"CSeq", "1  INVITE"},
        {"CSeq", "1 INV-ITE"},
        {"CSeq", "4294967295 X"},
        {"CSeq", "1"},
        {"CSeq", "x INVITE"},
        {"Content-Length", "-1"},
        {"Content-Length", "4294967295"},
        {"Max-Forwards", "99999999999"},
        {"Expires", "4294967296"},
        {"Expires", "1 "},
        {"i", "abc"},
        {"l", "0"},
        {"call-id", "abc"},
        {"o", "presence"},
        {"event", "presence"},
        {"Event", "presence;"},
        {"Event", "presence ;id=1"},
        {"Event", "presence;id=\"1\""},
        {"Event", "presence;id=1;ID=2"},
        {"Event", "pres ence"},
        {"Event", ""},
        {"Subscription-State", "active; expires=1"},
        {"Subscription-State", "active;expires=1 "},
        {"Subscription-State", ";expires=1"},
        {"c", "application/sdp"},
        {"Content-Type", "application / sdp"},
        {"Content-Type", "application/"},
        {"Content-Type", "/sdp"},
        {"Content-Type", "application"},
        {"Content-Type", "multipart/mixed;boundary=\"abc\""},
        {"Content-Type", "text/plain, text/html"},
        {"Accept", "application/pidf+xml, application/xpidf+xml"},
        {"accept", "application/sdp"},
        {"Content-Type", "a/b;p1;p2;p3;p4;p5;p6;p7;p8;p9;p10;p11;p12;p13;p14;p15;p16;p17"},  // over the plain shape's
        {"Event", "presence;id=1\x01"},
        {"Event", "pr\xC3\xA4sence"},
        {"Subscription-State", "active;expires=1\r\nX: 1"},
    };
    return singles;
}

// A text changed at one to three random places by characters and words
// the grammars treat apart.
std::string mutated(const std::string& original, std::mt19937& random) {
    static const std::string kInserted =
        "\"<>;=:@ ,\\%?'()[]/\t\x01\x7f\x80\xff"
        "aZ09-_.!~*+";
    static const char* const kWords[] = {
        "--",   "sip:", "SIP/2.0", "sips",     ".1",         "0.",     "lr",
        "tag=", ";q=1", "@[::1]",  "SIP/2.0/", ";received=", ";rport", ", SIP/2.0/UDP ab"};
    std::string value = original;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !value.empty(); ++e) {
        const std::size_t at = random() % (value.size() + 1);
        switch (random() % 4) {
            case 0:
                value.insert(at, 1, kInserted[random() % kInserted.size()]);
                break;
            case 1:
                if (at < value.size()) value.erase(at, 1);
                break;
            case 2:
                if (at < value.size()) value[at] = kInserted[random() % kInserted.size()];
                break;
            default:
                value.insert(at, kWords[random() % std::size(kWords)]);
                break;
        }
    }
    return value;
}

TEST_F(PlainHeader, TakesThePlainShapeAsTheStackParsesIt) {
    for (const auto& value : plainAddresses()) {
        for (const char* name : kNames) {
            SCOPED_TRACE(std::string(name) + ": " + value);
            const std::string plain = plainHeader(name, value);
            // The stack's grammar of a route reads no address without
            // angle brackets, and that of a From or a To passes over all
            // addresses after the first; the plain parse leaves those to it.
            const bool bareRoute = value.front() == 's' && std::string_view(name).ends_with("Route");
            const bool list = value.find(">,") != std::string::npos;
            if (bareRoute || (list && (std::string_view(name) == "From" || std::string_view(name) == "To"))) {
                EXPECT_EQ(plain, "nothing");
                continue;
            }
            ASSERT_NE(plain, "nothing");
            const std::string stack = headerByTheStack(name, value);
            EXPECT_TRUE(plain == stack) << "ours:  " << plain << "\nstack: " << stack;
        }
        SCOPED_TRACE(value);
        // The URI alone, as a request line holds it.
        const std::string uri = uriOf(value.substr(0, value.find(">,")));
        if (uri.starts_with("sip")) {
            const std::string plainUri = describedUriAlone(sip::parsePlainUri(uri));
            EXPECT_NE(plainUri, "nothing") << uri;
            EXPECT_EQ(plainUri, describedUriAlone(belle_sip_uri_parse(uri.c_str()))) << uri;
        }
        const std::string plain = described(sip::parsePlainAddress(value));
        if (value.find(">,") != std::string::npos) {
            EXPECT_EQ(plain, "nothing");
            continue;
        }
        ASSERT_NE(plain, "nothing");
        const std::string stack = described(sip::stacksOwnAddressParse(value.c_str()));
        EXPECT_TRUE(plain == stack) << "ours:  " << plain << "\nstack: " << stack;
    }
    std::vector<std::pair<const char*, std::string>> others = plainSingles();
    for (const auto& value : plainVias()) others.emplace_back("Via", value);
    for (const auto& [name, value] : others) {
        SCOPED_TRACE(std::string(name) + ": " + value);
        const std::string plain = plainHeader(name, value);
        ASSERT_NE(plain, "nothing");
        const std::string stack = headerByTheStack(name, value);
        EXPECT_TRUE(plain == stack) << "ours:  " << plain << "\nstack: " << stack;
    }
}

TEST_F(PlainHeader, LeavesEveryOtherShapeAndNameToTheStack) {
    for (const auto& value : otherAddresses()) {
        SCOPED_TRACE(value);
        for (const char* name : kNames) EXPECT_EQ(plainHeader(name, value), "nothing") << name;
        EXPECT_EQ(described(sip::parsePlainAddress(value)), "nothing");
    }
    for (const auto& value : otherVias()) EXPECT_EQ(plainHeader("Via", value), "nothing") << value;
    for (const auto& [name, value] : otherSingles())
        EXPECT_EQ(plainHeader(name, value), "nothing") << name << ": " << value;
    // Compact, differently written and other headers' names.
    for (const char* name : {"f", "t", "m", "from", "TO", "contact", "record-route", "Refer-To", "P-Asserted-Identity"})
        EXPECT_EQ(plainHeader(name, "<sip:ann@localhost>;tag=a"), "nothing") << name;
    for (const char* name : {"v", "via", "VIA"})
        EXPECT_EQ(plainHeader(name, "SIP/2.0/UDP ab;branch=1"), "nothing") << name;
}

// The engine's and the stack's calls of the header parse by name reach the
// program's definition (the loader binds them to the executable's export),
// which hands the plain shape the same object as the stack's own parse and
// leaves every other header to it.
TEST_F(PlainHeader, TheStacksHeaderParseByNameTakesThePlainShapeFirst) {
    using Create = belle_sip_header_t* (*)(const char*, const char*);
    const auto bound = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "belle_sip_header_create"));
    const auto stacks = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "belle_sip_header_create"));
    ASSERT_NE(stacks, nullptr);
    EXPECT_EQ(bound, &belle_sip_header_create);
    EXPECT_NE(bound, stacks);
    sip::setPlainHeaderParseFirst(true);
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"Accept", "application/pidf+xml"},
                                      {"Event", "presence;id=7"},
                                      {"Accept", "application/pidf+xml, application/xpidf+xml"},
                                      {"User-Agent", "Calvoria/1.0"},
                                      {"Subject", "\"quoted\" <b>text</b>"}}) {
        EXPECT_EQ(described(belle_sip_header_create(name, value)), headerByTheStack(name, value))
            << name << ": " << value;
    }
    sip::setPlainHeaderParseFirst(false);
}

TEST_F(PlainHeader, WhateverItTakesOfMutatedHeadersIsTheStacksObject) {
    std::mt19937 random(20270102);
    int taken = 0;
    int tried = 0;
    const auto compare = [&](const char* name, const std::string& value) {
        ++tried;
        const std::string plain = plainHeader(name, value);
        if (plain == "nothing") return;
        ++taken;
        const std::string stack = headerByTheStack(name, value);
        EXPECT_TRUE(plain == stack) << name << ": " << value << "\nours:  " << plain << "\nstack: " << stack;
    };
    for (const auto& original : plainAddresses()) {
        for (int round = 0; round < 1000; ++round) {
            const std::string value = mutated(original, random);
            compare(kNames[random() % std::size(kNames)], value);
            const std::string uri = uriOf(value);
            const std::string plainUri = describedUriAlone(sip::parsePlainUri(uri));
            if (plainUri != "nothing") {
                EXPECT_EQ(plainUri, describedUriAlone(belle_sip_uri_parse(uri.c_str()))) << uri;
            }
            const std::string address = described(sip::parsePlainAddress(value));
            if (address != "nothing") {
                const std::string stack = described(sip::stacksOwnAddressParse(value.c_str()));
                EXPECT_TRUE(address == stack) << value << "\nours:  " << address << "\nstack: " << stack;
            }
        }
    }
    for (const auto& original : plainVias())
        for (int round = 0; round < 1000; ++round) compare("Via", mutated(original, random));
    for (const auto& [name, original] : plainSingles())
        for (int round = 0; round < 300; ++round) compare(name, mutated(original, random));
    // The mutations reach both sides of the shape.
    EXPECT_GT(taken, tried / 10);
    EXPECT_LT(taken, tried);
}

}  // namespace
