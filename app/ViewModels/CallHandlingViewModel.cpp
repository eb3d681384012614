#include "app/ViewModels/CallHandlingViewModel.h"

#include <chrono>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallOperations.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
// The call list is fetched from the layer at most this often unless forced.
constexpr std::chrono::seconds kCallListThrottle{5};
// The change rule of the call list logs under the list's name.
qvlogging::LogSource callListChangeSource(int line) { return {"calls", "CallHandlingViewModel", line}; }
}  // namespace

std::string caseName(CallPresentationState state) {
    switch (state) {
        case CallPresentationState::callViewIsShown: return "callViewIsShown";
        case CallPresentationState::callViewShouldBeShown: return "callViewShouldBeShown";
        case CallPresentationState::callViewShouldNotBeShown: return "callViewShouldNotBeShown";
        case CallPresentationState::callviewIsNotShown: return "callviewIsNotShown";
    }
    return "callviewIsNotShown";
}

std::shared_ptr<CallHandlingViewModel> CallHandlingViewModel::shared() {
    static const auto model = std::make_shared<CallHandlingViewModel>(makeSharedCallManagerLink());
    return model;
}

CallHandlingViewModel::CallHandlingViewModel(std::shared_ptr<CallManagerLink> calls, std::shared_ptr<qvlogging::Logger> logger)
    : calls_(std::move(calls)), logger_(std::move(logger)) {}

qvlogging::Logger& CallHandlingViewModel::log() const { return logger_ ? *logger_ : *qvlogging::LoggerProvider::shared(); }

CallHandlingViewModel::CallPtr CallHandlingViewModel::primaryCall() const {
    std::lock_guard lock(mutex_);
    return primaryCall_;
}

void CallHandlingViewModel::setPrimaryCall(CallPtr call) {
    {
        std::lock_guard lock(mutex_);
        primaryCall_ = call;
    }
    // Inside a filtering pass this refresh is throttled: the pass set the
    // filter time when it began.
    filterCalls(false);
    primaryCallId.send(call ? std::optional<sip::UUID>(call->uuid()) : std::nullopt);
}

std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::calls() const {
    std::lock_guard lock(mutex_);
    return callList_;
}

std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::visibleCalls(const std::vector<CallPtr>& all) {
    std::vector<CallPtr> kept;
    for (const auto& call : all) {
        if (!call || call->callEnded()) continue;
        if (CallOperations::isFirstCallOfConference(*call)) kept.push_back(call);
    }
    return kept;
}

void CallHandlingViewModel::filterCalls(bool force, std::function<void()> completion) {
    if (!completion) completion = [] {};
    const auto now = platform::MainQueue::clock()->now();
    {
        std::lock_guard lock(mutex_);
        if (!force && lastFilterTimer_ && now - *lastFilterTimer_ < kCallListThrottle) {
            log().verbose("No Filter Calls");
            platform::MainQueue::async(std::move(completion));
            return;
        }
        lastFilterTimer_ = now;
    }
    log().verbose("Filter Calls");
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    calls_->listAllCalls([weak, completion = std::move(completion)](std::vector<CallPtr> all) {
        auto kept = visibleCalls(all);
        platform::MainQueue::async([weak, all = std::move(all), kept = std::move(kept), completion] {
            if (auto self = weak.lock()) {
                self->log().verbose([&] {
                    std::string unfiltered = "[";
                    for (std::size_t i = 0; i < all.size(); ++i)
                        unfiltered += (i ? ", " : "") + (all[i] ? all[i]->description() : std::string("nil"));
                    return "Did Filter Calls " + std::to_string(kept.size()) + " unfiltered: " + unfiltered + "]";
                });
                self->replaceCalls(kept);
            }
            completion();
        });
    });
}

void CallHandlingViewModel::replaceCalls(std::vector<CallPtr> calls) {
    {
        std::lock_guard lock(mutex_);
        callList_ = calls;
    }
    choosePrimaryCall(calls);
    updatePresentation();
}

void CallHandlingViewModel::choosePrimaryCall(const std::vector<CallPtr>& calls) {
    auto primary = primaryCall();
    if (primary) {
        bool present = false;
        for (const auto& call : calls) present = present || call->uuid() == primary->uuid();
        if (!present) {
            setPrimaryCall(nullptr);
            primary = nullptr;
        }
    }
    for (const auto& call : calls) {
        if (call->shouldRing() && (!primary || call->uuid() != primary->uuid())) {
            primary = call;
            setPrimaryCall(primary);
            break;
        }
    }
    std::set<sip::UUID> shown;
    {
        std::lock_guard lock(mutex_);
        shown = alradyShownCallUUIDS_;
    }
    // An outgoing call not shown yet wins over a ringing one.
    for (const auto& call : calls) {
        if (!call->incoming() && !shown.contains(call->uuid())) {
            primary = call;
            setPrimaryCall(primary);
            break;
        }
    }
    // Always assigned, so the change rule runs at least once per pass.
    setPrimaryCall(primary ? primary : calls.empty() ? nullptr : calls.front());
}

void CallHandlingViewModel::updatePresentation() {
    const auto primary = primaryCall();
    const auto state = presentationState.value();
    if (primary) {
        bool firstTime = false;
        {
            std::lock_guard lock(mutex_);
            firstTime = alradyShownCallUUIDS_.insert(primary->uuid()).second;
        }
        if (firstTime && (state == CallPresentationState::callViewShouldNotBeShown ||
                          state == CallPresentationState::callviewIsNotShown)) {
            log().info("CVPS: set to callViewShouldBeShown", callListChangeSource(__LINE__));
            presentationState.send(CallPresentationState::callViewShouldBeShown);
        }
        return;
    }
    log().info("CallPresenter: no primary call current dings is: " + caseName(state), callListChangeSource(__LINE__));
    if (state == CallPresentationState::callViewIsShown || state == CallPresentationState::callViewShouldBeShown) {
        log().info("CVPS: set to callViewShouldNotBeShown", callListChangeSource(__LINE__));
        presentationState.send(CallPresentationState::callViewShouldNotBeShown);
    }
}

KeyPadViewModel& KeyPadViewModel::shared() {
    static KeyPadViewModel model;
    return model;
}

}  // namespace app
