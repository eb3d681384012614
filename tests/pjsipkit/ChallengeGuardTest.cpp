// Which digest challenges the engine may answer, on requests and responses
// as the engine's SIP stack parses them: the registrar's realms and host are
// learned from the challenge to a REGISTER; another request's challenge is
// answered only in those realms, and only when it went to that host or,
// inside a dialog, along a recorded route.

#include "accounts/ChallengeGuard.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

#include <string>

namespace sip {
namespace {

std::string request(const std::string& method, const std::string& uri, const std::string& extra = {}) {
    return method + " " + uri + " SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 127.0.0.1:5099;branch=z9hG4bK.1\r\n"
           "From: <sip:anna@pbx.example>;tag=a1\r\n"
           "To: <sip:201@pbx.example>" + extra + "\r\n"
           "Call-ID: c1\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
}

// Takes the realms as one comma-separated list and writes a WWW-Authenticate header for each; an
// empty list gives a 401 without a challenge.
std::string challenge(const std::string& realms) {
    std::string text = "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/TCP 127.0.0.1:5099;branch=z9hG4bK.1\r\n"
                       "From: <sip:anna@pbx.example>;tag=a1\r\nTo: <sip:201@pbx.example>;tag=b1\r\n"
                       "Call-ID: c1\r\nCSeq: 1 INVITE\r\n";
    std::size_t at = 0;
    while (at < realms.size()) {
        // For "pbx,elsewhere.example" the first turn finds the comma at 3, takes "pbx" and goes on
        // at 4. The second finds none, and substr cuts the oversized length down to the rest of
        // the text.
        const auto end = realms.find(',', at);
        text += "WWW-Authenticate: Digest realm=\"" + realms.substr(at, end - at) + "\", nonce=\"n\"\r\n";
        // The case without a comma needs its own branch: npos + 1 wraps to 0 and the loop would
        // begin again at the first realm without end.
        at = end == std::string::npos ? realms.size() : end + 1;
    }
    return text + "Content-Length: 0\r\n\r\n";
}

ChallengeVerdict judge(const std::string& requestText, const std::string& responseText) {
    belle_sip_message_t* req = belle_sip_message_parse(requestText.c_str());
    belle_sip_message_t* resp = belle_sip_message_parse(responseText.c_str());
    EXPECT_TRUE(req && resp) << requestText;
    // The expectation above has already failed the test by now; returning only keeps a null
    // message from reaching the casts below.
    if (!req || !resp) return ChallengeVerdict::answer;
    // These references hold both messages through the judgement; each is given back once the
    // verdict is stored.
    belle_sip_object_ref(req);
    belle_sip_object_ref(resp);
    const auto verdict = judgeChallenge(BELLE_SIP_REQUEST(req), BELLE_SIP_RESPONSE(resp));
    belle_sip_object_unref(req);
    belle_sip_object_unref(resp);
    return verdict;
}

TEST(ChallengeGuardTest, OnlyTheRegistrarsRealmsOnRequestsToItOrAlongARecordedRoute) {
    // What was learned outlives a single call of judge, so it is cleared before the first
    // expectation, which needs an empty state, and again at the end for tests that run later in
    // this process.
    forgetChallengeRegistrars();
    const std::string server = "sip:pbx.example:5070;transport=tcp";
    EXPECT_EQ(judge(request("INVITE", "sip:201@pbx.example:5070;transport=tcp"), challenge("pbx")),
              ChallengeVerdict::foreignRealm)
        << "no realm is known before the registrar challenged a REGISTER";
    // This call is also the setup for the table: it teaches the realm "pbx" and the host
    // pbx.example with port 5070, and without it the rows expecting an answer would fail.
    EXPECT_EQ(judge(request("REGISTER", server), challenge("pbx")), ChallengeVerdict::answer);

    struct Row {
        const char* name;
        std::string request;
        std::string realms;
        ChallengeVerdict verdict;
    };
    // The first row differs from the learned address in letter case only. In the last two rows the
    // request URI names the peer, and the Route header alone turns foreignHost into answer. The
    // earlier Route row has no To tag, so it counts as outside a dialog and is refused although
    // its URI names the registrar.
    const Row rows[] = {
        {"the registrar's realm on a call to it", request("INVITE", "sip:201@PBX.example:5070;transport=TCP"), "pbx",
         ChallengeVerdict::answer},
        {"a subscription to it", request("SUBSCRIBE", "sip:202@pbx.example:5070"), "pbx", ChallengeVerdict::answer},
        {"a realm of the callee's own", request("INVITE", "sip:201@pbx.example:5070"), "elsewhere.example",
         ChallengeVerdict::foreignRealm},
        {"one foreign realm beside the registrar's", request("INVITE", "sip:201@pbx.example:5070"),
         "pbx,elsewhere.example", ChallengeVerdict::foreignRealm},
        {"no challenge header", request("INVITE", "sip:201@pbx.example:5070"), "", ChallengeVerdict::foreignRealm},
        {"the registrar's realm from another host", request("INVITE", "sip:201@127.0.0.3"), "pbx",
         ChallengeVerdict::foreignHost},
        {"another port of the registrar's host", request("INVITE", "sip:201@pbx.example:5071"), "pbx",
         ChallengeVerdict::foreignHost},
        {"routed to another host outside a dialog",
         request("INVITE", "sip:201@pbx.example:5070", "\r\nRoute: <sip:127.0.0.3;lr>"), "pbx",
         ChallengeVerdict::foreignHost},
        {"inside a dialog along the recorded route",
         request("BYE", "sip:201@127.0.0.9:5090", ";tag=b1\r\nRoute: <sip:10.0.0.1:5070;lr>"), "pbx",
         ChallengeVerdict::answer},
        {"inside a dialog straight to the peer", request("BYE", "sip:201@127.0.0.9:5090", ";tag=b1"), "pbx",
         ChallengeVerdict::foreignHost},
    };
    // No row is a REGISTER, so none may teach a realm: elsewhere.example is refused in one row and
    // still unknown in the next.
    for (const auto& row : rows) EXPECT_EQ(judge(row.request, challenge(row.realms)), row.verdict) << row.name;
    forgetChallengeRegistrars();
}

}  // namespace
}  // namespace sip
