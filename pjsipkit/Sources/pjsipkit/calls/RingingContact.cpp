/*
 * A scope object raises a per-thread flag, and the send hook edits a response only while that flag
 * is up.
 */
#include "RingingContact.h"

#include "../RequestGuard.h"

#include <belle-sip/belle-sip.h>

#include <cstring>
#include <utility>

namespace sip {
namespace {

thread_local bool tRinging = false;

}  // namespace

void addRingingContact(belle_sip_server_transaction_t* transaction, belle_sip_response_t* response) {
    if (!tRinging || !transaction || !response) return;
    // The stack adds the To tag as it sends any answer but a 100.
    const int code = belle_sip_response_get_status_code(response);
    // Codes 101 to 199 go on, so 183 qualifies as well as 180.
    if (code <= 100 || code >= 200) return;
    auto* message = BELLE_SIP_MESSAGE(response);
    if (belle_sip_message_get_header(message, "Contact")) return;
    belle_sip_request_t* invite = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    const char* method = invite ? belle_sip_request_get_method(invite) : nullptr;
    if (!method || std::strcmp(method, "INVITE") != 0) return;
    addContactOfTarget(response, invite);
}

RingingContactScope::RingingContactScope() : previous_(std::exchange(tRinging, true)) {}

// Restoring the saved value instead of false lets scopes nest: after an inner one ends, the outer
// still applies.
RingingContactScope::~RingingContactScope() { tRinging = previous_; }

}  // namespace sip
