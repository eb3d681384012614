#pragma once
// The messaging library's abstract XMPP client. The application interface
// and the bridge reach the chat server only through it; ChatMainImpl is the
// one implementation (on gloox).
//
// Threads: configuration may be called from any thread before a start. The
// connection control and every operation that waits for a server answer run
// on application threads, never on the client's receive thread (they refuse
// there, or the answer could never arrive). Waits are bounded: an operation
// whose answer does not come fails like one whose connection ended.
//
// The operations below keep the interface's slot order. An implementation
// that overrides none of them behaves as a client that never connects:
// requests are refused and lists are empty.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <tuple>

#include <gloox/error.h>

#include "dazerer/Constants.h"
#include "dazerer/GlobalStatusData.h"
#include "dazerer/OmemoMsgData.h"
#include "dazerer/ServerDeviceInfoData.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/keymanagment/PreKeys.h"

namespace duzi {

class DhPublicKey;

class ChatMain {
public:
    // Connection states; getServerConnectionState returns one of them.
    enum ConnectStates : int32_t {
        DONT_CONNECT = 1,   // no connection wanted
        DISCONNECTED = 2,   // not connected; waits for reConnectClient
        CONNECTING = 3,     // transport up, login not yet complete
        CONNECTED = 4,      // logged in; the heartbeat runs
    };

    // The part of the global status a store changes.
    enum WhatToStore : int32_t {
        CHOSEN_STATUS = 0,
        AUTO_STATUS = 1,
        PHONE_STATUS = 2,
    };

    virtual ~ChatMain() = default;

    // Configuration; takes effect at the next startClient.
    virtual void setJidName(const std::string& /*jid*/, const std::string& /*password*/) {}
    virtual std::string getJidName() { return {}; }
    virtual void setServerName(const std::string& /*server*/) {}
    virtual void setPortNumber(int /*port*/) {}

    // Connects and logs in; blocks until the first attempt has an outcome
    // (bounded): 0, or XMPP_NO_JID_NAME, XMPP_CONNECTION_FAILED,
    // XMPP_DISCONNECTED, XMPP_NO_CARBON_COPY, XMPP_START_CLIENT_WRONG,
    // XMPP_AUTH_FAILED. Every start must be followed by stopClient(true)
    // before the next one.
    virtual int startClient() { return XMPP_CONNECTION_FAILED; }
    // Why the last connection could not be made, when that is known (a
    // refused server certificate); empty otherwise.
    virtual std::string connectFailure() { return {}; }
    // Ends the connection and the receive thread; with join true waits for
    // the thread (at most about one receive time-out).
    virtual void stopClient(bool /*join*/) {}
    // Closes the connection; the receive thread waits for reConnectClient.
    virtual void disconnectClient() {}
    // Asks a waiting receive thread to connect again. The library never
    // reconnects by itself.
    virtual void reConnectClient() {}
    virtual int getServerConnectionState() { return DONT_CONNECT; }

    // Sends a plain chat message (subject left out when empty): 0, or
    // XMPP_CANNOT_SEND (an empty recipient, message or id; not connected),
    // XMPP_NO_JID_NAME (the recipient is no JID).
    virtual int32_t sendMessage(const std::string& /*recipient*/, const std::string& /*message*/,
                                const std::string& /*subject*/, const std::string& /*messageId*/)
    {
        return XMPP_CANNOT_SEND;
    }
    // Sends an OMEMO message, archived by the server, with a fallback body
    // chosen by messageType; frees data. 0, or XMPP_CANNOT_SEND (no data,
    // receiver or keys), XMPP_CONNECTION_FAILED, XMPP_NO_JID_NAME.
    virtual int32_t sendOmemoMessage(std::unique_ptr<OmemoMsgData_> data, uint32_t /*messageType*/)
    {
        return data && !data->receiver.empty() && data->keys && !data->keys->empty() ? XMPP_CONNECTION_FAILED
                                                                                      : XMPP_CANNOT_SEND;
    }

    // Publishes this device's key bundle (identity public key, signed
    // pre-key, one-time pre-keys); true when it was published.
    virtual bool updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                                 std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                                 std::unique_ptr<PreKeys::PreKeyList>& preKeys) = 0;
    // Reads one device's key bundle (its chosen one-time pre-key first):
    // (bundle, SUCCESS), or (null, ILLEGAL_ARGUMENT when refused,
    // CORRUPT_DATA for more than one item, NO_KEY_BUNDLE_XMPP_ERROR for any
    // other failure, an incomplete bundle included).
    virtual std::tuple<std::unique_ptr<KeyProvisioning::KeyBundleOmemo>, int> readKeyBundle(
        const std::string& /*user*/, const std::string& /*deviceId*/)
    {
        return {nullptr, ILLEGAL_ARGUMENT};
    }

    // Service discovery: the features (info) or the node names (items, of the
    // bare JID) of an entity; null when refused, failed or unanswered.
    virtual std::unique_ptr<std::list<std::string>> getDiscoInfo(const std::string& /*jid*/) { return nullptr; }
    virtual std::unique_ptr<std::list<std::string>> getDiscoItems(const std::string& /*jid*/) { return nullptr; }

