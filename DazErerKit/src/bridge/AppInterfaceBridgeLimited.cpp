// The limited mode: a second, short-lived engine on the same databases and
// the stored identity, for exactly one operation outside the application's
// chat. Every wait is a timed wait on the calling thread.
#include <algorithm>
#include <chrono>
#include <vector>

#include <gloox/jid.h>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "BridgeState.h"
#include "ChatClientLibrary.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/XmppTransport.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/storage/RawDataStore.h"
#include "platform/LateLibrary.h"

namespace dazererkit {

using bridge::state;

namespace {

// A pushed stanza is one message; anything larger is refused unread.
constexpr size_t kMaxStanzaBytes = 1024 * 1024;

void limitedErrorLog(const std::string& text) { LOGGER(ERROR, text); }

// The wait of one limited operation, shared with the engine's callbacks.
// The callbacks may outlive the wait (the engine runs its queued jobs while
// it is destroyed): once the waiter gave up they change nothing.
struct LimitedWait {
    BoolWrapper done;
    bool abandoned = false;
    int32_t code = duzi::MESSAGE_HANDLING_TIMEOUT;
    // The secure send's jobs: only their reports end its wait, not the
    // receive error reports (id 0) of messages arriving meanwhile.
    std::vector<uint64_t> transportIds;
};

std::chrono::milliseconds waitLimitFor(double timeoutSeconds)
{
    std::chrono::milliseconds limit;
    {
        std::lock_guard<std::mutex> guard(state().singleActionLock);
        limit = state().limitedWaitLimit;
    }
    if (timeoutSeconds <= 0) return limit;
    const auto asked = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000.0));
    return std::min(asked, limit);
}

// Waits under singleActionLock (held by the caller's lock) until the done
// flag is set or the time is up; false on time-out, the wait then abandoned.
bool waitDone(std::unique_lock<std::mutex>& lock, LimitedWait& wait, std::chrono::milliseconds limit)
{
    const bool done = state().singleActionCv.wait_for(lock, limit, [&] { return wait.done.value.load(); });
    if (!done) wait.abandoned = true;
    return done;
}

void finish(LimitedWait& wait, int32_t code)
{
    wait.code = code;
    wait.done.value = true;
    state().singleActionCv.notify_all();
}

std::string childText(const tinyxml2::XMLElement* element, const char* name)
{
    const auto* child = element != nullptr ? element->FirstChildElement(name) : nullptr;
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? text : "";
}

std::string attribute(const tinyxml2::XMLElement* element, const char* name, const char* fallback = "")
{
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? value : fallback;
}

// A connected limited engine that takes no received message and reports
// to stateReport (nothing when empty); 0 or the failure's code (logged).
int32_t initializeConnected(const SetupData& setup, AppInterfaceBridge::LimitedState stateReport)
{
    if (!stateReport) stateReport = [](int64_t, int32_t, const std::string&) {};
    const int32_t init = AppInterfaceBridge::initializeLimited(
        setup, nullptr, [](int32_t, const std::string&, const std::string&) {}, std::move(stateReport), true);
    if (init != 0) LOGGER(ERROR, "Cannot initialize (limited) chatlib ", init);
    return init;
}

}  // namespace

void AppInterfaceBridge::setLimitedWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> guard(state().singleActionLock);
    state().limitedWaitLimit = limit;
}

