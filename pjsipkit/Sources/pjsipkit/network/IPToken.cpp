/*
 * Formats the token's three strings, quoted but unescaped, as one text.
 */
#include <pjsipkit/network/IPToken.h>

namespace sip {

std::string IPToken::description() const {
    return "IPToken(anyToken: \"" + anyToken + "\", v4Token: \"" + v4Token + "\", v6Token: \"" + v6Token + "\")";
}

}  // namespace sip
