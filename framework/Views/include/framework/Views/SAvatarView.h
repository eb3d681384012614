#pragma once
// The avatar of a bubble: makes the avatar view of the current design (chat
// state off) bound to its data source, and binds it again to the source
// given on every update, changed or not. The widget is parented to
// `parent`; this object owns it. Made by BubbleView only. Main thread.

#include <memory>

#include "framework/Avatar/AvatarDataSource.h"

class QWidget;

namespace framework {

class AvatarViewProtocol;

class SAvatarView {
public:
    SAvatarView(AvatarDataSourceRef dataSource, QWidget* parent);
    ~SAvatarView();

    void update(AvatarDataSourceRef dataSource);

    AvatarViewProtocol& view() const { return *view_; }
    QWidget* widget() const;

private:
    std::unique_ptr<AvatarViewProtocol> view_;
};

}  // namespace framework