std::optional<std::string> AppInterfaceBridge::limitedDescriptorFromStanza(const std::string& stanza)
{
    if (stanza.size() > kMaxStanzaBytes) return std::nullopt;
    // The program opens the XML library here, not the loader at its start.
    if (platform::openLibraryLate(CALVORIA_TINYXML2_LIBRARY) == nullptr) {
        limitedErrorLog("Push data not read: the XML library could not be opened");
        return std::nullopt;
    }
    // gloox's address forms come with the chat library.
    if (bridge::chatClientMake() == nullptr) {
        limitedErrorLog("Push data not read: the chat library could not be opened");
        return std::nullopt;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(stanza.data(), stanza.size()) != tinyxml2::XML_SUCCESS) {
        limitedErrorLog("Push data XMPP parse error: " + std::to_string(static_cast<int>(document.ErrorID())));
        return std::nullopt;
    }
    const auto* message = document.FirstChildElement("message");
    if (message == nullptr) {
        limitedErrorLog("Push data without message element");
        return std::nullopt;
    }
    const std::string from = attribute(message, "from");
    const gloox::JID jid(from);
    const auto* encrypted = message->FirstChildElement("encrypted");
    const auto* header = encrypted != nullptr ? encrypted->FirstChildElement("header") : nullptr;
    nlohmann::json keys = nlohmann::json::array();
    for (const auto* key = header != nullptr ? header->FirstChildElement("key") : nullptr; key != nullptr;
         key = key->NextSiblingElement("key")) {
        std::string data = key->GetText() != nullptr ? key->GetText() : "";
        duzi::Utilities::trim(data);
        keys.push_back({{"o_pre", attribute(key, "prekey", "false")}, {"o_rid", attribute(key, "rid")}, {"o_k_d", data}});
    }
    auto full = duzi::Utilities::removePostFix(jid.full(), duzi::LIMIT_POSTFIX);
    nlohmann::json descriptor = {
        {"address", jid.bare()},
        {"address_full", full ? *full : jid.full()},
        {"address_cc", ""},
        {"address_full_cc", ""},
        {"msg_id", attribute(message, "id")},
        {"xmpp_id", ""},
        {"sibling", false},
        {"sec", true},
        {"xmpp_content", childText(message, "body")},
        {"content", childText(encrypted, "payload")},
        {"o_src_id", attribute(header, "sid")},
        {"o_iv", childText(header, "iv")},
        {"o_keys", keys},
    };
    return descriptor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int32_t AppInterfaceBridge::initializeLimited(const SetupData& setup, LimitedReceive receive, LimitedNotify notify,
                                              LimitedState stateReport, bool connect)
{
    duzi::set_duzi_log_cb(nullptr, &bridge::doLog);
    updateLogLevel(static_cast<int>(setup.loglevel));

    std::lock_guard<std::mutex> activation(state().synchronizeActivation);
    if (state().wrapperLimited.get()) {
        limitedErrorLog("Limited Wrapper already active. cannot initialize Limited");
        return duzi::ILLEGAL_ARGUMENT;
    }
    if (bridge::chatClientMake() == nullptr) {
        limitedErrorLog("Limited mode unavailable: the chat library could not be opened");
        return duzi::XMPP_START_CLIENT_WRONG;
    }
    const std::string ownUser = gloox::JID(setup.userId).bare();

    auto store = bridge::openRatchetStore(setup);
    if (!store) {
        limitedErrorLog("Open with migration failed, DB corrupt?");
        return duzi::DATABASE_ERROR;
    }
    auto raw = std::make_unique<duzi::RawDataStore>();
    const int32_t rawResult = bridge::openRawStore(*raw, setup);
    if (rawResult >= 1 && rawResult <= 99) {
        limitedErrorLog("Open of raw-database failed.");
        return duzi::DATABASE_ERROR;
    }

    auto engine = std::make_unique<duzi::AppInterfaceImpl>(ownUser, std::move(store), std::move(raw),
                                                           std::move(receive), std::move(stateReport),
                                                           std::move(notify));
    auto& impl = *engine;
    auto held = std::make_shared<bridge::HeldEngine>();
    held->engine = std::move(engine);

    if (impl.setDatabaseGlobalFile(setup.dbLockFilePath()) != 0) return -1;
    impl.setDatabaseLockWaitLimit(setup.dbLockWaitLimit);
    impl.enableDatabaseGlobalLocking(true);

    auto local = duzi::DuziConversation::loadLocalConversation(ownUser, impl.getStore());
    if (!local->isValid() || !local->hasDHIs()) return -5;
    impl.ownDeviceId_ = local->getLocalDeviceId();

    if (connect) {
        // The XMPP client's receive thread is one per process: a full engine
        // here owns it, and a second client would end it.
        const auto full = state().wrapper.get();
        if (full && full->client != nullptr) {
            limitedErrorLog("Server connection failed, code: full engine active in this process");
            return -6;
        }
        impl.transport_ = std::make_unique<duzi::XmppTransport>(&impl);
        auto chat = bridge::makeChatClient(impl.transport_.get());
        if (!chat) {
            limitedErrorLog("Server connection failed: the chat client could not be made");
            return duzi::XMPP_START_CLIENT_WRONG;
        }
        const std::string address = gloox::JID(ownUser + "/" + impl.ownDeviceId_).full() + duzi::LIMIT_POSTFIX;
        LOGGER(INFO, "Login with Full Address: %s", address);
        chat->setJidName(address, setup.userPassword);
        chat->setServerName(setup.serverName);
        chat->setPortNumber(setup.port);
        held->client = chat.get();
        impl.xmppClient_ = std::move(chat);
        const int code = held->client->startClient();
        if (code != 0) {
            LOGGER(ERROR, "Server connection failed, code: ", code);
            return -6;
        }
        if (held->client->checkAndSetOwnRosterEntry() != 0) {
            limitedErrorLog("Check/add own roster entry failed");
            return -7;
        }
    }
    impl.initDone_ = true;
    impl.checkStartRunThread();
    state().wrapperLimited.put(std::move(held));
    return 0;
}

int32_t AppInterfaceBridge::releaseLimited()
{
    std::lock_guard<std::mutex> activation(state().synchronizeActivation);
    bridge::destroyEngine(state().wrapperLimited.take());
    return 0;
}

int32_t AppInterfaceBridge::storeGlobalStatusLimitedWithSetupData(const SetupData& setup, int32_t status,
                                                                  const std::string& message)
{
    if (const int32_t init = initializeConnected(setup, nullptr); init != 0) return init;
    auto held = state().wrapperLimited.get();
    const int32_t result = held ? held->engine->storeGlobalStatusPep(status, message) : duzi::NOT_INITIALIZED;
    held.reset();
    releaseLimited();
    return result;
}

int32_t AppInterfaceBridge::sendMessageLimitedWithSetupData(const SetupData& setup, const std::string& descriptor,
                                                            const std::string& attachmentDescriptor,
                                                            const std::string& attributes)
{
    static const std::string name = "sendMessageLimited";
    // A descriptor that asks for a secure message is refused before the
    // engine could send or park anything.
    const auto parsed = nlohmann::json::parse(descriptor, nullptr, false);
    if (parsed.is_object() && parsed.value("sec", false) == true) {
        limitedErrorLog(name + " Sending secure message via un-secure send, message discarded.");
        limitedErrorLog(name + " Un-secure message preparing/sending failed: " + std::to_string(duzi::ILLEGAL_ARGUMENT));
        return duzi::ILLEGAL_ARGUMENT;
    }
    if (const int32_t init = initializeConnected(setup, nullptr); init != 0) return init;
    auto held = state().wrapperLimited.get();
    int32_t code = 0;
    auto prepared = held->engine->prepareMessage(descriptor, attachmentDescriptor, attributes, duzi::MSG_NORMAL, &code);
    if (!prepared || prepared->empty()) {
        limitedErrorLog(name + " No prepared messages, code: " + std::to_string(code));
    } else if (prepared->front()->transportId == duzi::TRANSPORT_ID_NON_SECURE) {
        if (code != 0) limitedErrorLog(name + " Un-secure message preparing/sending failed: " + std::to_string(code));
    } else {
        // Not sent: drop the parked job.
        held->engine->removePreparedMessages(duzi::AppInterfaceImpl::extractTransportIds(*prepared));
        limitedErrorLog(name + " Sending secure message via un-secure send, message discarded.");
        code = duzi::ILLEGAL_ARGUMENT;
        limitedErrorLog(name + " Un-secure message preparing/sending failed: " + std::to_string(code));
    }
    held.reset();
    releaseLimited();
    return code;
}

int32_t AppInterfaceBridge::sendSecureMessageLimitedWithSetupData(const SetupData& setup,
                                                                  const std::string& descriptor,
                                                                  const std::string& attachmentDescriptor,
                                                                  const std::string& attributes,
                                                                  int32_t messageType)
{
    static const std::string name = "sendSecureMessageLimited";
    auto wait = std::make_shared<LimitedWait>();
    const int32_t init = initializeConnected(setup, [wait](int64_t id, int32_t code, const std::string& info) {
        bridge::messageStateReport(id, code, info);
        std::lock_guard<std::mutex> guard(state().singleActionLock);
        const auto& ids = wait->transportIds;
        const bool ours = std::find(ids.begin(), ids.end(), static_cast<uint64_t>(id)) != ids.end();
        if (ours && !wait->abandoned && !wait->done.value) finish(*wait, code);
    });
    if (init != 0) return init;
    auto held = state().wrapperLimited.get();
    int32_t code = 0;
    auto prepared = held->engine->prepareMessage(descriptor, attachmentDescriptor, attributes, messageType, &code);
    bool nothing = false;
    if (!prepared || prepared->empty()) {
        limitedErrorLog(name + " No prepared messages, code: " + std::to_string(code));
        nothing = true;
    }
    if (code != 0) {
        limitedErrorLog(name + " " + std::to_string(code));
        nothing = true;
    }
    int32_t result = duzi::GENERIC_ERROR;
    {
        std::unique_lock<std::mutex> lock(state().singleActionLock);
        int32_t queued = 0;
        if (!nothing && prepared) {
            auto ids = duzi::AppInterfaceImpl::extractTransportIds(*prepared);
            wait->transportIds = *ids;
            queued = held->engine->doSendMessages(std::move(ids));
        }
        if (queued >= 1) {
            result = waitDone(lock, *wait, state().limitedWaitLimit) ? wait->code : duzi::MESSAGE_HANDLING_TIMEOUT;
        } else {
            wait->abandoned = true;
        }
    }
    held.reset();
    releaseLimited();
    return result;
}

int32_t AppInterfaceBridge::receiveLimitedWithSetupData(const SetupData& setup, const std::string& stanza,
                                                        const std::string& targetMsgId, double timeoutSeconds,
                                                        LimitedMessageResultInternal& result)
{
    const auto limit = waitLimitFor(timeoutSeconds);
    const auto descriptor = limitedDescriptorFromStanza(stanza);
    if (!descriptor) return duzi::CORRUPT_DATA;

    auto wait = std::make_shared<LimitedWait>();
    LimitedMessageResultInternal* out = &result;
    const auto matches = [targetMsgId](const std::string& json) {
        if (targetMsgId.empty()) return true;
        const auto dict = nlohmann::json::parse(json, nullptr, false);
        return dict.is_object() && dict.value("msg_id", std::string()) == targetMsgId;
    };
    const int32_t init = initializeLimited(
        setup,
        [wait, out, matches](const std::string& d, const std::string& a, const std::string& m) -> int32_t {
            bridge::infoLog("Limited mode: a message was received");
            std::lock_guard<std::mutex> guard(state().singleActionLock);
            if (wait->abandoned || wait->done.value) return -1;  // kept for the application
            out->messageDescriptor = toText(d);
            out->attachmentDescriptor = toText(a);
            out->messageAttributes = toText(m);
            if (!matches(d)) {
                limitedErrorLog("Received Message with Missmatch in ID");
                return -1;
            }
            finish(*wait, 0);
            return 0;
        },
        [](int32_t, const std::string&, const std::string&) {},
        [wait, matches](int64_t id, int32_t code, const std::string& info) {
            bridge::messageStateReport(id, code, info);
            bridge::infoLog("State Callback in Limited Mod: " + std::to_string(code));
            if (!matches(info)) {
                limitedErrorLog("State Callback with mismatch in message ID");
                return;
            }
            std::lock_guard<std::mutex> guard(state().singleActionLock);
            if (!wait->abandoned && !wait->done.value) finish(*wait, code);
        },
        false);
    if (init != 0) {
        LOGGER(ERROR, "Cannot initialize (limited) chatlib ", init);
        return init;
    }
    auto held = state().wrapperLimited.get();
    int32_t code = duzi::MESSAGE_HANDLING_TIMEOUT;
    {
        std::unique_lock<std::mutex> lock(state().singleActionLock);
        held->engine->receiveMessage(*descriptor);
        if (waitDone(lock, *wait, limit)) {
            code = wait->code;
        } else {
            limitedErrorLog("Timeout for message Handling in Limited Mode");
            out->messageDescriptor.reset();
            out->attachmentDescriptor.reset();
            out->messageAttributes.reset();
        }
    }
    held.reset();
    releaseLimited();
    return code;
}

}  // namespace dazererkit
