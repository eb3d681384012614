#pragma once
// Which digest challenges the engine may answer with an account's password.
// The engine answers every 401/407 whose user name fits an account, in any
// realm, from any host its request went to: a host a call reached outside
// the PBX, or a callee behind it naming a realm of its own, would collect a
// digest of the password for its own nonce. The registrar is the one server
// an account trusts: the realms it challenges a REGISTER with, and the host
// that REGISTER went to, are learned per account domain (the From domain);
// any other request's challenge is answered only when each of its realms is
// such a realm and the request went to that host (or, inside a dialog, along
// the route the PBX recorded). Everything else is refused with one log line.
//
// The engine offers no hook between a challenge and its answer: the judge
// sits in front of the SIP stack's public function that answers challenges
// (belle_sip_provider_add_authorization, defined in ChallengeGuard.cpp with
// the two setters through which the engine hands its password and digest to
// the stack, all exported by every program with the layer). A refused
// challenge takes the engine's own road for one it has no credentials for.
// Any thread; the state is shared by the process's engines.

#include <functional>
#include <string>

typedef struct _belle_sip_request belle_sip_request_t;
typedef struct _belle_sip_response belle_sip_response_t;

namespace sip {

enum class ChallengeVerdict {
    answer,        // answered with the account's password
    foreignRealm,  // a realm the registrar never used
    foreignHost,   // the request went to a host other than the registrar
};

// Judges (and for a REGISTER learns from) the challenge `response` to `request`.
ChallengeVerdict judgeChallenge(belle_sip_request_t* request, belle_sip_response_t* response);

// Told (on the SIP worker, after the engine has handled the response) the
// Call-ID of each request whose challenge was refused: the engine keeps such
// a request waiting for credentials that never come, so the layer ends its
// call. One handler for the process; a new one replaces the last.
void setChallengeRefusalHandler(std::function<void(const std::string& callId)> handler);

// Forgets every learned registrar (tests).
void forgetChallengeRegistrars();

}  // namespace sip
