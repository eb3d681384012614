/*
 * Shows card items one at a time in a fixed-width card laid over a window. Each new card goes
 * through showItem, which clears the old widgets, has the item build new ones and then notifies
 * it. displayNextItem follows the item's next link, while push and popItem keep a stack of items
 * to return to. dismissBulletin ends the run: from then on the navigation calls do nothing.
 */
#include "uikit/CardPagePresenter.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/L10n/L10n.h"
#include "uikit/Spinner.h"

namespace uikit {

CardPagePresenter::CardPagePresenter(std::shared_ptr<CardPageItem> root) : root_(std::move(root)) {
    setObjectName(QStringLiteral("cardPagePresenter"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("card"));
    card_->setFrameShape(QFrame::StyledPanel);
    card_->setAutoFillBackground(true);
    card_->setFixedWidth(380);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(card_, 0, Qt::AlignCenter);
    spinner_ = new Spinner(Spinner::Style::large, card_);
    spinner_->hide();
}

// The items are shared and may live on, so the shown one must drop its widget pointers before the
// child widgets go. After a dismissal current_ is empty and tearDown is not run again.
CardPagePresenter::~CardPagePresenter() {
    if (current_) {
        current_->tearDown();
        current_->forgetViews();
    }
}

void CardPagePresenter::showBulletin(QWidget* above) {
    QWidget* window = above ? above->window() : nullptr;
    if (window) {
        setParent(window);
        window->installEventFilter(this);
    }
    placeOverlay();
    // Qualified because this class's own show hides QWidget's. It comes after setParent, which
    // leaves a widget hidden.
    QWidget::show();
    raise();
    if (root_) showItem(root_);
}

void CardPagePresenter::placeOverlay() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    else resize(800, 600);
}

bool CardPagePresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void CardPagePresenter::displayNextItem() {
    if (dismissed_) return;
    // The item left behind is not stacked: with A linked to B, popItem on B does not lead back to
    // A.
    if (current_ && current_->next) return showItem(current_->next);
    dismissBulletin(true);
}

void CardPagePresenter::push(std::shared_ptr<CardPageItem> item) {
    if (dismissed_ || !item) return;
    if (current_) stack_.push_back(current_);
    showItem(item);
}

void CardPagePresenter::show(std::shared_ptr<CardPageItem> item) {
    if (dismissed_ || !item) return;
    showItem(item);
}

void CardPagePresenter::popItem() {
    if (dismissed_ || stack_.empty()) return;
    auto previous = stack_.back();
    stack_.pop_back();
    showItem(previous);
}

// tearDown runs while the widgets still exist. deleteLater is needed because a click on a button
// inside the content can lead here, and deleting it at once would destroy the sender during its
// own signal; hiding takes it off the screen meanwhile.
void CardPagePresenter::clearCard() {
    if (current_) {
        current_->tearDown();
        current_->forgetViews();
    }
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
}

void CardPagePresenter::showItem(const std::shared_ptr<CardPageItem>& item) {
    clearCard();
    hideActivityIndicator();
    current_ = item;
    auto* content = new QWidget(card_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    item->build(this, content, layout);
    cardLayout_->addWidget(content);
    // Set before the activity indicator starts, which disables the content through this pointer.
    content_ = content;
    content->show();
    if (item->shouldStartWithActivityIndicator) displayActivityIndicator();
    item->onDisplay();
    if (item->presentationHandler) item->presentationHandler(*item);
    Q_EMIT itemShown();
}

void CardPagePresenter::displayActivityIndicator() {
    activityShown_ = true;
    if (content_) content_->setEnabled(false);
    spinner_->setGeometry((card_->width() - spinner_->sizeHint().width()) / 2,
                          (card_->height() - spinner_->sizeHint().height()) / 2, spinner_->sizeHint().width(),
                          spinner_->sizeHint().height());
    spinner_->show();
    spinner_->raise();
    spinner_->startAnimating();
}

void CardPagePresenter::hideActivityIndicator() {
    activityShown_ = false;
    // An action button the item disabled itself stays disabled, since Qt keeps a child's own
    // setting apart from its parent's.
    if (content_) content_->setEnabled(true);
    spinner_->stopAnimating();
    spinner_->hide();
}

void CardPagePresenter::presentAbove(QWidget* widget, bool withCloseButton) {
    if (!widget) return;
    if (presented_) presented_->deleteLater();
    // A sheet with a close button above the cards; closing it shows the card again.
    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("presentedSheet"));
    sheet->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(sheet);
    if (withCloseButton) {
        auto* close = new QPushButton(QString::fromStdString(framework::L10n::close()), sheet);
        close->setObjectName(QStringLiteral("presentedClose"));
        layout->addWidget(close, 0, Qt::AlignRight);
        connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->deleteLater(); });
    }
    // The sheet now owns the widget, so closing it deletes the widget too.
    widget->setParent(sheet);
    layout->addWidget(widget, 1);
    sheet->setGeometry(rect().adjusted(40, 40, -40, -40));
    sheet->show();
    sheet->raise();
    presented_ = sheet;
}

bool CardPagePresenter::dismissSheetOf(const QWidget* widget) {
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        auto* presenter = qobject_cast<CardPagePresenter*>(up);
        // The ancestor test is needed because widgets of the card also have the presenter above
        // them; for those the sheet stays and the walk goes on.
        if (presenter && presenter->presented_ && presenter->presented_->isAncestorOf(widget)) {
            presenter->presented_->deleteLater();
            return true;
        }
    }
    return false;
}

void CardPagePresenter::dismissBulletin(bool) {
    if (dismissed_) return;
    // Set first, so a call back into the presenter from tearDown returns early instead of
    // dismissing twice.
    dismissed_ = true;
    clearCard();
    current_.reset();
    stack_.clear();
    if (presented_) presented_->deleteLater();
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    Q_EMIT dismissed();
}

void CardPagePresenter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (backgroundStyle_) {
        case BackgroundStyle::none: break;
        // Alpha 110 of 255 leaves the window visible through about 43% black.
        case BackgroundStyle::dimmed: painter.fillRect(rect(), QColor(0, 0, 0, 110)); break;
        case BackgroundStyle::blurredLight: painter.fillRect(rect(), QColor(245, 245, 247, 215)); break;
    }
}

}  // namespace uikit
