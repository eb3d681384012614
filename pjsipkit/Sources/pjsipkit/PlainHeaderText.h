#pragma once
// The text of headers of the plain shape (PlainHeader.h), cut into its
// parts as the SIP stack's grammar reads them, or refused. No part of the
// stack is used here: the parts are views into the text cut.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sip::plain {

// At most this many parameters in a list, and values in a header: more is
// not the plain shape.
constexpr std::size_t kMostParameters = 16;
constexpr std::size_t kMostValues = 8;

struct Parameter {
    std::string_view name;
    std::optional<std::string_view> value;
};

struct Parameters {
    std::array<Parameter, kMostParameters> items;
    std::size_t count = 0;
};

struct Address {
    std::optional<std::string_view> display;
    bool secure = false;
    std::string_view user;
    std::string_view host;
    int port = 0;
    Parameters uriParameters;
    Parameters parameters;
};

struct Via {
    std::string_view transport;
    std::string_view host;
    int port = 0;
    std::optional<std::string_view> received;
    Parameters parameters;
};

// How the stack's grammar reads an address without angle brackets: in a
// route not at all, in a From, To or Contact with the parameters after it
// as the header's own, and as an address alone with them as the address's.
enum class Bare { none, headerParameters, uriParameters };

// Each cut reads from `at` and leaves it after what it read; false when the
// text there is not of the plain shape.

// "sip:user@host:port;params" (or sips:), the parameters only where
// `withParameters`.
bool cutUri(std::string_view text, std::size_t& at, bool withParameters, Address& address);

// One address: "display" <uri>;params, or a bare uri as `bare` says.
bool cutAddress(std::string_view text, std::size_t& at, Bare bare, Address& address);

// "SIP/2.0/TCP host:port;name=value": the stack keeps a "received"
// address apart from the other parameters, reads every name that begins
// with "received" as that one and makes no Via of a received name, so only
// an exact ";received=" with four numbers is taken.
bool cutVia(std::string_view text, std::size_t& at, Via& via);

// Values after a comma and any spaces, each cut by `cut`, at most
// `items.size()` of them; `list`: whether more than one may come.
template <class Item, std::size_t N, class Cut>
std::size_t cutList(std::string_view value, bool list, std::array<Item, N>& items, Cut cut) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        if (count == items.size() || !cut(value, at, items[count])) return 0;
        ++count;
        if (at == value.size()) return count;
        if (!list || value[at] != ',') return 0;
        ++at;
        while (at < value.size() && value[at] == ' ') ++at;
    }
}

// A word and its parameters, the whole value: an Event's package
// ("presence;id=7") or a Subscription-State's state ("active;expires=600").
struct Worded {
    std::string_view word;
    Parameters parameters;
};
bool cutWorded(std::string_view value, Worded& worded);

// "type/subtype;name=value", the whole value of a Content-Type, without a
// space anywhere (the stack's grammar takes spaces around the slash).
struct MediaType {
    std::string_view type;
    std::string_view subtype;
    Parameters parameters;
};
bool cutMediaType(std::string_view value, MediaType& media);

// A number of one to nine digits (within what the stack's numbers hold).
std::optional<int> plainNumber(std::string_view text);

// "id" or "id@host" of letters, digits and - _ . ! ~ * + %: the stack
// passes over what follows a space, a semicolon or a second "@".
bool isPlainCallId(std::string_view value);

struct Sequence {
    int number = 0;
    std::string_view method;
};

// "number METHOD", the method of letters.
std::optional<Sequence> cutSequence(std::string_view value);

}  // namespace sip::plain
