// The bridge's blocks, the engine's callbacks, start-up, logoff and delete.
#include "DazErerKit/AppInterfaceBridge.h"

#include <unistd.h>

#include <cstdio>

#include <gloox/error.h>

#include "BridgeState.h"
#include "DazErerKit/DazErerLogger.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/RestServerInterfaceImpl.h"
#include "dazerer/interfaceApp/XmppTransport.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/storage/RawDataStore.h"

namespace dazererkit {

using bridge::state;

// ---- blocks ----

void AppInterfaceBridge::setLoggingFunc(LoggingFunc block)
{
    {
        // The guard ends before the log line below. Were the mutex still held, a logger that
        // fetches its block through loggingFunc would lock it a second time on the same thread.
        std::lock_guard<std::mutex> guard(state().blocksMutex);
        state().loggingFunc = std::move(block);
    }
    bridge::infoLog("Logging Function was Updated");
}

AppInterfaceBridge::LoggingFunc AppInterfaceBridge::loggingFunc()
{
    // The block is returned by value under the lock, and the caller runs it after the lock is
    // gone. A slow block therefore does not stall the setters, and a block may itself install
    // another one.
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    return state().loggingFunc;
}

void AppInterfaceBridge::setReceiveCallback(ReceiveCallback block)
{
    // A new block counts from the next message on; a delivery that has already fetched the old one
    // finishes with it. With an empty block, receiveMessageCallback answers -1.
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    state().receiveCallback = std::move(block);
}

AppInterfaceBridge::ReceiveCallback AppInterfaceBridge::receiveCallback()
{
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    return state().receiveCallback;
}

void AppInterfaceBridge::setStateReportCallback(StateReportCallback block)
{
    // With an empty block, state reports are still logged but go no further.
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    state().stateReportCallback = std::move(block);
}

AppInterfaceBridge::StateReportCallback AppInterfaceBridge::stateReportCallback()
{
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    return state().stateReportCallback;
}

void AppInterfaceBridge::setNotifyCallback(NotifyCallback block)
{
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    state().notifyCallback = std::move(block);
}

AppInterfaceBridge::NotifyCallback AppInterfaceBridge::notifyCallback()
{
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    return state().notifyCallback;
}

void AppInterfaceBridge::setHttpHelperFunc(HttpHelperFunc block)
{
    // Without a block here, httpHelper answers -5 for requests whose path and method are valid.
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    state().httpFunc = std::move(block);
}

AppInterfaceBridge::HttpHelperFunc AppInterfaceBridge::httpHelperFunc()
{
    std::lock_guard<std::mutex> guard(state().blocksMutex);
    return state().httpFunc;
}

// ---- texts and levels ----

AppInterfaceBridge::Text AppInterfaceBridge::toText(const std::string& bytes)
{
    // Validates UTF-8 over unsigned values, because plain char may be signed and would break the
    // comparisons. One malformed sequence refuses the whole text; an empty input is a valid, empty
    // text.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t extra = 0;
        // The smallest code point that needs this sequence length. It exposes overlong forms: C0
        // 80 decodes to 0, which is below 0x80, and is refused.
        uint32_t lowest = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            lowest = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut off at the end is refused before its missing bytes are read.
        if (i + extra >= n) return std::nullopt;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
        uint32_t cp = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Besides overlong forms, this refuses the surrogate range and values past the Unicode
        // limit, such as F4 90 80 80, which decodes to 0x110000.
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        i += extra + 1;
    }
    return bytes;
}

// Levels 1 to 6 pass unchanged; anything else, such as -1 or 7, becomes 0.
int32_t AppInterfaceBridge::duziLogLevelForLogLevel(int level) { return level >= 1 && level <= 6 ? level : 0; }

void AppInterfaceBridge::updateLogLevel(int level) { duzi::setDuziLogLevel(duziLogLevelForLogLevel(level)); }

void AppInterfaceBridge::setTrustedCaFile(const std::string& caFile)
{
    std::lock_guard<std::mutex> guard(state().factoryMutex);
    state().caFile = caFile;
}

