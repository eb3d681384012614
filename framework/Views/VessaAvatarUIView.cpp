/*
 * Shows one person's avatar by feeding a model shared between this widget and its content view.
 * Setting a data source fills in picture and initials at once, then subscribes to presence
 * changes, which are translated to the avatar library's enums and applied on the main queue. The
 * widget itself draws nothing here; what appears follows from the model's values.
 */
#include "framework/Views/VessaAvatarUIView.h"

#include <QImage>
#include <QVBoxLayout>

#include "framework/Avatar/AvatarConstants.h"
#include "platform/MainQueue.h"

namespace framework {

using vessaavatar::VessaChatState;
using vessaavatar::VessaPhoneState;

// There is no default case, so compilers that check enum switches can report a newly added state.
// onPhone leaves the switch and shares the final return, which also catches values outside the
// enum.
VessaPhoneState vessaPhoneState(AvatarStateInfo::AvatarState state) {
    switch (state) {
        case AvatarStateInfo::AvatarState::offline:
            return VessaPhoneState::unAvailable;
        case AvatarStateInfo::AvatarState::alienUser:
            return VessaPhoneState::alienUser;
        case AvatarStateInfo::AvatarState::available:
            return VessaPhoneState::available;
        case AvatarStateInfo::AvatarState::ringing:
            return VessaPhoneState::ringing;
        case AvatarStateInfo::AvatarState::onPhone:
            break;
    }
    return VessaPhoneState::onPhone;
}

// An empty result means there is no chat state to show, which differs from dnd, the value reached
// by the final return.
std::optional<VessaChatState> vessaChatState(AvatarStateInfo::ChatState state) {
    switch (state) {
        case AvatarStateInfo::ChatState::no:
            return std::nullopt;
        case AvatarStateInfo::ChatState::available:
            return VessaChatState::online;
        case AvatarStateInfo::ChatState::away:
            return VessaChatState::away;
        case AvatarStateInfo::ChatState::dnd:
            break;
    }
    return VessaChatState::dnd;
}

// content_ is built from model_, so model_ has to be declared before content_ in the class:
// members are initialised in declaration order, not in the order written here.
VessaAvatarUIView::VessaAvatarUIView(bool, std::optional<double>, QWidget* parent)
    : QWidget(parent), model_(std::make_shared<vessaavatar::VessaAvatarModel>()),
      content_(new vessaavatar::VessaAvatarView(model_, this)) {
    const AvatarSize size = AvatarConstants::defaultSize();
    resize(static_cast<int>(size.width), static_cast<int>(size.height));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    setAttribute(Qt::WA_TranslucentBackground);
}

void VessaAvatarUIView::setDataSource(AvatarDataSourceRef dataSource) {
    dataSource_ = std::move(dataSource);
    if (dataSource_) {
        std::optional<QImage> picture;
        // The picture stays empty for a null image, for zero bytes and for bytes Qt cannot decode,
        // so a new source never leaves the previous person's picture in the model.
        if (const ImageRef data = dataSource_->avatarImage(); data && !data->bytes.empty()) {
            QImage decoded;
            if (decoded.loadFromData(data->bytes.data(), static_cast<int>(data->bytes.size()))) picture = decoded;
        }
        model_->image.set(picture);
        model_->initials.set(dataSource_->initials());
        // The model stores the subscription token, so a strong pointer in the callback could form
        // a cycle that keeps the model alive. The weak pointer is locked only when the queued
        // block runs, because the view may be gone by then; info is copied for the same reason.
        std::weak_ptr<vessaavatar::VessaAvatarModel> weak = model_;
        model_->token = dataSource_->statePublisher().sink([weak](const AvatarStateInfo& info) {
            platform::MainQueue::async([weak, info] {
                auto model = weak.lock();
                if (!model) return;
                model->phoneState.set(vessaPhoneState(info.state));
                model->chatState.set(vessaChatState(info.chatState));
            });
        });
    } else {
        model_->image.set(std::nullopt);
        model_->initials.set(std::nullopt);
        // Replaces the old source's token with an empty one, so the model no longer holds that
        // subscription.
        model_->token = platform::Cancellable();
    }
    model_->isRedirectionActive.set(false);
    model_->isDndActive.set(false);
}

}  // namespace framework
