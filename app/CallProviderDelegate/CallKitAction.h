#pragma once
// The provider delegate's wrappers of the system's call actions, and the
// bookkeeping of requested transactions. A wrapper copies the fields of its
// action once; fulfilling or failing it completes the system action and
// tells the transaction handler, which calls a transaction's requester once
// every action of it was completed (fulfilled or failed alike, never with
// an error).
//
// Threads: any; the handler's records take the handler's lock and the
// requester's completion runs outside it.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "QVLogging/Logger.h"
#include "app/CallProviderDelegate/CallKit.h"

namespace app {

class TransactionHandler {
public:
    using Completion = std::function<void(std::optional<std::string> error)>;

    // One pending transaction.
    class Info {
    public:
        Info(Completion completion, CXTransaction transaction)
            : completion(std::move(completion)), transaction(std::move(transaction)) {}
        bool isCompleted() const;
        bool contains(const CXAction& action) const;
        // Logs "Call with ..." and runs the completion once.
        void callWith(const std::optional<std::string>& error, qvlogging::Logger& log);

        Completion completion;
        const CXTransaction transaction;
        std::set<sip::UUID> fulFilledActions;
        std::set<sip::UUID> failedActions;
    };

    TransactionHandler(std::shared_ptr<CXCallController> callController, std::shared_ptr<qvlogging::Logger> logger)
        : callController(std::move(callController)), logger_(std::move(logger)) {}

    // Requests the transaction through the controller, keeping a record so
    // that `completion` runs once all its actions are completed.
    void request(CXTransaction transaction, Completion completion);
    // Keeps a record of a transaction requested elsewhere.
    void record(CXTransaction transaction, Completion completion);

    void fulfillAction(const CXAction& action);
    void failAction(const CXAction& action);
    std::size_t pendingCount() const;

    const std::shared_ptr<CXCallController> callController;

private:
    // The first record holding the action, in the map's order.
    std::shared_ptr<Info> info(const CXAction& action) const;
    void checkInfo(const std::shared_ptr<Info>& info);
    void noteAction(const CXAction& action, bool fulfilled);

    std::shared_ptr<qvlogging::Logger> logger_;
    mutable std::mutex mutex_;
    std::map<sip::UUID, std::shared_ptr<Info>> transactionInfos_;
};

// The base of the seven wrappers.
class CallKitAction {
public:
    CallKitAction(std::shared_ptr<CXAction> action, std::shared_ptr<TransactionHandler> transactionManager)
        : action(std::move(action)), uuid(this->action->uuid()), transactionManager(std::move(transactionManager)) {}
    virtual ~CallKitAction() = default;

    virtual void fulfill();
    virtual void fail();
    std::string description() const { return action->description(); }

    std::shared_ptr<CXAction> action;
    sip::UUID uuid;  // the action's own UUID
    std::shared_ptr<TransactionHandler> transactionManager;
};

// The wrapper of one kind copies the fields of its system action.
template <typename Platform>
class CallKitCallAction : public CallKitAction {
public:
    CallKitCallAction(const std::shared_ptr<Platform>& platform, std::shared_ptr<TransactionHandler> handler)
        : CallKitAction(platform, std::move(handler)), callUUID(platform->callUUID()) {}
    sip::UUID callUUID;
};

class PlayDTMFCallAction final : public CallKitCallAction<CXPlayDTMFCallAction> {
public:
    PlayDTMFCallAction(const std::shared_ptr<CXPlayDTMFCallAction>& a, std::shared_ptr<TransactionHandler> h)
        : CallKitCallAction(a, std::move(h)), digits(a->digits()) {}
    std::string digits;
};

class SetGroupCallAction final : public CallKitCallAction<CXSetGroupCallAction> {
public:
    SetGroupCallAction(const std::shared_ptr<CXSetGroupCallAction>& a, std::shared_ptr<TransactionHandler> h)
        : CallKitCallAction(a, std::move(h)), callUUIDToGroupWith(a->callUUIDToGroupWith()) {}
    std::optional<sip::UUID> callUUIDToGroupWith;
};

class SetMutedCallAction final : public CallKitCallAction<CXSetMutedCallAction> {
public:
    SetMutedCallAction(const std::shared_ptr<CXSetMutedCallAction>& a, std::shared_ptr<TransactionHandler> h)
        : CallKitCallAction(a, std::move(h)), isMuted(a->isMuted()) {}
    bool isMuted;
};

class SetHeldCallAction final : public CallKitCallAction<CXSetHeldCallAction> {
public:
    SetHeldCallAction(const std::shared_ptr<CXSetHeldCallAction>& a, std::shared_ptr<TransactionHandler> h)
        : CallKitCallAction(a, std::move(h)), isOnHold(a->isOnHold()) {}
    bool isOnHold;
};

class EndCallAction final : public CallKitCallAction<CXEndCallAction> {
public:
    using CallKitCallAction::CallKitCallAction;
};

class AnswerCallAction final : public CallKitCallAction<CXAnswerCallAction> {
public:
    using CallKitCallAction::CallKitCallAction;
};

class StartCallAction final : public CallKitCallAction<CXStartCallAction> {
public:
    StartCallAction(const std::shared_ptr<CXStartCallAction>& a, std::shared_ptr<TransactionHandler> h)
        : CallKitCallAction(a, std::move(h)), handle(a->handle()) {}
    CXHandle handle;
};

}  // namespace app
