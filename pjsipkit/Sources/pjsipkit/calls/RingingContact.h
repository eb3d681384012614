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
// which then replaces it. Like the challenge guard, this defines the stack's
// answer send in front of the stack's own (RingingContact.cpp).

namespace sip {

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
