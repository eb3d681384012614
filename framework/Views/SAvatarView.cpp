/*
 * Holds one avatar view, built without chat state, and passes new data sources on to it, so
 * update() changes the content while widget() stays the same widget.
 */
#include "framework/Views/SAvatarView.h"

#include <QWidget>

#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/DefaultAvatarView.h"

namespace framework {

SAvatarView::SAvatarView(AvatarDataSourceRef dataSource, QWidget* parent) : view_(DefaultAvatarView::with(false)) {
    view_->widget()->setParent(parent);
    view_->setDataSource(std::move(dataSource));
}

SAvatarView::~SAvatarView() = default;

void SAvatarView::update(AvatarDataSourceRef dataSource) { view_->setDataSource(std::move(dataSource)); }

QWidget* SAvatarView::widget() const { return view_->widget(); }

}  // namespace framework
