#pragma once
// The table kit's look and navigation settings, supplied once by the
// application and read by every row, cell and table screen of the kit.
//
// Every member is a process-wide value made on its first access (thread-safe
// first use) and then read and assigned through the returned reference on
// the main thread. The kit never changes them itself. Rows copy the three
// cell colours when they are made; screens read the values each time they
// use them. Assigning notifies nobody: the application sends on
// didChangePublisher() after changing the look, and loaded table screens
// refresh then.

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QImage>

#include "platform/PassthroughSubject.h"

class QWidget;

namespace qvrsimpleui {

class QVSimpleTableViewController;

// Shows a screen that a tapped row opens, in the application's own way.
class Coordinator {
public:
    virtual ~Coordinator() = default;
    virtual void present(QWidget* viewController, QVSimpleTableViewController& from, QWidget* cell) = 0;
};

struct Appearance {
    Appearance() = delete;

    static QColor& cellBackgroundColor();         // secondary grouped background
    static QColor& cellHintColor();               // tertiary label
    static QColor& cellTextColor();               // label
    static QColor& tintColor();                   // pure blue
    static QColor& tabbarTintColor();             // pure blue
    static QColor& defaultBackgroundColor();      // grouped background
    static QColor& defaultBackgroundTextColor();  // label
    static std::optional<QImage>& checkMarkFull();   // the kit's ticked square
    static std::optional<QImage>& checkMarkEmpty();  // the kit's empty square
    static std::shared_ptr<Coordinator>& coorinator();
    static std::function<void(QVSimpleTableViewController&)>& applyThemeToViewController();
    // A value-less signal (the bool carries nothing).
    static platform::PassthroughSubject<bool>& didChangePublisher();
};

}  // namespace qvrsimpleui
