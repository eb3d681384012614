#pragma once
// The card page presenter: an overlay over a window that shows one card at
// a time in the centre, moves to a card's next card or to a pushed card,
// can put an activity indicator over the current card, can show another
// widget (a screen, an alert) above itself, and can be dismissed. The
// overlay follows the window's size. Main thread only.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "uikit/CardPageItem.h"

class QFrame;
class QVBoxLayout;

namespace uikit {

class Spinner;

class CardPagePresenter : public QWidget {
    Q_OBJECT
public:
    enum class BackgroundStyle { none, dimmed, blurredLight };

    explicit CardPagePresenter(std::shared_ptr<CardPageItem> root);
    ~CardPagePresenter() override;

    void setBackgroundStyle(BackgroundStyle style) { backgroundStyle_ = style; }
    BackgroundStyle backgroundStyle() const { return backgroundStyle_; }

    // Shows the root card over the window of `above`.
    void showBulletin(QWidget* above);
    // Moves to the current card's next card; without one, dismisses.
    void displayNextItem();
    // Shows `item` now; the current card stays below it (back with popItem()).
    void push(std::shared_ptr<CardPageItem> item);
    // Shows `item` in place of the current card.
    void show(std::shared_ptr<CardPageItem> item);
    void popItem();

    void displayActivityIndicator();
    void hideActivityIndicator();
    bool isShowingActivityIndicator() const { return activityShown_; }

    // Shows `widget` in a sheet above the cards (it is taken over; the
    // close button or dismissing the presenter removes it). A widget that
    // brings its own Done (calling dismissSheetOf) is shown without the
    // sheet's close button, so the sheet has one way out, not two.
    void presentAbove(QWidget* widget, bool withCloseButton = true);
    QWidget* presentedWidget() const { return presented_; }
    // Removes the sheet that holds `widget`, as its close button does, so
    // that a screen's own Done button closes it too; false when no sheet
    // holds it.
    static bool dismissSheetOf(const QWidget* widget);

    // Tears the current card down and hides the overlay (the owner deletes it).
    void dismissBulletin(bool animated = true);
    bool isDismissed() const { return dismissed_; }

    std::shared_ptr<CardPageItem> currentItem() const { return current_; }
    std::shared_ptr<CardPageItem> rootItem() const { return root_; }
    QFrame* card() const { return card_; }

signals:
    void itemShown();
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showItem(const std::shared_ptr<CardPageItem>& item);
    void clearCard();
    void placeOverlay();

    std::shared_ptr<CardPageItem> root_;
    std::shared_ptr<CardPageItem> current_;
    std::vector<std::shared_ptr<CardPageItem>> stack_;
    BackgroundStyle backgroundStyle_ = BackgroundStyle::dimmed;
    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QPointer<QWidget> content_;
    Spinner* spinner_ = nullptr;
    QPointer<QWidget> presented_;
    bool activityShown_ = false;
    bool dismissed_ = false;
};

}  // namespace uikit
