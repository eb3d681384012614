#pragma once
// The text body of a bubble whose detail content is text: the text as it
// stands (no markup, no link preview), in the font and colour its content
// closures give on each refresh, wrapped at the view's width and cut to
// `numberOfLines` lines, the last one elided (no value: no limit). Made by
// BubbleView only. Main thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

#include "framework/DazErer/BubbleItem.h"

namespace framework {

class BubbleTextContentView : public QWidget {
public:
    explicit BubbleTextContentView(QWidget* parent = nullptr);

    // Reads the content again: text, the font and colour closures (when
    // set) and the line limit.
    void setTextContent(const BubbleTextDetailContent& textContent);

    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }
    std::optional<int64_t> numberOfLines() const { return numberOfLines_; }
    // The number of lines shown at the current width.
    int visibleLineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct WrappedText {
        QStringList lines;  // the shown lines, the last one elided when cut
        int lineHeight = 0;
    };
    WrappedText wrapped(int textWidth) const;

    QString text_;
    QColor color_;
    std::optional<int64_t> numberOfLines_;
};

}  // namespace framework
