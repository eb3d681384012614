#pragma once
// The content view of a bubble (text, image or voice message) and the three
// kinds of it. A kind names its view class, makes a view and measures a
// content for a width without making one, so a list sizes its rows from
// the items alone. Which kind shows an item follows from its detail content:
// image data and images the image kind, audio the voice kind, text, empty
// and anything else the text kind. Main thread.

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

#include "framework/DazErer/BubbleItem.h"

namespace app {

class BubbleDetailContentView : public QWidget {
    Q_OBJECT
public:
    explicit BubbleDetailContentView(QWidget* parent = nullptr) : QWidget(parent) {}
    // Shows the content (a content of another kind shows nothing).
    virtual void fillWithContent(const framework::BubbleDetailContent& content) = 0;
    // Shows nothing; the cell calls it before it is reused.
    virtual void resetContent() = 0;
};

enum class BubbleContentKind { text, image, voice };

struct BubbleContentType {
    BubbleContentKind kind = BubbleContentKind::text;
    // The reuse-identifier prefix of the cells of this kind.
    QString reusePrefix;
    std::function<BubbleDetailContentView*()> make;
    // The size a content needs within `maxWidth`.
    std::function<QSizeF(double maxWidth, const framework::BubbleDetailContent& content)> size;
};

BubbleContentKind bubbleContentKind(const framework::BubbleDetailContent& content);
const BubbleContentType& bubbleContentType(BubbleContentKind kind);
inline const BubbleContentType& bubbleContentType(const framework::BubbleDetailContent& content) {
    return bubbleContentType(bubbleContentKind(content));
}

}  // namespace app
