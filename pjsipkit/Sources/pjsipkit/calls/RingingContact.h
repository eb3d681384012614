#pragma once
// The Contact of the layer's 180 Ringing.
//
// The engine sends its ringing answer without a Contact unless the caller
// asked for reliable provisional answers, although the answer's To tag makes
// an early dialog: the caller (or the PBX it called through) then has no
// address to send a request inside that dialog to, and an UPDATE telling
// the callee who is calling now cannot reach the program. While a scope
// lives on a thread, a provisional answer to an INVITE sent there without a
// Contact gets the INVITE's Request-URI as its Contact: the address the
// caller's proxy reached the program at (a registrar puts the registered
// contact there). The call's final answer names the engine's own contact,
// which then replaces it. The stack's answer send, defined in front of the
// stack's own (AnswerSend.cpp), passes each answer through addRingingContact.

typedef struct belle_sip_server_transaction belle_sip_server_transaction_t;
typedef struct _belle_sip_response belle_sip_response_t;

namespace sip {

// Adds the Contact to `response`, about to be sent on `transaction`, when a
// scope lives on this thread and the response is such an answer.
void addRingingContact(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response);

class RingingContactScope {
public:
    RingingContactScope();
    ~RingingContactScope();
    RingingContactScope(const RingingContactScope&) = delete;
    RingingContactScope& operator=(const RingingContactScope&) = delete;

private:
    bool previous_;
};

}  // namespace sip
