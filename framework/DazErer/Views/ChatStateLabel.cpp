/*
 * A label that follows a publisher of avatar state and shows its PEP message in the matching
 * colour.
 */
#include "framework/DazErer/ChatStateLabel.h"

#include <QPointer>

#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace framework {

ChatStateLabel::ChatStateLabel(QWidget* parent) : QLabel(parent) {}

void ChatStateLabel::bind(std::optional<platform::Publisher<AvatarStateInfo>> publisher)
{
    // Without a publisher the text is cleared and an empty token replaces the one held.
    if (!publisher) {
        clear();
        token_ = platform::Cancellable();
        return;
    }
    QPointer<ChatStateLabel> weak(this);
    token_ = publisher->subscribe([weak](const AvatarStateInfo& info) {
        // Qt widgets may be touched only on the GUI thread. The QPointer turns null if the label
        // is destroyed before the queued block runs.
        platform::MainQueue::async([weak, info] {
            if (weak) weak->apply(info.pepState);
        });
    });
}

void ChatStateLabel::apply(const dazererkit::PEPState& pepState)
{
    QPointer<ChatStateLabel> weak(this);
    // Queued again, so the label has not changed yet when apply returns.
    platform::MainQueue::async([weak, pepState] {
        if (!weak) return;
        QPalette palette = weak->palette();
        palette.setColor(QPalette::WindowText, uikit::toQColor(color(pepState)));
        weak->setPalette(palette);
        weak->setText(QString::fromStdString(pepState.message()));
    });
}

}  // namespace framework
