#include "app/Views/OwnAvatarView.h"

#include <QBuffer>
#include <QVBoxLayout>
#include <mutex>

#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/PEPStateManager.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/Asset.h"
#include "framework/Views/DefaultAvatarView.h"
#include "uikit/ImageView.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// The state of the own avatar from the own presence and phone state, and
// the placeholder picture tinted with the theme's tint colour.
class OwnContactAvatarDataSource : public framework::AvatarDataSource,
                                   public std::enable_shared_from_this<OwnContactAvatarDataSource> {
public:
    void start() {
        std::weak_ptr<OwnContactAvatarDataSource> weak = weak_from_this();
        auto presence = PEPStateManager::shared().ownPepState.publisher().removeDuplicates();
        auto phone = SIPPhoneStateManager::sharedOwnPhoneStatePublisher().removeDuplicates();
        token.push_back(presence.combineLatest(phone).receiveOnMain().sink(
            [weak](const std::pair<dazererkit::PEPState, SIPPhoneState>& pair) {
                auto self = weak.lock();
                if (!self) return;
                auto info = framework::AvatarStateInfo::from(avatarState(pair.second), pair.first);
                if (!(self->statePublisher_.value() == info)) self->statePublisher_.send(info);
            }));
        token.push_back(framework::ThemeManager::shared().currentPublisher().sink([weak](const framework::ThemeRef& theme) {
            auto self = weak.lock();
            if (!self || !theme) return;
            auto image = placeholder(*theme);
            std::lock_guard lock(self->mutex_);
            self->avatarImage_ = std::move(image);
        }));
    }

    framework::ImageRef avatarImage() const override {
        {
            std::lock_guard lock(mutex_);
            if (avatarImage_) return avatarImage_;
        }
        auto theme = framework::ThemeManager::shared().current();
        if (!theme) return nullptr;
        auto image = placeholder(*theme);
        std::lock_guard lock(mutex_);
        if (!avatarImage_) avatarImage_ = image;
        return avatarImage_;
    }
    std::optional<std::string> initials() const override { return std::nullopt; }
    platform::CurrentValueSubject<framework::AvatarStateInfo> statePublisher() const override { return statePublisher_; }

private:
    static framework::ImageRef placeholder(const framework::Theme& theme) {
        const QImage tinted = uikit::tinted(framework::Asset::vlContact44h.image(), uikit::toQColor(theme.defaultTintColor()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Stored without deflate: the bytes live only in memory until the
        // avatar view decodes them, and compressing them was most of the
        // placeholder's cost on the main thread at the start.
        tinted.save(&buffer, "PNG", 100);
        auto data = std::make_shared<framework::ImageData>();
        data->bytes.assign(bytes.begin(), bytes.end());
        return data;
    }

    mutable std::mutex mutex_;
    mutable framework::ImageRef avatarImage_;
    platform::CurrentValueSubject<framework::AvatarStateInfo> statePublisher_{framework::AvatarStateInfo::empty()};
    std::vector<platform::Cancellable> token;
};

}  // namespace

framework::AvatarStateInfo::AvatarState avatarState(SIPPhoneState phoneState) {
    using State = framework::AvatarStateInfo::AvatarState;
    switch (phoneState) {
        case SIPPhoneState::ringing: return State::ringing;
        case SIPPhoneState::unavailable: return State::onPhone;
        case SIPPhoneState::offline: return State::offline;
        case SIPPhoneState::alien: return State::alienUser;
        case SIPPhoneState::available: return State::available;
    }
    return State::alienUser;
}

framework::AvatarDataSourceRef OwnAvatarView::sharedDataSource() {
    static const std::shared_ptr<OwnContactAvatarDataSource> source = [] {
        auto made = std::make_shared<OwnContactAvatarDataSource>();
        made->start();
        return made;
    }();
    return source;
}

OwnAvatarView::OwnAvatarView(const QRect& frame, QWidget* parent) : QAbstractButton(parent) {
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    avatarView().setDataSource(sharedDataSource());

    auto connection = AppErrorStateStore::shared().myGlobalStatePublisher();
    auto theme = framework::ThemeManager::shared().currentPublisher();
    combineToken.push_back(connection.combineLatest(theme).receiveOnMain().sink(
        whileWidgetLives(this, [](OwnAvatarView& view, const std::pair<AppErrorState, framework::ThemeRef>& pair) {
            if (pair.second) view.updateConnectionBadge(pair.first, *pair.second);
        })));
    framework::addChatStatusIcon(this, 15);
    auto& defaults = framework::SharedDefaults::shared();
    combineToken.push_back(defaults.dndMode.publisher().receiveOnMain().sink(
        whileWidgetLives(this, [](OwnAvatarView& view, bool on) { view.dndStatusIcon()->setBadgeHidden(!on); })));
    combineToken.push_back(defaults.statusFixed.publisher().removeDuplicates().receiveOnMain().sink(
        whileWidgetLives(this, [](OwnAvatarView& view, bool on) { view.statusLockedIcon()->setBadgeHidden(!on); })));
}

OwnAvatarView::~OwnAvatarView() {
    combineToken.clear();
    avatarView_.reset();
}

framework::AvatarViewProtocol& OwnAvatarView::avatarView() {
    if (!avatarView_) {
        avatarView_ = framework::DefaultAvatarView::with(true);
        avatarView_->setOverrideBackgroundColor(QColor(Qt::transparent));
        avatarView_->setDidSelectBlock(whileWidgetLives(this, [](OwnAvatarView& view) {
            if (view.didSelect) view.didSelect();
        }));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(avatarView_->widget());
    }
    return *avatarView_;
}

framework::BadgeImageView* OwnAvatarView::alertIcon() {
    if (!alertIcon_) alertIcon_ = framework::addAlertWarningIcon(this, 15);
    return alertIcon_;
}

framework::BadgeImageView* OwnAvatarView::dndStatusIcon() {
    if (!dndStatusIcon_) dndStatusIcon_ = framework::addDNDStatusIcon(this, 20);
    return dndStatusIcon_;
}

framework::BadgeImageView* OwnAvatarView::statusLockedIcon() {
    if (!statusLockedIcon_) statusLockedIcon_ = framework::addStatusLockedIcon(this, 15);
    return statusLockedIcon_;
}

void OwnAvatarView::setTintColor(const QColor& color) {
    tintColor_ = color;
    QPalette palette = avatarView().widget()->palette();
    palette.setColor(QPalette::Highlight, color);
    avatarView().widget()->setPalette(palette);
}

void OwnAvatarView::paintEvent(QPaintEvent*) {}  // the avatar view draws everything

void OwnAvatarView::updateConnectionBadge(AppErrorState state, const framework::Theme& theme) {
    auto* badge = alertIcon();
    switch (state) {
        case AppErrorState::notLogedIn:
        case AppErrorState::unknown:
        case AppErrorState::error:
        case AppErrorState::notEnabled:
            badge->setBackgroundColor(uikit::toQColor(theme.quorvinRed()));
            badge->setImage({framework::Asset::vlConnectionError44h.image(), uikit::RenderingMode::alwaysTemplate});
            badge->setBadgeHidden(false);
            return;
        case AppErrorState::inProgress:
            if (framework::SharedDefaults::shared().exp_showInProgressIndicator.wrappedValue()) {
                badge->setImage({framework::Asset::vlMore44h.image(), uikit::RenderingMode::alwaysTemplate});
                badge->setBackgroundColor(uikit::toQColor(theme.quorvinYellow()));
                badge->setBadgeHidden(false);
                return;
            }
            break;
        case AppErrorState::ok: break;
    }
    badge->setBadgeHidden(true);
}

}  // namespace app
