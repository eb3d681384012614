// The call registry: calls under their stack call ids, listings reconciled
// with the engine, external calls and stored headers.

#include <pjsipkit/calls/SIPCallManager.h>

#include "../RequestGuard.h"
#include "../accounts/ChallengeGuard.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPUserAgent.h>

namespace sip {

namespace {

// The account directory calls see; the manager may replace the one behind it.
class DirectorySlot : public CallAccountDirectory {
public:
    explicit DirectorySlot(std::shared_ptr<CallAccountDirectory> inner) : inner_(std::move(inner)) {}
    void set(std::shared_ptr<CallAccountDirectory> inner) {
        std::lock_guard lock(mutex_);
        inner_ = std::move(inner);
    }
    std::vector<CallAccount> allAccounts() const override {
        auto inner = get();
        return inner ? inner->allAccounts() : std::vector<CallAccount>{};
    }
    std::optional<CallAccount> defaultAccount() const override {
        auto inner = get();
        return inner ? inner->defaultAccount() : std::nullopt;
    }

private:
    std::shared_ptr<CallAccountDirectory> get() const {
        std::lock_guard lock(mutex_);
        return inner_;
    }
    mutable std::mutex mutex_;
    std::shared_ptr<CallAccountDirectory> inner_;
};

}  // namespace

SIPCallManager::SIPCallManager(CallEnvironment environment)
    : environment_(std::make_shared<CallEnvironment>(std::move(environment))) {
    environment_->accounts = std::make_shared<DirectorySlot>(environment_->accounts);
    if (!environment_->now) environment_->now = &CallEnvironment::systemNow;
}

std::shared_ptr<SIPCallManager> SIPCallManager::create(CallEnvironment environment) {
    auto manager = std::make_shared<SIPCallManager>(std::move(environment));
    // A call challenged by a server other than the account's gets no
    // credentials and would wait for them: it ends.
    setChallengeRefusalHandler([weak = std::weak_ptr<SIPCallManager>(manager)](const std::string& callId) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& call : self->calls_.values()) {
            if (!call || call->sipCallID() != callId) continue;
            SIPLogger::shared().error([] { return "Call ended: its challenge was not answered"; }, "challengeRefused");
            self->hangupOnWorker(call, std::nullopt);
        }
    });
    // The far end ends a ringing call with a BYE: a call ringing here ends
    // as at the caller's CANCEL, a missed call; the program's own is
    // cancelled (not ended by the user: the callee has gone).
    setRingingByeHandler([weak = std::weak_ptr<SIPCallManager>(manager)](const std::string& callId) {
        SIPDispatch::async([weak, callId] {
            auto self = weak.lock();
            SIPStack* engine = self ? self->stack() : nullptr;
            if (!engine) return;
            for (const auto& call : self->calls_.values()) {
                if (!call || call->sipCallID() != callId) continue;
                if (call->incoming()) {
                    if (call->accepted()) continue;
                    call->setDidReceiveCancel(true);
                    (void)engine->answerCall(call->pjsua_call_id(), 487);
                } else if (call->inviteState() == CallInviteState::calling ||
                           call->inviteState() == CallInviteState::early) {
                    // The callee has gone: the program's INVITE is cancelled.
                    (void)engine->hangupCall(call->pjsua_call_id(), 0);
                }
            }
        });
    });
    return manager;
}

std::shared_ptr<SIPCallManager> SIPCallManager::shared() {
    static const std::shared_ptr<SIPCallManager> manager = create(CallEnvironment{
        [] {
            auto agent = SIPUserAgent::shared();
            return agent ? agent->stack() : nullptr;
        },
        nullptr, &CallEnvironment::systemNow});
    return manager;
}

