#pragma once
// A chat-style bubble around any content: exactly `width` wide, on the left
// (free space to its right) or on the right, the content at its leading
// edge with 15 points on either side and at least `minHeight` high
// (shorter content centred). Its background is the theme's cell background
// at `backgroundOpacity`; only the inner side's corners can be rounded (the
// side facing the free space), the top one when `top`, the bottom one when
// `bottom`. The theme is the one of the view's environment, read when it is
// shown. The call bar draws its call entries with it. Main thread.

#include <QWidget>

#include "framework/DazErer/BubbleItem.h"

namespace framework {
class RoundedCorners;
}

namespace app {

class ChatBubbleView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        framework::BubbleItemAlignment alignment = framework::BubbleItemAlignment::left;
        double width = 0;
        double cornerRadius = 10;
        double minHeight = 0;
        bool top = false;
        bool bottom = false;
        double backgroundOpacity = 1;
    };
    static constexpr int kContentPadding = 15;

    // Takes ownership of `content`.
    ChatBubbleView(Options options, QWidget* content, QWidget* parent = nullptr);

    const Options& options() const { return options_; }
    framework::RoundedCorners* bubble() const { return bubble_; }
    QWidget* content() const { return content_; }
    // Reads the environment's theme again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Options options_;
    framework::RoundedCorners* bubble_;
    QWidget* content_;
};

}  // namespace app
