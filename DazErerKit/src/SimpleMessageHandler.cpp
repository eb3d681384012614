/*
 * Sends, decrypts and stores status through the bridge's limited calls, which get their setup data
 * with each call. During a send or a decrypt, an observer on the database lock file wakes the
 * engine's global lock wait whenever the file changes. A process-wide registry owns these
 * observers, and a scope object adds one before the bridge call and removes it right after. Bridge
 * codes become KitError values, except for the status calls, which return the raw code.
 */
#include "DazErerKit/SimpleMessageHandler.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DBLockChangeObserver.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "dazerer/Uuid.h"

namespace dazererkit {

namespace {

// The registry of running calls' lock observers; it holds their only
// reference, so removing an entry ends that observer's watch.
class LimitedObserverRegistry {
public:
    static LimitedObserverRegistry& shared()
    {
        static LimitedObserverRegistry registry;
        return registry;
    }

    // Builds the observer under a fresh random id before taking the mutex, so its construction
    // does not hold up other calls. The id is the map key and is also given to the observer
    // itself.
    UUID add(const SetupData& setup)
    {
        duzi::uuid_t raw;
        duzi::uuid_generate_random(raw);
        UUID::Bytes bytes;
        std::memcpy(bytes.data(), raw, bytes.size());
        const UUID id(bytes);
        auto observer = std::make_shared<DBLockChangeObserver>(setup.dbLockPath, setup.dbLockFileName, id, [] {
            DazErerLogger::info("DBLock changed: wakeupDatabaseGlobalLock");
            AppInterfaceBridge::wakeupDatabaseGlobalLock();
        });
        std::lock_guard lock(mutex_);
        observers_[id] = std::move(observer);
        return id;
    }