std::shared_ptr<SIPCallManagerDelegate> SIPCallManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SIPCallManager::setDelegate(std::weak_ptr<SIPCallManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void SIPCallManager::setAccountDirectory(std::shared_ptr<CallAccountDirectory> accounts) {
    static_cast<DirectorySlot&>(*environment_->accounts).set(std::move(accounts));
}

void SIPCallManager::setMediaHooks(CallMediaHooks hooks) {
    std::lock_guard lock(mutex_);
    mediaHooks_ = std::move(hooks);
}

CallMediaHooks SIPCallManager::mediaHooks() const {
    std::lock_guard lock(mutex_);
    return mediaHooks_;
}

std::shared_ptr<const CallEnvironment> SIPCallManager::environment() const { return environment_; }

SIPStack* SIPCallManager::stack() const { return environment_->stack ? environment_->stack() : nullptr; }

std::optional<CallAccount> SIPCallManager::defaultAccount() const { return environment_->accounts->defaultAccount(); }

std::vector<CallAccount> SIPCallManager::allAccounts() const { return environment_->accounts->allAccounts(); }

std::optional<double> SIPCallManager::lastCallDate() const {
    std::lock_guard lock(mutex_);
    return lastCallDate_;
}

void SIPCallManager::setLastCallDate(std::optional<double> secondsSince1970) {
    std::lock_guard lock(mutex_);
    lastCallDate_ = secondsSince1970;
}

SIPCallManager::CallPtr SIPCallManager::createCall(std::int32_t id, std::optional<UUID> uuid, bool forceNew,
                                                   std::optional<std::string> number) {
    if (SIPDispatch::shared().isWorkerThread()) return createCallOnWorker(id, uuid, forceNew, std::move(number));
    // The work owns what it uses: a wait that gives up may see it end later.
    auto result = std::make_shared<CallPtr>();
    auto work = [self = shared_from_this(), result, id, uuid, forceNew, number] {
        *result = self->createCallOnWorker(id, uuid, forceNew, number);
    };
    if (auto ran = SIPDispatch::runOnWorkerThreadAndWait(work); !ran) {
        SIPLogger::shared().error([&] { return "Error getting call info " + ran.error().description(); },
                                  "createCall(id:uuid:forceNew:number:)");
        return nullptr;
    }
    return *result;
}

SIPCallManager::CallPtr SIPCallManager::createCallOnWorker(std::int32_t id, std::optional<UUID> uuid, bool forceNew,
                                                           std::optional<std::string> number) {
    SIPStack* engine = stack();
    auto info = engine ? engine->callInfo(id) : std::nullopt;
    if (!info) {
        SIPLogger::shared().error([&] { return "Error getting call info " + SIPError(SIPError::Code::invalidCallId).description(); },
                                  "createCall(id:uuid:forceNew:number:)");
        return nullptr;
    }
    if (!forceNew) {
        if (auto existing = calls_.get(id)) return *existing;
    }
    // The engine reports a call it is placing before it hands its id
    // back: that call is the one being placed, with the caller's UUID.
    bool placing = false;
    if (!forceNew && pendingOutgoing_ && !pendingOutgoing_->callId && !info->incoming) {
        pendingOutgoing_->callId = id;
        uuid = pendingOutgoing_->uuid;
        number = pendingOutgoing_->number;
        placing = true;
    }
    auto call = std::make_shared<Call>(id, uuid, std::move(number), environment());
    if (placing) call->setSupressRingback(pendingOutgoing_->supressAudio);
    calls_.set(id, call);
    call->refreshInfos(*info);
    return call;
}

SIPCallManager::CallList SIPCallManager::cachedCallList() const { return calls_.values(); }

SIPCallManager::CallList SIPCallManager::internal_listAllCalls() {
    if (SIPDispatch::shared().isWorkerThread()) return listCallsOnWorker();
    auto calls = std::make_shared<CallList>();
    auto work = [self = shared_from_this(), calls] { *calls = self->listCallsOnWorker(); };
    if (auto ran = SIPDispatch::runOnWorkerThreadAndWait(work); !ran) {
        // An empty list would read as "no call": the registered calls stand in.
        SIPLogger::shared().error([&] { return "Error in listing calls " + ran.error().description(); },
                                  "internal_listAllCalls()");
        return cachedCallList();
    }
    return *calls;
}

SIPCallManager::CallList SIPCallManager::listCallsOnWorker() {
    CallList calls;
    cleanupCallList();
    SIPStack* engine = stack();
    if (!engine) return calls;
    auto ids = engine->callIds();
    if (!ids) return calls;
    for (std::int32_t id : ids.value()) {
        // One unreadable call must not hide the others: a listing that
        // came back empty would let the layer deregister during a call.
        if (!engine->callInfo(id)) continue;
        auto call = createCall(id, std::nullopt, false);
        if (!call) continue;
        fillCallHeaders(*call);
        calls.push_back(std::move(call));
    }
    return calls;
}

void SIPCallManager::cleanupCallList() {
    if (calls_.count() == 0) return;
    SIPLogger::shared().verbose([] { return "cleanupCallList ->"; }, "cleanupCallList()");
    std::weak_ptr<SIPCallManager> weak = weak_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning([weak](Result<void> running) {
        auto self = weak.lock();
        if (!self || !running) return;
        SIPStack* engine = self->stack();
        auto ids = engine ? engine->callIds() : Result<std::vector<std::int32_t>>::failure(SIPError::pjError(-1));
        if (!ids) {
            SIPLogger::shared().error(
                [&] { return "Error in Loading Calllist for Call Cleanup " + ids.error().description(); },
                "cleanupCallList()");
            return;
        }
        if (ids.value().empty()) {
            self->calls_.removeAll();
            std::lock_guard lock(self->mutex_);
            self->dumpedCalls_.clear();
        }
    });
    SIPLogger::shared().verbose([] { return "cleanupCallList <-"; }, "cleanupCallList()");
}

void SIPCallManager::listAllCalls(std::function<void(CallList)> completion) {
    auto self = shared_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning([self, completion = std::move(completion)](Result<void>) {
        completion(self->internal_listAllCalls());
    });
}

void SIPCallManager::listAllActiveCalls(std::function<void(CallList)> completion) {
    auto self = shared_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning([self, completion = std::move(completion)](Result<void>) {
        CallList active;
        for (auto& call : self->internal_listAllCalls()) {
            if (!call->callEnded()) active.push_back(call);
        }
        completion(std::move(active));
    });
}

void SIPCallManager::listAllCallNumber(std::function<void(std::uint64_t)> completion) {
    auto self = shared_from_this();
    SIPRuntimeManager::onWorkerThreadWhenRunning([self, completion = std::move(completion)](Result<void>) {
        completion(self->internal_listAllCalls().size());
    });
}

void SIPCallManager::reinviteAllActiveCalls() {
    reinviteActiveCalls([](Result<int>) {});
}

void SIPCallManager::reinviteActiveCalls(std::function<void(Result<int>)> completion) {
    constexpr const char* kFunction = "reinviteActiveCalls(completion:)";
    auto self = shared_from_this();
    listAllActiveCalls([self, completion = std::move(completion)](CallList active) mutable {
        SIPLogger::shared().info(
            [&] {
                std::string list = "[";
                for (std::size_t i = 0; i < active.size(); ++i) list += (i ? ", " : "") + active[i]->description();
                return "Did Load Active Calls. number " + list + "] (RCH)";
            },
            kFunction);
        int counted = 0;
        std::optional<std::int32_t> refusal;
        SIPStack* engine = self->stack();
        for (const auto& call : active) {
            if (!call->isHold() && call->connectDuration() > 0 && !call->callEnded()) ++counted;
            const auto sent = engine ? engine->reinviteCall(call->pjsua_call_id())
                                     : Result<void>::failure(SIPError::pjError(-1));
            if (!sent) {
                const std::int32_t status =
                    sent.error().code() == SIPError::Code::pjError ? sent.error().status() : -1;
                SIPLogger::shared().warning(
                    [&] {
                        return "Status for reinvite call " + std::to_string(call->pjsua_call_id()) + " " +
                               std::to_string(status) + " (RCH)";
                    },
                    kFunction);
                refusal = status;
            }
        }
        Dispatch::sleepForMain(1.5, [completion = std::move(completion), refusal, counted] {
            if (refusal) return completion(Result<int>::failure(SIPError::pjError(*refusal)));
            SIPLogger::shared().info([] { return "Success for reinvite calls (RCH)"; }, kFunction);
            completion(Result<int>::success(counted));
        });
    });
}

void SIPCallManager::checkForActiveCalls() {
    std::weak_ptr<SIPCallManager> weak = weak_from_this();
    listAllActiveCalls([weak](CallList active) {
        if (auto self = weak.lock()) self->isOneCallActive_.store(!active.empty());
    });
}

void SIPCallManager::call(UUID uuid, std::function<void(CallPtr)> completion) {
    auto self = shared_from_this();
    SIPDispatch::async([self, uuid, completion = std::move(completion)] {
        for (auto& call : self->internal_listAllCalls()) {
            if (call->uuid() == uuid) return completion(call);
        }
        completion(nullptr);
    });
}

void SIPCallManager::addExternalCall(UUID uuid) {
    externalCalls_.set(uuid, uuid);
    if (!isOneExternalCallRegistered_.exchange(true)) {
        SIPLogger::shared().info([] { return "Change to true"; }, "isOneExternalCallRegistered");
    }
}

bool SIPCallManager::removeExternalCall(UUID uuid) {
    externalCalls_.set(uuid, std::nullopt);
    if (externalCalls_.count() != 0) return false;
    if (isOneExternalCallRegistered_.exchange(false)) {
        SIPLogger::shared().info([] { return "Change to false"; }, "isOneExternalCallRegistered");
    }
    return true;
}

void SIPCallManager::setIsOneExternalCallRegistered(bool value) {
    if (isOneExternalCallRegistered_.exchange(value) != value) {
        SIPLogger::shared().info([&] { return std::string("Change to ") + (value ? "true" : "false"); },
                                 "isOneExternalCallRegistered");
        if (!value) {
            if (auto hook = mediaHooks().afterExternalCall) hook();
        }
    }
}

void SIPCallManager::setCallHeaders(const HeaderMap& headers, const Call& call) {
    callHeadersForCalls_.set(std::to_string(call.pjsua_call_id()), headers);
}

void SIPCallManager::removeCallHeader(const Call& call) {
    callHeadersForCalls_.set(std::to_string(call.pjsua_call_id()), std::nullopt);
}

void SIPCallManager::fillCallHeaders(Call& call) {
    auto headers = callHeadersForCalls_.get(std::to_string(call.pjsua_call_id()));
    if (headers && !call.additionalHeaders()) call.setAdditionalHeaders(*headers);
}

void SIPCallManager::createCallDumps() {
    if (SIPSettings::shared().disableCallDumpCreation()) return;
    SIPStack* engine = stack();
    if (!engine) return;
    for (auto& call : calls_.values()) {
        // Dumped once, when its media has ended: the engine reports every
        // call's end, and a dump per registered call each time would repeat.
        if (!engine->callEnd(call->pjsua_call_id()).ended) continue;
        {
            std::lock_guard lock(mutex_);
            if (!dumpedCalls_.insert(call->pjsua_call_id()).second) continue;
        }
        const std::string dump = engine->callDump(call->pjsua_call_id());
        if (auto receiver = delegate()) receiver->callManagerReceiveCallDump(*this, dump, call);
    }
}

}  // namespace sip
