#pragma once
// Keeps a widget tree in step with the current theme: the wrapper puts its
// theme into the tree's environment (framework::environmentTheme reads it)
// and replaces it with every theme the theme manager publishes. After each
// change every widget of the tree receives a ThemeObserved::themeChangeEvent()
// event, on which it reads the environment's theme again.
// Main thread; the manager publishes there.

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "framework/Theme/Theme.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

namespace app {

class ThemeObserved : public QWidget {
    Q_OBJECT
public:
    // `theme` is the starting theme, normally the manager's current one.
    ThemeObserved(QWidget* content, framework::ThemeRef theme, QWidget* parent = nullptr);
    // Follows `themes` instead of the shared manager (tests).
    ThemeObserved(QWidget* content, framework::ThemeRef theme, platform::Publisher<framework::ThemeRef> themes,
                  QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    const framework::ThemeRef& theme() const { return theme_; }

    static QEvent::Type themeChangeEvent();

private:
    void setTheme(framework::ThemeRef theme);

    QPointer<QWidget> content_;
    framework::ThemeRef theme_;
    platform::Cancellable subscription_;
};

}  // namespace app
