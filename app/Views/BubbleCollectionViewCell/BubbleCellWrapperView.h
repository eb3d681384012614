#pragma once
// The bubble inside a bubble cell: a rounded, theme-coloured view that
// stacks a date line (with an optional icon), an optional title, an
// optional chat-state line and the item's content view, with a status-image
// column on the bubble's outer side (left for items aligned left, right for
// items aligned right). Only the inner side's corners are rounded.
//
// size() computes the bubble's size for an item at a list width without
// making a view, with the same per-part measuring as the layout (text as
// QFontMetricsF draws it with word wrap), so rows are sized from items
// alone. p is 4 on the desktop idiom, 8 otherwise.
//
// The view follows the current theme (date colour, status tint, background,
// corner radius). Main thread.

#include <QLabel>
#include <QSizeF>

#include <memory>
#include <optional>

#include "app/Views/IconLabel.h"
#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/DazErer/ChatStateLabel.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/ImageView.h"

namespace app {

// The rounded corners of a bubble, as a mask of corner bits.
enum BubbleCorner : unsigned { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8 };

enum class BubbleCellWrapperViewViews { dateLabel = 0, titleLabel = 1, chatStateView = 2, contentView = 3 };
std::optional<BubbleCellWrapperViewViews> bubbleCellWrapperViewViews(int rawValue);

class BubbleCellWrapperView : public QWidget, public framework::ThemeObservationStore {
    Q_OBJECT
public:
    explicit BubbleCellWrapperView(const BubbleContentType& contentType, QWidget* parent = nullptr);

    // Draws the item; none clears the view.
    virtual void update(std::shared_ptr<framework::BubbleItem> bubbleItem);
    virtual void reset();

    const std::shared_ptr<framework::BubbleItem>& bubbleItem() const { return bubbleItem_; }
    QLabel* titleLabel() const { return titleLabel_; }
    IconLabel* dateLabel() const { return dateLabel_; }
    uikit::ImageView* statusView() const { return statusView_; }
    framework::ChatStateLabel* chatStateLabel() const { return chatStateLabel_; }
    BubbleDetailContentView* bubbleContentView() const { return bubbleContentView_; }
    const BubbleContentType& contentType() const { return *contentType_; }
    // BubbleCorner bits of the rounded corners (0 when cleared).
    unsigned roundedCorners() const { return roundedCorners_; }
    double cornerRadius() const { return cornerRadius_; }

    // The padding of the idiom.
    static double padding();
    // 3 × p + status column, plus half an avatar for an item with an avatar.
    static double horizontalInset(const framework::BubbleItem& item);
    // The size one part needs within `width`; none for a part the item lacks.
    static std::optional<QSizeF> partSize(BubbleCellWrapperViewViews part, const framework::BubbleItem& item,
                                          const BubbleContentType& contentType, double width);
    // The bubble's size for the item in a list `width` wide.
    static QSizeF size(const framework::BubbleItem& item, const BubbleContentType& contentType, double width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutParts();
    QWidget* partView(BubbleCellWrapperViewViews part) const;

    const BubbleContentType* contentType_;
    std::shared_ptr<framework::BubbleItem> bubbleItem_;
    QLabel* titleLabel_;
    IconLabel* dateLabel_;
    uikit::ImageView* statusView_;
    framework::ChatStateLabel* chatStateLabel_;
    BubbleDetailContentView* bubbleContentView_;
    QColor background_;
    double cornerRadius_ = 15;
    unsigned roundedCorners_ = 0;
};

}  // namespace app
