#pragma once
// The button with the user's own avatar: the combined own presence and
// phone state, a connection badge (error red, "in progress" yellow when
// that indicator is switched on), a do-not-disturb badge and a fixed-status
// badge. Every such button shares one data source, so two windows show the
// same state.
//
// Values of the presence, phone-state, connection and setting publishers
// reach the widgets through the main queue, whatever thread sent them.
// Main thread.

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/Models/Anruf/SIPPhoneState.h"
#include "app/Models/AppErrorStateStore.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/BadgeImageView.h"
#include "platform/Cancellable.h"

namespace app {

// ringing → ringing, unavailable → onPhone, offline → offline,
// alien → alienUser, available → available.
framework::AvatarStateInfo::AvatarState avatarState(SIPPhoneState phoneState);

class OwnAvatarView : public QAbstractButton {
    Q_OBJECT
public:
    explicit OwnAvatarView(const QRect& frame = {}, QWidget* parent = nullptr);
    ~OwnAvatarView() override;

    // What a tap on the avatar does; none: nothing.
    std::function<void()> didSelect;

    framework::AvatarViewProtocol& avatarView();
    framework::BadgeImageView* alertIcon();
    framework::BadgeImageView* dndStatusIcon();
    framework::BadgeImageView* statusLockedIcon();

    QColor tintColor() const { return tintColor_; }
    // Also passed on to the avatar view.
    void setTintColor(const QColor& color);

    // The one data source of every own-avatar button (made on first use,
    // kept for the life of the process).
    static framework::AvatarDataSourceRef sharedDataSource();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateConnectionBadge(AppErrorState state, const framework::Theme& theme);

    std::unique_ptr<framework::AvatarViewProtocol> avatarView_;
    QPointer<framework::BadgeImageView> alertIcon_;
    QPointer<framework::BadgeImageView> dndStatusIcon_;
    QPointer<framework::BadgeImageView> statusLockedIcon_;
    std::vector<platform::Cancellable> combineToken;
    QColor tintColor_;
};

}  // namespace app
