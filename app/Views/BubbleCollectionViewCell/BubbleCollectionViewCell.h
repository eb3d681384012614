#pragma once
// The cell every bubble list draws its items with: the bubble (a
// BubbleCellWrapperView around a content view of the cell's kind), the
// contact's avatar centred on the bubble's inner edge, and an unread badge
// below it ("999+" from 1000 on, hidden below 1).
//
// - A left-aligned item's bubble starts at the cell's left edge and leaves
//   a strip of avatar width plus margin free on the right; a right-aligned
//   one the same mirrored.
// - While it shows an item the cell follows the item's badge count (values
//   from any thread, applied on the main queue) and its change signal
//   (redraws the bubble only). Showing another item or reuse cancels both,
//   so a value of an old item never reaches the cell.
// - Clicks on the bubble: a single click reaches the delegate once the
//   double-click interval has passed without a second click; a double
//   click reaches it once, and never as a single click. The delegate is
//   held weakly.
//
// Reuse identifiers: the kind's prefix followed by the avatar style's raw
// value ("textCellReuseIdentifier_vessa"), so a cell made under one style
// is never reused under the other. Main thread.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Views/BadgeView.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "framework/Views/AvatarViewProtocol.h"
#include "platform/Cancellable.h"
#include "uikit/CollectionView.h"

namespace app {

class BubbleCollectionCellDelegate {
public:
    virtual ~BubbleCollectionCellDelegate() = default;
    virtual void didSingleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& bubbleItem) = 0;
    virtual void didDoubleTap(QWidget* cell, const std::shared_ptr<framework::BubbleItem>& bubbleItem) = 0;
};

class BubbleCollectionViewCell : public uikit::CollectionViewCell, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    explicit BubbleCollectionViewCell(const BubbleContentType& contentType, QWidget* parent = nullptr);
    ~BubbleCollectionViewCell() override;

    static QString reuseIdentifier(const BubbleContentType& contentType, framework::AvatarStyle style);

    // Shows the item (none clears the cell); `delegate` receives the taps.
    // `delegateObject` is the delegate's object, watched so that a delegate
    // that went away is not called.
    virtual void update(std::shared_ptr<framework::BubbleItem> bubbleItem, BubbleCollectionCellDelegate* delegate,
                        QObject* delegateObject);
    void updateAlignmentConstraints();
    void prepareForReuse() override;

    void onSingleTap();
    void onDoubleTap();

    BubbleCellWrapperView* wrapper() const { return wrapper_; }
    BadgeView* badge() const { return badge_; }
    framework::AvatarViewProtocol* avatar() const { return avatar_.get(); }
    const std::shared_ptr<framework::BubbleItem>& bubbleItem() const { return bubbleItem_; }
    double leftConstant() const { return leftConstant_; }
    double rightConstant() const { return rightConstant_; }
    std::size_t disposableCount() const { return disposables_.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyBadgeCount(int64_t count);
    void layoutCell();

    BubbleCellWrapperView* wrapper_;
    BadgeView* badge_;
    std::vector<platform::Cancellable> disposables_;
    BubbleCollectionCellDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    std::unique_ptr<framework::AvatarViewProtocol> avatar_;
    std::shared_ptr<framework::BubbleItem> bubbleItem_;
    double leftConstant_ = 0;
    double rightConstant_ = 0;
    // Bumped by every click so a pending single click lapses.
    std::shared_ptr<std::uint64_t> tapGeneration_ = std::make_shared<std::uint64_t>(0);
    bool swallowRelease_ = false;
};

}  // namespace app
