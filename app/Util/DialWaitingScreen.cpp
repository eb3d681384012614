#include "app/Util/DialWaitingScreen.h"

namespace app {

namespace {

// The links of the outgoing calls with the waiting screen taken down on each outcome.
class WaitingScreenSIPLink final : public OutgoingCallSIPLink {
public:
    WaitingScreenSIPLink(std::shared_ptr<OutgoingCallSIPLink> inner, std::weak_ptr<DialWaitingScreen> screen)
        : inner_(std::move(inner)), screen_(std::move(screen)) {}
    void registerIfNotRegistered() override { inner_->registerIfNotRegistered(); }
    bool waitForRegistration(double seconds) override { return inner_->waitForRegistration(seconds); }
    void ensureDefaultAccountHasRegistration(double seconds) override { inner_->ensureDefaultAccountHasRegistration(seconds); }
    void initiateCall(const std::string& number, std::optional<sip::UUID> uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        inner_->initiateCall(number, std::move(uuid), [screen = screen_, completion = std::move(completion)](sip::Result<CallPtr> result) {
            if (auto shown = screen.lock()) shown->dismiss();
            if (completion) completion(std::move(result));
        });
    }
    std::optional<std::string> internalNumber() override { return inner_->internalNumber(); }
    void initiateCTICallToNumber(const std::string& number, bool showMessage) override {
        inner_->initiateCTICallToNumber(number, showMessage);
        if (auto shown = screen_.lock()) shown->dismiss();
    }

private:
    std::shared_ptr<OutgoingCallSIPLink> inner_;
    std::weak_ptr<DialWaitingScreen> screen_;
};

class WaitingScreenAlerts final : public AlertPresenterLink {
public:
    WaitingScreenAlerts(std::shared_ptr<AlertPresenterLink> inner, std::weak_ptr<DialWaitingScreen> screen)
        : inner_(std::move(inner)), screen_(std::move(screen)) {}
    void present(AlertModel alert, const std::string& tag, bool allowReplace) override {
        if (auto shown = screen_.lock()) shown->dismiss();
        inner_->present(std::move(alert), tag, allowReplace);
    }
    void openAppSettings() override { inner_->openAppSettings(); }

private:
    std::shared_ptr<AlertPresenterLink> inner_;
    std::weak_ptr<DialWaitingScreen> screen_;
};

class WaitingScreenDialer final : public SystemDialerLink {
public:
    WaitingScreenDialer(std::shared_ptr<SystemDialerLink> inner, std::weak_ptr<DialWaitingScreen> screen)
        : inner_(std::move(inner)), screen_(std::move(screen)) {}
    bool handlerIsThisProgram() override { return inner_->handlerIsThisProgram(); }
    bool open(const std::string& url) override {
        const bool opened = inner_->open(url);
        if (auto shown = screen_.lock()) shown->dismiss();
        return opened;
    }

private:
    std::shared_ptr<SystemDialerLink> inner_;
    std::weak_ptr<DialWaitingScreen> screen_;
};

}  // namespace

DialWaitingScreen::DialWaitingScreen(Environment environment) : env_(std::move(environment)) {}

void DialWaitingScreen::show(uikit::ViewController& from) {
    if (env_.logger) env_.logger->info("Show Call Waiting Screen");
    if (current_) current_();
    auto dismissThis = env_.present(from);
    current_ = dismissThis;
    const auto shown = ++generation_;
    // The safety timer takes down only this screen, and only if it still exists.
    env_.after(kSafetySeconds, [weak = weak_from_this(), dismissThis, shown] {
        if (dismissThis) dismissThis();
        if (auto self = weak.lock(); self && self->generation_ == shown) self->current_ = nullptr;
    });
}

void DialWaitingScreen::dismiss() {
    env_.mainQueue([self = shared_from_this()] {
        if (!self->current_) return;
        auto dismissCurrent = std::move(self->current_);
        self->current_ = nullptr;
        dismissCurrent();
    });
}

void DialWaitingScreen::watch(OutgoingCallManager::Environment& outgoing) {
    std::weak_ptr<DialWaitingScreen> weak = weak_from_this();
    if (outgoing.sip) outgoing.sip = std::make_shared<WaitingScreenSIPLink>(outgoing.sip, weak);
    if (outgoing.alerts) outgoing.alerts = std::make_shared<WaitingScreenAlerts>(outgoing.alerts, weak);
    if (outgoing.dialer) outgoing.dialer = std::make_shared<WaitingScreenDialer>(outgoing.dialer, weak);
}

}  // namespace app
