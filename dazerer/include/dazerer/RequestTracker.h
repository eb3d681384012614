#pragma once
// Joins a thread that sends an XMPP request to the receive thread that gets
// its answer. The requester registers the request id (while it still holds
// the lock under which the receive thread dispatches, so the answer cannot
// come first), then waits; the receive thread delivers the answer under the
// same id. Every wait ends: with the answer, when the connection ends
// (abortPendingInProgressItems), or after the request time-out, the last two
// with the error (cancel, remote-server-not-found).
//
// Thread-safe. Ids are the stanza ids gloox gives a request, or context
// numbers made here (decimal text).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gloox/error.h>

#include "dazerer/GlobalStatusData.h"
#include "dazerer/ServerDeviceInfoData.h"
#include "dazerer/keymanagment/KeyProvisioning.h"

namespace duzi {

// The outcome of one tracked request.
struct GlooxCallbackResult {
    bool resultReady = false;
    // Set when the request failed: the stanza error type and condition.
    std::unique_ptr<gloox::Error> error;
    // Disco features or disco item node names.
    std::unique_ptr<std::list<std::string>> nameList;
    std::unique_ptr<GlobalStatusData_> globalStatus;
    std::unique_ptr<DeviceInfoList> deviceList;
    std::unique_ptr<KeyProvisioning::KeyBundleOmemo> keyBundle;
    // An archive page: the archive said it is complete; the archive id of
    // the page's last message (empty when none).
    bool archiveComplete = false;
    // The id the request was sent under (publish-subscribe requests).
    std::string requestId;
    std::string archiveLast;

    static std::unique_ptr<GlooxCallbackResult> ready();
    static std::unique_ptr<GlooxCallbackResult> failed(gloox::StanzaErrorType type, gloox::StanzaError condition);
};

class RequestTracker {
public:
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{30000};

    // isConnected tells whether a new request can be answered at all.
    explicit RequestTracker(std::function<bool()> isConnected);

    void setRequestTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds requestTimeout() const { return timeout_.load(); }

    // Registers id; when not connected the entry is at once ready with
    // (cancel, remote-server-not-found). A registered id keeps its entry.
    void addIdInProgress(const std::string& id);
    // Draws a random context number in 0..2^31-1, writes it in decimal into
    // id, registers it and returns it.
    int32_t createAndInsertContextId(std::string& id);

    bool hasInProgressMap(const std::string& id);
    bool hasResultInProgressMap(const std::string& id);
    // Removes and returns id's result; (cancel, undefined-condition) when id
    // is not registered.
    std::unique_ptr<GlooxCallbackResult> getResultFromProgressMap(const std::string& id);

    // Registers id if needed, waits until its result is ready (or the
    // request time-out passes, which fails it like an abort), and takes it.
    std::unique_ptr<GlooxCallbackResult> waitForResult(const std::string& id);

    // Receive thread: stores the result when id is registered (otherwise it
    // is dropped) and wakes the waiters. True when stored.
    bool deliver(const std::string& id, std::unique_ptr<GlooxCallbackResult> result);

    // Fails every pending request with (cancel, remote-server-not-found);
    // the entries stay until their waiters take them.
    void abortPendingInProgressItems();

private:
    void addIdLocked(const std::string& id);
    bool readyLocked(const std::string& id) const;
    std::unique_ptr<GlooxCallbackResult> takeLocked(const std::string& id);

    std::function<bool()> isConnected_;
    std::atomic<std::chrono::milliseconds> timeout_{DEFAULT_REQUEST_TIMEOUT};
    std::mutex progressLock;
    std::condition_variable progressCondition;
    std::map<std::string, std::unique_ptr<GlooxCallbackResult>> inProgressMap;
};

} // namespace duzi
