#include "app/ViewModels/CallHandlingViewModel.h"

#include "platform/MainQueue.h"

namespace app {

std::shared_ptr<CallHandlingViewModel> CallHandlingViewModel::shared() {
    static const auto model = std::make_shared<CallHandlingViewModel>(makeSharedCallManagerLink());
    return model;
}

CallHandlingViewModel::CallPtr CallHandlingViewModel::primaryCall() const {
    std::lock_guard lock(mutex_);
    return primaryCall_;
}

void CallHandlingViewModel::setPrimaryCall(CallPtr call) {
    std::lock_guard lock(mutex_);
    primaryCall_ = std::move(call);
}

std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::calls() const {
    std::lock_guard lock(mutex_);
    return callList_;
}

void CallHandlingViewModel::filterCalls(bool, std::function<void()> completion) {
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    calls_->listAllCalls([weak, completion = std::move(completion)](std::vector<CallPtr> list) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->callList_ = std::move(list);
        }
        if (completion) platform::MainQueue::async(completion);
    });
}

KeyPadViewModel& KeyPadViewModel::shared() {
    static KeyPadViewModel model;
    return model;
}

}  // namespace app
