#pragma once
// What callers see of either avatar design: a data source (picture,
// initials and presence of one person), a selection handler and a
// background colour replacing the theme's. Designs are made with
// (showChatState) or (showChatState, lineWidth). Main thread.

#include <QColor>

#include <functional>
#include <optional>

#include "framework/Avatar/AvatarDataSource.h"

class QWidget;

namespace framework {

class AvatarViewProtocol {
public:
    virtual ~AvatarViewProtocol() = default;

    // Setting a source binds the view to it (held strongly); none empties it.
    virtual AvatarDataSourceRef dataSource() const = 0;
    virtual void setDataSource(AvatarDataSourceRef dataSource) = 0;
    // Called when the user clicks the avatar.
    virtual std::function<void()> didSelectBlock() const = 0;
    virtual void setDidSelectBlock(std::function<void()> block) = 0;
    virtual std::optional<QColor> overrideBackgroundColor() const = 0;
    virtual void setOverrideBackgroundColor(std::optional<QColor> color) = 0;

    // The view itself.
    virtual QWidget* widget() = 0;
};

}  // namespace framework
