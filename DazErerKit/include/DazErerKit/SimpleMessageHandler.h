#pragma once
// One-shot chat operations for short-lived processes that do not run the
// chat engine: send one message, decrypt one pushed message, publish the own
// presence. Each call builds the bridge's limited library instance from the
// start parameters, does its one operation and releases it before
// returning.
//
// While a send or a decrypt runs, a lock observer watches the database lock
// folder of the start parameters and wakes the library's lock wait as soon
// as another process (the application's full engine) gives the lock up.
// The observers live in a process-wide registry, one per running call,
// guarded by a lock, and every call removes its own before it returns.
//
// Threads: all operations are synchronous and block the caller (a decrypt
// up to its time-out). Calls from several threads are allowed; the bridge
// keeps one limited instance at a time and refuses a second one (-36).
// Errors: DazErerError withCode with the library's code and text (a
// decrypt's time-out is -56), or the reading error of a descriptor text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "DazErerKit/KitError.h"
#include "DazErerKit/Models.h"
#include "DazErerKit/PEPState.h"
#include "DazErerKit/SetupData.h"
#include "DazErerKit/UUID.h"

namespace dazererkit {

// A decrypted message.
struct LimitedMessageResult {
    ReceiveMessageModel messageDescriptor;
    std::optional<AttachmentDescriptorModel> attachmentDescriptor;  // when the message carries one
    std::optional<CommandOrSyncModel> commandOrSync;                // when it carries message attributes
};

class SimpleMessageHandler {
public:
    SimpleMessageHandler() = delete;

    // Sends one message (end-to-end encrypted when `secure`) and returns its
    // new time-based identifier; `msgID` is not used: every message gets a
    // new identifier of the time of the call.
    static KitResult<UUID> sendMessage(const SetupData& setupData, const std::optional<std::string>& text,
                                       const std::optional<UUID>& msgID, const std::string& to,
                                       const std::optional<std::string>& attachmentDescriptor,
                                       const std::optional<std::string>& messageAttributes, bool secure);

    // Decrypts the message `targetMsgId` of a pushed XMPP stanza, waiting at
    // most `timeout` seconds (for the lock and the library).
    static KitResult<LimitedMessageResult> decryptMessage(const SetupData& setupData, const std::string& payload,
                                                          double timeout, const std::string& targetMsgId);

    // Publishes the own chosen presence and returns the library code;
    // `unknown` is not published (0, nothing sent).
    static int32_t updateOwnPEPStatusLimited(const SetupData& setupData, const PEPState& pepState);
    // Publishes a global state number with a text; returns the library code.
    static int32_t storeGlobalStatusLimited(const SetupData& setupData, int32_t status,
                                            const std::optional<std::string>& statusText);

    // Lock observers of calls now running.
    static std::size_t registeredObserverCount();
};

}  // namespace dazererkit