    // Roster and presence subscriptions. Refused (a warning in the log, no
    // effect) on the receive thread, for an invalid JID and when not
    // connected. Server errors for these changes are only logged.
    virtual void subscribeToRoster(const std::string& /*jid*/, const std::string& /*name*/,
                                   std::unique_ptr<std::list<std::string>> /*groups*/,
                                   const std::string& /*message*/) {}
    virtual void synchronizeRoster() {}
    virtual void addToRoster(const std::string& /*jid*/, const std::string& /*name*/,
                             std::unique_ptr<std::list<std::string>> /*groups*/) {}
    virtual void unsubscribeFromRoster(const std::string& /*jid*/, const std::string& /*message*/) {}
    virtual void cancelFromRoster(const std::string& /*jid*/, const std::string& /*message*/) {}
    virtual void removeFromRoster(const std::string& /*jid*/) {}
    // The roster item's JSON; null when absent or refused.
    virtual std::unique_ptr<std::string> getRosterItem(const std::string& /*jid*/) { return nullptr; }
    // The bare JIDs of the roster; an empty list without a client.
    virtual std::unique_ptr<std::list<std::unique_ptr<std::string>>> getRosterListNames()
    {
        return std::make_unique<std::list<std::unique_ptr<std::string>>>();
    }
    virtual void ackSubscriptionRequest(const std::string& /*jid*/, bool /*accept*/) {}
    // Puts the own bare JID into the own roster with a subscription; 0, or
    // GENERIC_ERROR when refused.
    virtual int checkAndSetOwnRosterEntry() { return GENERIC_ERROR; }

    // The OMEMO device list on the own PEP service. Writes return the
    // publish request's id, or "" with the error. A write follows only a
    // read that succeeded; the own add, update and remove run one at a time.
    // Adds this device; a device with the same hardware identifier is
    // replaced (and its bundle node deleted); an id already listed gives
    // (modify, not-acceptable).
    virtual std::tuple<std::string, std::unique_ptr<gloox::Error>> addDeviceToList(
        const std::string& /*deviceId*/, const std::string& /*deviceName*/, const std::string& /*hwIdentifier*/)
    {
        return {std::string(), refused()};
    }
    // A user's list (own or a contact's, read with a "to" or "both"
    // subscription). Never null; an error whenever the list could not be
    // read; a list that does not exist is empty without error.
    virtual std::tuple<std::unique_ptr<DeviceInfoList>, std::unique_ptr<gloox::Error>> readDeviceList(
        const std::string& /*user*/)
    {
        return {std::make_unique<DeviceInfoList>(), refused()};
    }
    // Renames an own entry, renews its time and moves it to the end.
    virtual std::tuple<std::string, std::unique_ptr<gloox::Error>> updateDeviceList(
        const std::string& /*deviceId*/, const std::string& /*deviceName*/)
    {
        return {std::string(), refused()};
    }
    // Deletes the own bundle node of a device; null on success.
    virtual std::unique_ptr<gloox::Error> removeKeyBundleFromServer(const std::string& /*deviceId*/)
    {
        return refused();
    }
    // Removes an entry of the own list (publishes an empty list for the last).
    virtual std::unique_ptr<gloox::Error> removeDeviceIdFromServer(const std::string& /*deviceId*/)
    {
        return refused();
    }

    // Asks the own archive for every message since sinceMs (milliseconds
    // since 1970), page after page until the archive says it is complete;
    // true when every page was accepted. The messages arrive as message
    // descriptors while it runs.
    virtual bool queryMessages(int64_t /*sinceMs*/) { return false; }

    // Receive time-out (>= 100 ms), ping interval (>= 1 s), unanswered pings
    // that end the connection (>= 2); false and no change otherwise.
    virtual bool configureHeartbeatMonitor(int /*receiveTimeoutMs*/, int /*beatSeconds*/, int /*missedBeats*/)
    {
        return false;
    }
    virtual std::tuple<int, int, int> getHeartbeatMonitorConfig() { return {0, 0, 0}; }

    // The user's global status on the own PEP service: status 1..3 (else
    // CORRUPT_DATA), its text (cut to 512 bytes) and expiry (ms since 1970).
    // SUCCESS or a negative code; nothing is written unless the stored
    // status could be read first. Sends the own presence on success.
    virtual int storeGlobalStatusPep(WhatToStore /*what*/, int /*status*/, const std::string& /*message*/,
                                     long long /*validUntil*/)
    {
        return WRONG_THREAD;
    }
    // A user's global status (own, or a contact's with a "to" or "both"
    // subscription); never null: a failure is a record whose status is the
    // negative code and whose statusMessage its text. With
    // updateOwnPresence the own status, when it changed, becomes the own
    // presence.
    virtual std::unique_ptr<GlobalStatusData_> loadGlobalStatusPep(const std::string& /*user*/,
                                                                   bool /*updateOwnPresence*/)
    {
        auto failed = std::make_unique<GlobalStatusData_>();
        failed->status = NOT_CONNECTED;
        *failed->statusMessage = "PEP: Not Connected to Server";
        return failed;
    }

    // Feeds XML into the client's stream parser as if the server had sent
    // it; the stanzas are dispatched on the calling thread. 0, or
    // NOT_INITIALIZED without a client.
    virtual int processReceivedRawXml(const std::string& /*xml*/) { return NOT_INITIALIZED; }

protected:
    static std::unique_ptr<gloox::Error> refused()
    {
        return std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
    }
};

} // namespace duzi