    void remove(const UUID& id)
    {
        // Declared outside the locked block on purpose: the reference moved into it is released
        // only after the mutex is free. Erasing the entry directly would run the observer's
        // destructor under the lock and block every other add, remove and count meanwhile.
        std::shared_ptr<DBLockChangeObserver> ending;
        {
            std::lock_guard lock(mutex_);
            const auto it = observers_.find(id);
            // An unknown id is ignored, so removing the same id twice does no harm.
            if (it == observers_.end()) return;
            ending = std::move(it->second);
            observers_.erase(it);
        }
        // Ends the watch outside the lock: it waits for a running action.
    }

    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return observers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<UUID, std::shared_ptr<DBLockChangeObserver>> observers_;
};

// Keeps a lock observer registered for the life of one call.
class ScopedLimitedObserver {
public:
    explicit ScopedLimitedObserver(const SetupData& setup) : id_(LimitedObserverRegistry::shared().add(setup)) {}
    ~ScopedLimitedObserver() { LimitedObserverRegistry::shared().remove(id_); }
    // A copy would carry the same id, and the first of the two to be destroyed would end the watch
    // while the other still relied on it.
    ScopedLimitedObserver(const ScopedLimitedObserver&) = delete;
    ScopedLimitedObserver& operator=(const ScopedLimitedObserver&) = delete;

private:
    UUID id_;
};

KitError limitedCallError(int32_t code)
{
    return dazErerErrorWithCode(code, AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(code));
}

// A descriptor text counts only when it holds an object's opening brace.
bool carriesJsonObject(const std::optional<std::string>& text)
{
    // Absent, empty and brace-free texts all count as no object. This is only a filter: a text
    // such as "{x" passes it and is left for the JSON parser to refuse.
    return text && !text->empty() && text->find('{') != std::string::npos;
}

}  // namespace

KitResult<UUID> SimpleMessageHandler::sendMessage(const SetupData& setupData, const std::optional<std::string>& text,
                                                  const std::optional<UUID>& /*msgID*/, const std::string& to,
                                                  const std::optional<std::string>& attachmentDescriptor,
                                                  const std::optional<std::string>& messageAttributes, bool secure)
{
    // The id is made here, goes into the descriptor as text and is returned on success, so the
    // caller can match later reports to this message. The id passed in by the caller is not read.
    const UUID identifier = UUID::timeBased();
    const SendMessageModel model{to, text, identifier.uuidString(), secure};
    std::string descriptor;
    try {
        // Writes compact JSON with non-ASCII characters left as they are. The strict handler
        // throws on invalid UTF-8 instead of replacing bytes, so a damaged text fails before
        // anything is sent.
        descriptor = jsonDictionary(model).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        // Text that is not UTF-8; the error names no input.
        return KitError{"JSONSerialization", error.id, "The message cannot be written as JSON text"};
    }

    int32_t code = 0;
    {
        // The observer lives exactly as long as the bridge call. The block ends before the code is
        // examined, so the watch is over on the error path too.
        ScopedLimitedObserver observer(setupData);
        code = secure ? AppInterfaceBridge::sendSecureMessageLimitedWithSetupData(
                            setupData, descriptor, attachmentDescriptor.value_or(""), messageAttributes.value_or(""), 0)
                      : AppInterfaceBridge::sendMessageLimitedWithSetupData(
                            setupData, descriptor, attachmentDescriptor.value_or(""), messageAttributes.value_or(""));
    }
    if (!isDazErerSuccess(code)) return limitedCallError(code);
    return identifier;
}

KitResult<LimitedMessageResult> SimpleMessageHandler::decryptMessage(const SetupData& setupData,
                                                                     const std::string& payload, double timeout,
                                                                     const std::string& targetMsgId)
{
    LimitedMessageResultInternal internal;
    int32_t code = 0;
    {
        ScopedLimitedObserver observer(setupData);
        code = AppInterfaceBridge::receiveLimitedWithSetupData(setupData, payload, targetMsgId, timeout, internal);
    }
    if (!isDazErerSuccess(code)) return limitedCallError(code);

    // Only the message itself is required. Attributes and attachment are parsed when they hold an
    // object, but once present, a malformed one fails the whole call and the decoded message is
    // not returned.
    auto message = modelFromJsonString<ReceiveMessageModel>(internal.messageDescriptor.value_or(""));
    if (!message) return message.error();
    LimitedMessageResult result{std::move(message).value(), std::nullopt, std::nullopt};
    if (carriesJsonObject(internal.messageAttributes)) {
        auto commandOrSync = modelFromJsonString<CommandOrSyncModel>(*internal.messageAttributes);
        if (!commandOrSync) return commandOrSync.error();
        result.commandOrSync = std::move(commandOrSync).value();
    }
    if (carriesJsonObject(internal.attachmentDescriptor)) {
        auto attachment = modelFromJsonString<AttachmentDescriptorModel>(*internal.attachmentDescriptor);
        if (!attachment) return attachment.error();
        result.attachmentDescriptor = std::move(attachment).value();
    }
    return result;
}

int32_t SimpleMessageHandler::updateOwnPEPStatusLimited(const SetupData& setupData, const PEPState& pepState)
{
    // An unknown state is logged and answered with 0, and nothing reaches the bridge.
    if (pepState.kind == PEPState::Kind::unknown) {
        DazErerLogger::error("Shuld not set own status do unknown");
        return 0;
    }
    return storeGlobalStatusLimited(setupData, pepState.globalPEPState(), pepState.messageOrNil().value_or(""));
}

int32_t SimpleMessageHandler::storeGlobalStatusLimited(const SetupData& setupData, int32_t status,
                                                       const std::optional<std::string>& statusText)
{
    return AppInterfaceBridge::storeGlobalStatusLimitedWithSetupData(setupData, status, statusText.value_or(""));
}

std::size_t SimpleMessageHandler::registeredObserverCount()
{
    // Each running send or decrypt accounts for one entry, so the count returns to 0 when none is
    // in progress.
    return LimitedObserverRegistry::shared().count();
}

}  // namespace dazererkit
