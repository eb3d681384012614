/*
 * Builds the preview widget for a bubble, using the item's own provider if it has one and a small
 * host widget otherwise.
 */
#include "framework/DazErer/BubblePreview.h"

#include <QVBoxLayout>

#include "framework/Views/BubbleView.h"

namespace framework {

namespace {

constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 100;
constexpr double kPreviewBubbleWidth = 260;
constexpr int kStandardPadding = 16;

// Hosts the bubble; its preferred content size is 320 x 100.
class BubblePreviewController final : public QWidget {
public:
    explicit BubblePreviewController(const std::shared_ptr<BubbleItem>& item)
    {
        auto* layout = new QVBoxLayout(this);
        // Margins of 16 leave 320 - 32 = 288 across, enough for the 260 wide bubble.
        layout->setContentsMargins(kStandardPadding, kStandardPadding, kStandardPadding, kStandardPadding);
        layout->addWidget(new BubbleView(item, kPreviewBubbleWidth, this));
        resize(kPreviewWidth, kPreviewHeight);
    }
    QSize sizeHint() const override { return {kPreviewWidth, kPreviewHeight}; }
};

}  // namespace

std::unique_ptr<QWidget> makeBubblePreview(const std::shared_ptr<BubbleItem>& item)
{
    // The provider returns a raw pointer that is owned from here on, so it must hand over a fresh
    // widget without a parent that would also delete it.
    if (auto provider = item->previewProvider()) return std::unique_ptr<QWidget>((*provider)());
    return std::make_unique<BubblePreviewController>(item);
}

}  // namespace framework
