#pragma once
// What the engine's SIP stack reads from its connections, before it parses
// a message: what each read returns is followed message by message and
// stray bytes between messages never reach the stack (InputFraming.h);
// every received message is checked on its raw bytes (RawMessageCheck.h)
// and a refused one is parsed as its stand-in, marked for the request
// guard, an accepted one of the plain shape without the stack's
// whole-block lexer (PlainHeaderBlock.h); and the guard learns the true
// peer of the connection a request came on (for a datagram, its source),
// never an address the sender writes into the message. Like the request
// guard, this defines public functions of the stack in the program, in
// front of the stack's own (see ChannelInput.cpp). Runs on the SIP worker
// thread.

#include "RequestGuard.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

typedef struct _belle_sip_message belle_sip_message_t;

namespace sip {

// The far end of the connection whose input the stack is reading on this
// thread; nothing outside such a read.
std::optional<PeerAddress> receivingPeer();

// Makes the top Via of a request read on this thread name the connection's
// far end where its "received" or "rport" says otherwise: a sender writes
// those itself when its Via already names its true address, and answers
// would follow them to a host or port of its choosing.
void pointViaAtPeer(belle_sip_request_t* request);

// Stands in for a connection's far end on this thread while it lives (for
// messages parsed without a connection).
class ReceivingPeerScope {
public:
    explicit ReceivingPeerScope(std::optional<PeerAddress> peer);
    ~ReceivingPeerScope();
    ReceivingPeerScope(const ReceivingPeerScope&) = delete;
    ReceivingPeerScope& operator=(const ReceivingPeerScope&) = delete;

private:
    std::optional<PeerAddress> previous_;
};

enum class InputRefusal {
    none,
    answer,          // refused on its raw bytes; a 400 can be formed
    drop,            // refused on its raw bytes; no answer can be formed
    answerTooLarge,  // larger than a SIP message, its body passed over; a 513 can be formed
};

// Whether the message is the stand-in of one refused on its raw bytes.
InputRefusal inputRefusal(belle_sip_message_t* message);

// Notes that the call `callId` (its INVITE read on this thread) came on the
// connection being read. A PBX that reached the program over a connection
// can cancel the call only along it: once the far end closes it (the PBX
// restarted or gone), nobody can.
void noteCallOnThisConnection(std::string_view callId);

// Hands each call noted on a connection its far end has closed since to
// `mine`, which says whether it took it; the calls nobody takes are
// forgotten after a while.
void takeCallsOfClosedConnections(const std::function<bool(const std::string&)>& mine);

// The stack's own parse of a header block (ending in its empty line), behind
// the program's definition in front of it: what a block of another shape
// than the plain one is parsed by, and what the plain parse must equal.
belle_sip_message_t* stacksOwnParse(const char* block, std::size_t length, std::size_t* read);

// The longest time one read of a connection's input held the worker
// (parsing what came and handing every message of it to the engine) since
// the last call, which starts the next measure. The time the worker's thread
// was ready but the machine ran others is left out.
std::chrono::microseconds takeLongestInputRead();

}  // namespace sip