void AppInterfaceBridge::setChatClientFactory(ChatClientFactory factory)
{
    std::lock_guard<std::mutex> guard(state().factoryMutex);
    state().clientFactory = std::move(factory);
}

// Does not take the lifecycle mutex, so it does not wait for a running start, and its answer may
// be outdated by the time the caller uses it.
bool AppInterfaceBridge::unlimitedActive() { return state().wrapper.get() != nullptr; }

bool AppInterfaceBridge::limitedActive() { return state().wrapperLimited.get() != nullptr; }

// Installs an engine built elsewhere in place of the current one, which is destroyed first. The
// holder owns the engine but keeps the client as a plain pointer, so the client must stay alive as
// long as the holder uses it.
void AppInterfaceBridge::adoptEngine(std::unique_ptr<duzi::AppInterface> engine, duzi::ChatMain* client)
{
    std::lock_guard<std::mutex> guard(state().lifecycle);
    bridge::destroyEngine(state().wrapper.take());
    auto held = std::make_shared<bridge::HeldEngine>();
    held->engine = std::move(engine);
    held->client = client;
    state().wrapper.put(std::move(held));
}

// ---- the engine's callbacks ----

namespace bridge {

int32_t receiveMessageCallback(const std::string& descriptor, const std::string& attachment,
                               const std::string& attributes)
{
    // A descriptor that is not UTF-8 still reaches the block, as nullopt. For attachment and
    // attributes, empty and undecodable input both become nullopt, so the block cannot tell them
    // apart. The block's return value goes back to the engine unchanged.
    const auto d = AppInterfaceBridge::toText(descriptor);
    const auto a = attachment.empty() ? std::nullopt : AppInterfaceBridge::toText(attachment);
    const auto m = attributes.empty() ? std::nullopt : AppInterfaceBridge::toText(attributes);
    DazErerLogger::verbose("receiveMessageCallback: a message was received");
    const auto block = AppInterfaceBridge::receiveCallback();
    // Nobody took the message: the library keeps it for
    // retryReceivedMessages instead of deleting it.
    if (!block) return -1;
    return block(d, a, m);
}

void messageStateReport(int64_t id, int32_t code, const std::string& info)
{
    // Undecodable info becomes an empty text, so the id and code are still delivered.
    const std::string text = AppInterfaceBridge::toText(info).value_or(std::string());
    DazErerLogger::verbose("messageStateReport: " + std::to_string(id) + " " + std::to_string(code) + " " + text);
    const auto block = AppInterfaceBridge::stateReportCallback();
    if (block) block(id, code, text);
}

void notifyCallback(int32_t type, const std::string& name, const std::string& json)
{
    // Either text may be nullopt when its bytes are not UTF-8; the block is called all the same
    // and must handle that.
    const auto n = AppInterfaceBridge::toText(name);
    const auto j = AppInterfaceBridge::toText(json);
    // Its kind and size only: the record carries presence texts and roster names.
    DazErerLogger::verbose("notify Action: " + std::to_string(type) + " " +
                           (j ? std::to_string(j->size()) + " bytes" : std::string("(null)")) + " " +
                           n.value_or("(null)"));
    const auto block = AppInterfaceBridge::notifyCallback();
    if (block) block(type, n, j);
}

int32_t httpHelper(const std::string& path, const std::string& method, const std::string& body,
                   std::string& response)
{
    // Path and method must be valid UTF-8, or the request ends with -3 or -4. An undecodable body
    // does not stop it and is passed on as nullopt. On these early returns the response is left
    // untouched.
    infoLog("HTTP Helper <-");
    const auto p = AppInterfaceBridge::toText(path);
    if (!p) {
        infoLog("HTTP Helper -> return -3");
        return -3;
    }
    const auto m = AppInterfaceBridge::toText(method);
    if (!m) {
        infoLog("HTTP Helper -> return -4");
        return -4;
    }
    const auto b = AppInterfaceBridge::toText(body);
    const auto block = AppInterfaceBridge::httpHelperFunc();
    if (!block) {
        infoLog("HTTP Helper -> return -5");
        return -5;
    }
    AppInterfaceBridge::Text answer;
    const int32_t status = block(*p, *m, b, answer);
    // The REST client reads an error body too: hand it back for every status.
    response = answer.value_or(std::string());
    infoLog("HTTP Helper -> return " + std::to_string(status));
    return status;
}

}  // namespace bridge

