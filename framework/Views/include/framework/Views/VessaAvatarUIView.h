#pragma once
// The avatar of the "vessa" design: a widget hosting the presence avatar
// (VessaAvatarView) over its own model, kept in step with the data source.
// Setting a data source takes its picture and initials at once and follows
// its presence on the main queue (offline → unAvailable; chat no → no flag);
// setting none clears picture, initials and the subscription and keeps the
// last states. The do-not-disturb and redirection flags stay off. The
// selection handler is the model's. Initial size: AvatarConstants'
// defaultSize. showChatState and lineWidth are accepted and unused: the chat
// flag always follows the data source. Main thread.

#include <QWidget>
#include <memory>
#include <optional>

#include "VessaAvatar/VessaAvatarModel.h"
#include "VessaAvatar/VessaAvatarView.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "framework/Views/AvatarViewProtocol.h"

namespace framework {

vessaavatar::VessaPhoneState vessaPhoneState(AvatarStateInfo::AvatarState state);
std::optional<vessaavatar::VessaChatState> vessaChatState(AvatarStateInfo::ChatState state);

class VessaAvatarUIView : public QWidget, public AvatarViewProtocol {
    Q_OBJECT
public:
    explicit VessaAvatarUIView(bool showChatState, std::optional<double> lineWidth = std::nullopt,
                               QWidget* parent = nullptr);

    AvatarDataSourceRef dataSource() const override { return dataSource_; }
    void setDataSource(AvatarDataSourceRef dataSource) override;
    std::function<void()> didSelectBlock() const override { return model_->didSelectBlock; }
    void setDidSelectBlock(std::function<void()> block) override { model_->didSelectBlock = std::move(block); }
    std::optional<QColor> overrideBackgroundColor() const override { return overrideBackgroundColor_; }
    void setOverrideBackgroundColor(std::optional<QColor> color) override { overrideBackgroundColor_ = color; }
    QWidget* widget() override { return this; }

    const std::shared_ptr<vessaavatar::VessaAvatarModel>& model() const { return model_; }
    vessaavatar::VessaAvatarView* contentController() const { return content_; }

private:
    std::shared_ptr<vessaavatar::VessaAvatarModel> model_;
    vessaavatar::VessaAvatarView* content_;
    std::optional<QColor> overrideBackgroundColor_;
    AvatarDataSourceRef dataSource_;
};

}  // namespace framework
