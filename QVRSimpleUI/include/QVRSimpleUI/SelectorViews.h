#pragma once
// Inline pickers for table rows on the desktop.
//
// NonGenericItemSelectorView: a combo box over the selector's items (icon and
// verbatim title; each option keyed by its identifier) showing the
// selector's identifier and redrawn on every change the selector announces;
// choosing an option assigns its identifier to the selector (its change rule
// runs). A read-only selector's box is disabled but shows the choice. No
// option is current when the identifier matches none. 4 px padding, at least
// 20 px high.
//
// CustomRadioButton: one radio option with a verbatim title, checked exactly
// when `read()` gives 1; choosing it calls `write(1)` and keeps showing what
// `read()` gives. Main thread.

#include <QComboBox>
#include <QRadioButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "QVRSimpleUI/NonGenericItemSelector.h"
#include "platform/Cancellable.h"

namespace qvrsimpleui {

class NonGenericItemSelectorView : public QWidget {
    Q_OBJECT
public:
    NonGenericItemSelectorView(QString title, std::shared_ptr<NonGenericItemSelector> selector,
                               QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    QComboBox* picker() const { return picker_; }
    void refresh();

private:
    QString title_;
    std::shared_ptr<NonGenericItemSelector> selector_;
    QComboBox* picker_;
    platform::Cancellable observation_;
    bool refreshing_ = false;
};

class CustomRadioButton : public QWidget {
    Q_OBJECT
public:
    CustomRadioButton(std::function<int()> read, std::function<void(int)> write, QString title,
                      QWidget* parent = nullptr);
    QRadioButton* button() const { return button_; }

private:
    std::function<int()> read_;
    std::function<void(int)> write_;
    QRadioButton* button_;
};

}  // namespace qvrsimpleui