// ---- start ----

namespace {

// The start's failures: the error object when asked for, and the result.
int startFailed(std::optional<KitError>* error, int result, int64_t code, const std::string& description)
{
    // The returned result and the error's code can differ: a refused lock file returns -1 while
    // the error carries the lock call's own code.
    if (error != nullptr) *error = KitError{kAppInterfaceBridgeErrorDomain, code, description};
    return result;
}

std::string randomDeviceId()
{
    // Joins four random bytes, first byte highest, and clears the top bit so the number fits a
    // positive 32-bit signed integer. FF 00 00 01 becomes 0x7F000001 and yields "2130706433".
    uint8_t bytes[4] = {0, 0, 0, 0};
    duzi::GoodRandom::getRandomData(bytes, sizeof bytes);
    uint32_t value = 0;
    for (uint8_t b : bytes) value = (value << 8) | b;
    return std::to_string(value & 0x7FFFFFFFu);
}

}  // namespace

// Returns 0 when the stored identity was used, 1 when a new device was registered, -2 when the
// ratchet store did not open and -1 for the later failures. The lifecycle mutex is held
// throughout, network steps included, so deleteEngine, logoff and adoptEngine wait until the start
// is over. None of them may be called on this thread meanwhile, since the mutex is not recursive.
int AppInterfaceBridge::startWithSetupData(const SetupData& setup, const ExtendedSetupData& extended,
                                           std::optional<KitError>* error)
{
    std::lock_guard<std::mutex> lifecycle(state().lifecycle);
    // 1. The library's lines reach the log block at the asked level.
    duzi::set_duzi_log_cb(nullptr, &bridge::doLog);
    updateLogLevel(static_cast<int>(setup.loglevel));

    // An engine of an earlier start would keep its threads and the
    // process's one XMPP client.
    bridge::destroyEngine(state().wrapper.take());

    // 2.-4. The stores.
    auto store = bridge::openRatchetStore(setup);
    // No holder exists yet, so this exit bypasses the fail helper defined further down.
    if (!store) {
        return startFailed(error, -2, -2, "Open of ratchet database failed");
    }
    auto raw = std::make_unique<duzi::RawDataStore>();
    bridge::openRawStore(*raw, setup);

    // 5. The engine.
    auto engine = std::make_unique<duzi::AppInterfaceImpl>(setup.userId, std::move(store), std::move(raw),
                                                           &bridge::receiveMessageCallback,
                                                           &bridge::messageStateReport, &bridge::notifyCallback);
    // Moving the unique_ptr leaves the engine object where it is, so this reference stays valid
    // after the holder takes ownership.
    auto& impl = *engine;
    auto held = std::make_shared<bridge::HeldEngine>();
    held->engine = std::move(engine);
    // A failed start leaves the holder present and without an engine.
    const auto fail = [&](int64_t code, const std::string& description) {
        // Until the holder is published at the end, this is its only reference, so the reset
        // destroys the engine. The reference impl dangles afterwards, which is why each use of
        // fail must return at once.
        held.reset();
        state().wrapper.makeEmpty();
        return startFailed(error, -1, code, description);
    };

    // 6. The lock file shared with other processes.
    const int32_t lockResult = impl.setDatabaseGlobalFile(setup.dbLockFilePath());
    if (lockResult != 0) {
        return fail(lockResult, "Database lock file refused");
    }
    // The wait limit is set before locking is switched on, so it already applies to the first
    // locked access.
    impl.setDatabaseLockWaitLimit(setup.dbLockWaitLimit);
    impl.enableDatabaseGlobalLocking(true);

    // 7.-8. Transport and the optional REST key-server client.
    impl.transport_ = std::make_unique<duzi::XmppTransport>(&impl);
    // A borrowed pointer; the engine owns the client. It stays null when the HTTP handler is not
    // wanted, and the later REST steps test for that.
    duzi::RestServerInterfaceImpl* rest = nullptr;
    if (extended.useHTTPHandler) {
        auto client = std::make_unique<duzi::RestServerInterfaceImpl>(&bridge::httpHelper);
        rest = client.get();
        impl.restServer_ = std::move(client);
    }

    // 9.-10. The own identity, if there is one yet.
    auto local = duzi::DuziConversation::loadLocalConversation(setup.userId, impl.getStore());
    // A record without its key pair counts as unknown and leads to a new registration.
    const bool known = local->isValid() && local->hasDHIs();
    std::string address;
    if (!known) {
        // No XMPP notice reaches the application while registering.
        impl.notifyToApp_ = false;
        // There is no device id to use as the XMPP resource yet, so a fixed one serves until
        // registration supplies it. A known device with id 123 connects as userId/123 instead.
        address = setup.userId + "/omemo_init_device";
        local->setDeviceName(extended.deviceName);
    } else {
        impl.ownDeviceId_ = local->getLocalDeviceId();
        address = setup.userId + "/" + impl.ownDeviceId_;
    }

    // 11.-12. The XMPP client and the first connection.
    auto chat = bridge::makeChatClient(impl.transport_.get());
    if (!chat) return fail(duzi::XMPP_START_CLIENT_WRONG, "Chat unavailable: its library could not be opened");
    chat->setJidName(address, setup.userPassword);
    chat->setPortNumber(setup.port);
    chat->setServerName(setup.serverName);
    // Saved before ownership moves to the engine, because the steps below reach the client through
    // the holder.
    held->client = chat.get();
    impl.xmppClient_ = std::move(chat);
    const int connected = held->client->startClient();
    if (connected != 0) {
        // The cause when it is known, as the REST side names a refused certificate.
        const std::string cause = held->client->connectFailure();
        LOGGER(ERROR, "Server connection failed");
        return fail(connected, cause.empty() ? "Server connection failed" : "Server connection failed: " + cause);
    }

    int result = 0;
    // Cleared when the REST server turns the registration down; it only suppresses the later
    // synchronization, and the XMPP registration goes on.
    bool restUsable = true;
    if (!known) {
        // 14. Register a new device under a random id.
        auto identity = duzi::EcCurve::generateKeyPair(duzi::Curve25519);
        std::string registered;
        // Allows six attempts, each with a new random id. Only an id reported as a duplicate, by
        // either server, is a reason to try again; other XMPP errors end the start.
        for (int attempt = 0; attempt <= 5; ++attempt) {
            const std::string candidate = randomDeviceId();
            bool duplicateOnRest = false;
            if (rest != nullptr) {
                // The REST server is asked first, so an id it already knows is not added to the
                // XMPP device list.
                const int32_t code =
                    rest->initializeUserData(impl.getOwnUser(), "", candidate, extended.deviceName,
                                             extended.hardwareIdentifier, identity->getPublicKey(),
                                             identity->getPublicKey());
                if (code == duzi::REST_DUPLICATE_DEVICE) {
                    LOGGER(WARNING, "Duplicate device id on REST server, try another random id");
                    duplicateOnRest = true;
                } else if (code < duzi::REST_NOT_AVAILABLE) {
                    restUsable = false;
                } else if (code != 0) {
                    LOGGER(WARNING, "REST server not available or reported an error. Using XMPP server only. Code: ",
                           code);
                }
            }
            if (!duplicateOnRest) {
                auto [requestId, xmppError] =
                    held->client->addDeviceToList(candidate, extended.deviceName, extended.hardwareIdentifier);
                if (!xmppError) {
                    registered = requestId;
                    // The record takes the id only once the XMPP server has accepted it, so
                    // rejected candidates leave no trace in it.
                    local->setLocalDeviceId(candidate);
                } else if (xmppError->type() == gloox::StanzaErrorTypeModify) {
                    LOGGER(WARNING, "Duplicate device id, try another random id");
                } else {
                    LOGGER(ERROR, "Add device id to device list failed, XMPP error:",
                           static_cast<int>(xmppError->error()));
                    return fail(-27, "Add device id to device list failed, XMPP error:");
                }
            }
            // The request id doubles as the success mark: while it is empty, the loop goes on to
            // the next candidate.
            if (!registered.empty()) break;
            if (attempt == 5) {
                return fail(-26, "Could not find Own Device on Server");
            }
        }
        impl.ownDeviceId_ = local->getLocalDeviceId();
        // The connection under the temporary resource must end before the client can return under
        // the real device id. Notices are switched on again in between, so the application gets
        // those of the new connection.
        held->client->stopClient(true);
        impl.notifyToApp_ = true;
        // The record receives its own copy of the key pair, because the original is still needed
        // to create the pre-keys below.
        local->setDHIs(std::make_unique<const duzi::DhKeyPair>(*identity));
        // Stores the id and keys together, so that the next start can load them instead of
        // registering another device.
        local->storeConversation(impl.getStore());
        address = setup.userId + "/" + impl.ownDeviceId_;
        held->client->setJidName(address, setup.userPassword);
        held->client->startClient();
        duzi::KeyProvisioning::createInitialSet(impl.ownDeviceId_, *identity, impl);
        result = 1;
    }

    // 15. The REST key server learns this device's data.
    if (rest != nullptr && restUsable) {
        impl.synchronizeRestServer(extended.hardwareIdentifier);
    }

    // 16. A changed device name reaches the record and the own device list.
    if (local->getDeviceName() != extended.deviceName || local->getHwIdentifier().empty()) {
        // Entered when the name changed or no hardware identifier is stored. A newly registered
        // device already has the requested name, so only the second condition can bring it here.
        local->setHwIdentifier(extended.hardwareIdentifier);
        local->setDeviceName(extended.deviceName);
        local->storeConversation(impl.getStore());
        if (rest != nullptr) rest->updateUserData(impl.ownDeviceId_, address);
        held->client->updateDeviceList(impl.ownDeviceId_, extended.deviceName);
    }

    // 17. Run.
    impl.initDone_ = true;
    impl.checkStartRunThread();
    // Published last, when no later step can fail the start; until now fail could still discard
    // the whole engine. The local reference keeps impl valid for the rescan that follows.
    state().wrapper.put(held);
    impl.rescanUserDevices(impl.getOwnUser());
    return result;
}

// ---- end ----

void AppInterfaceBridge::deleteEngine()
{
    // Waits for a start in progress, so it removes the finished engine and not a half-built one.
    std::lock_guard<std::mutex> lifecycle(state().lifecycle);
    bridge::destroyEngine(state().wrapper.take());
}

void AppInterfaceBridge::logoffFromChatWithDBName(const std::string& dbName, bool removeDevice)
{
    std::lock_guard<std::mutex> lifecycle(state().lifecycle);
    auto held = state().wrapper.take();
    // Without a holder nothing happens at all: the database files stay even when removeDevice is
    // set.
    if (!held) return;
    if (removeDevice) {
        // Has to come before the engine is destroyed, since the engine itself carries out the
        // removal.
        held->engine->removeDeviceAndPrekeyBundle(held->engine->getOwnDeviceId());
    }
    // The stores close with the engine before their files go.
    bridge::destroyEngine(std::move(held));
    // Deletes the ratchet database and its raw companion, for example "a.db" and "a.db_raw". A
    // plain logoff keeps both, so a later start finds the same device.
    if (removeDevice) {
        ::unlink(dbName.c_str());
        ::unlink((dbName + "_raw").c_str());
    }
}

}  // namespace dazererkit
