#pragma once
// The bridge's process-wide state, shared by its source files: the full and
// the limited engine (each a slot that keeps an engine alive for every call
// that uses it), the five blocks and the limited mode's locks.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "DazErerKit/AppInterfaceBridge.h"
#include "dazerer/ChatMain.h"
#include "dazerer/interfaceApp/AppInterface.h"
#include "dazerer/storage/RawDataStore.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace dazererkit::bridge {

// One engine with its XMPP client (null when it has none). The client
// belongs to the engine.
struct HeldEngine {
    std::unique_ptr<duzi::AppInterface> engine;
    duzi::ChatMain* client = nullptr;
    ~HeldEngine();
};

// A holder that may be absent, present without an engine, or hold one.
class EngineSlot {
public:
    // The held engine, kept alive by the caller's copy; null when none.
    std::shared_ptr<HeldEngine> get() const;
    bool present() const;
    void put(std::shared_ptr<HeldEngine> engine);
    // Makes the holder present and empty.
    void makeEmpty();
    // Takes the engine out; the holder becomes absent (or stays present
    // and empty with keepPresent).
    std::shared_ptr<HeldEngine> take(bool keepPresent = false);

private:
    mutable std::mutex mutex_;
    bool present_ = false;
    std::shared_ptr<HeldEngine> engine_;
};

// Stops the engine's XMPP client, waits until no other call uses the
// engine, and destroys it (which joins its command thread).
void destroyEngine(std::shared_ptr<HeldEngine> held);

struct BridgeState {
    EngineSlot wrapper;
    EngineSlot wrapperLimited;

    std::mutex blocksMutex;
    AppInterfaceBridge::LoggingFunc loggingFunc;
    AppInterfaceBridge::ReceiveCallback receiveCallback;
    AppInterfaceBridge::StateReportCallback stateReportCallback;
    AppInterfaceBridge::NotifyCallback notifyCallback;
    AppInterfaceBridge::HttpHelperFunc httpFunc;

    // Start, logoff and delete of the full engine run one at a time.
    std::mutex lifecycle;
    // How the XMPP client of a start is made.
    std::mutex factoryMutex;
    std::string caFile;
    AppInterfaceBridge::ChatClientFactory clientFactory;

    std::mutex synchronizeActivation;
    std::mutex singleActionLock;
    std::condition_variable singleActionCv;
    std::chrono::milliseconds limitedWaitLimit{std::chrono::seconds(120)};
};

BridgeState& state();

// The bridge's own small logger: the log block with the bridge's tag.
void infoLog(const std::string& text);

// Library log callback.
void doLog(void* context, const char* tag, const char* line);

// The engine's callbacks.
int32_t receiveMessageCallback(const std::string& descriptor, const std::string& attachment,
                               const std::string& attributes);
void messageStateReport(int64_t id, int32_t code, const std::string& info);
void notifyCallback(int32_t type, const std::string& name, const std::string& json);
int32_t httpHelper(const std::string& path, const std::string& method, const std::string& body,
                   std::string& response);

// A new XMPP client on the transport: the factory's, or the library's
// client trusting the configured CA list; null (logged) when the chat
// library cannot be opened or the client cannot be made.
std::unique_ptr<duzi::ChatMain> makeChatClient(duzi::Transport* transport);

// Opens the ratchet store as the start does: the key is the first 32 bytes
// of the pass phrase; a failed open is tried once more with cipher
// migration. Null when it opens neither way (or the pass phrase is short).
std::unique_ptr<duzi::SQLiteStoreConv> openRatchetStore(const SetupData& setup);

// Opens the received-raw-message store ("<database>_raw") under the same
// key; the store's open code (0 when it opened).
int32_t openRawStore(duzi::RawDataStore& raw, const SetupData& setup);

}  // namespace dazererkit::bridge
