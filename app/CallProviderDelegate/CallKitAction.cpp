/*
 * Tracks which actions of a transaction have been completed and calls the requester back after the
 * last. A wrapper completes its system action first and then notes it with the handler, where
 * checkInfo removes a finished record and runs its completion. One mutex guards both the map and
 * the action sets inside the records.
 */
#include "app/CallProviderDelegate/CallKitAction.h"

#include <algorithm>

namespace app {

// Call with the handler's lock held, as the sets change under it. Of two actions, one fulfilled
// and one failed make the transaction complete; with no actions it is complete at once.
bool TransactionHandler::Info::isCompleted() const {
    return std::all_of(transaction.actions.begin(), transaction.actions.end(), [&](const auto& action) {
        return fulFilledActions.count(action->uuid()) || failedActions.count(action->uuid());
    });
}

bool TransactionHandler::Info::contains(const CXAction& action) const {
    return std::any_of(transaction.actions.begin(), transaction.actions.end(),
                       [&](const auto& a) { return a->uuid() == action.uuid(); });
}

void TransactionHandler::Info::callWith(const std::optional<std::string>& error, qvlogging::Logger& log) {
    log.info("Call with " + error.value_or("nil"));
    // Moved out and cleared before it runs, so that a second call only logs.
    auto run = std::move(completion);
    completion = nullptr;
    if (run) run(error);
}

void TransactionHandler::request(CXTransaction transaction, Completion completion) {
    // Recorded before the controller sees it: an action could otherwise be completed on the main
    // queue while no record exists, and the completion would never run. The copy shares the action
    // objects, so their UUIDs match.
    record(transaction, std::move(completion));
    callController->request(std::move(transaction), nullptr);
}

void TransactionHandler::record(CXTransaction transaction, Completion completion) {
    auto record = std::make_shared<Info>(std::move(completion), std::move(transaction));
    {
        std::lock_guard lock(mutex_);
        transactionInfos_[record->transaction.uuid] = record;
    }
    // Nothing will complete a transaction without actions later.
    if (record->transaction.actions.empty()) checkInfo(record);
}

void TransactionHandler::fulfillAction(const CXAction& action) {
    logger_->info("did Fullfull Action: " + action.uuid().toString());
    noteAction(action, true);
}

void TransactionHandler::failAction(const CXAction& action) {
    logger_->info(action.uuid().toString());
    noteAction(action, false);
}

void TransactionHandler::noteAction(const CXAction& action, bool fulfilled) {
    auto found = info(action);
    // Actions of unrecorded or already finished transactions are ignored.
    if (!found) return;
    {
        std::lock_guard lock(mutex_);
        (fulfilled ? found->fulFilledActions : found->failedActions).insert(action.uuid());
    }
    checkInfo(found);
}

std::shared_ptr<TransactionHandler::Info> TransactionHandler::info(const CXAction& action) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, record] : transactionInfos_)
        if (record->contains(action)) return record;
    return nullptr;
}

// The record is erased before its completion runs, and the lock is released, so the completion may
// request another transaction.
void TransactionHandler::checkInfo(const std::shared_ptr<Info>& record) {
    {
        std::lock_guard lock(mutex_);
        if (!record->isCompleted()) return;
        // Another thread completing the last action too finds the record gone.
        if (transactionInfos_.erase(record->transaction.uuid) == 0) return;
    }
    logger_->info("Call Transaction as Completed");
    if (record->completion) record->callWith(std::nullopt, *logger_);
}

std::size_t TransactionHandler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return transactionInfos_.size();
}

// The system action goes first, so its effects are in place when the requester hears of it: after
// a fulfilled end, the call has already left calls().
void CallKitAction::fulfill() {
    action->fulfill();
    if (transactionManager) transactionManager->fulfillAction(*action);
}

void CallKitAction::fail() {
    action->fail();
    if (transactionManager) transactionManager->failAction(*action);
}

}  // namespace app
