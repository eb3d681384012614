#pragma once
// The content view of text bubbles (messages, call entries and every other
// text): the text with its links and an optional link card. size() measures
// a text content without a view: the text as drawn with word wrap at the
// width, cut to `numberOfLines` lines when given, and with previews on 280
// more for a text holding a link among other text, or exactly 280 for a text
// that is only a link. Main thread.

#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"
#include "app/Views/LinkLabelWrapper.h"

namespace app {

class BubbleTextDetailContentView : public BubbleDetailContentView {
    Q_OBJECT
public:
    explicit BubbleTextDetailContentView(QWidget* parent = nullptr);

    void fillWithContent(const framework::BubbleDetailContent& content) override;
    void resetContent() override;
    static QSizeF size(double maxWidth, const framework::BubbleDetailContent& content);

    LinkLabelWrapper* detailLabelView() const { return detailLabelView_; }

private:
    LinkLabelWrapper* detailLabelView_;
};

}  // namespace app
