// The stack's answer send, in front of the stack's own: every answer the
// engine (or the request guard) sends to a request passes here, where the
// ringing answer gets its Contact (calls/RingingContact.h), the stack's
// refusals inside a ringing call leave the call ringing, and the engine's
// refusals get their log line (RequestGuard.h). Runs on the SIP worker thread.

#include "RequestGuard.h"
#include "StackFunction.h"
#include "calls/RingingContact.h"

#include <belle-sip/belle-sip.h>

extern "C" {

void belle_sip_server_transaction_send_response(belle_sip_server_transaction_t* t, belle_sip_response_t* resp) {
    using Send = void (*)(belle_sip_server_transaction_t*, belle_sip_response_t*);
    static const Send real = sip::stacksOwnFunction<Send>("belle_sip_server_transaction_send_response");
    sip::addRingingContact(t, resp);
    if (!sip::correctRefusalInRingingCall(t, resp)) sip::noteEngineAnswer(t, resp);
    if (real) real(t, resp);
}

}  // extern "C"
