#pragma once
// The kit's own table cells.
//
// SimpleTableViewSwitchCell: a switch followed by a label; every change of
// the switch (by the user or toggle()) is reported once through
// didChangeValueBlock. toggle() does nothing while isEnabled is false.
//
// QVTableViewTextFieldCell: a title label followed by a QVSimpleTextField.
// A typed single space is refused in a secure field (pasted text is not
// checked). Return calls returnKeyBlock with the field's text only when the
// field's return key is not the default one. prepareForReuse() forgets the
// focus request, the accessory and the text.
//
// HostingCell shows a widget at the trailing side, (content width - 1) / 2.2
// wide, on Appearance::cellBackgroundColor() read when the cell is made;
// LeftHostingCell shows one at the leading side at its own width. Both take
// ownership of the widget. Main thread.

#include <QCheckBox>
#include <QLabel>
#include <functional>
#include <string>

#include "QVRSimpleUI/QVSimpleTextField.h"
#include "uikit/TableCell.h"

namespace qvrsimpleui {

class SimpleTableViewSwitchCell : public uikit::TableCell {
    Q_OBJECT
public:
    explicit SimpleTableViewSwitchCell(QWidget* parent = nullptr);

    std::function<void(bool)> didChangeValueBlock;
    QCheckBox* simpleSwitcth() const { return switch_; }
    QLabel* macLabel() const { return label_; }
    bool isEnabled = true;

    void showTitle(const QString& title);
    void toggle();

private:
    QCheckBox* switch_;
    QLabel* label_;
};

class QVTableViewTextFieldCell : public uikit::TableCell {
    Q_OBJECT
public:
    explicit QVTableViewTextFieldCell(QWidget* parent = nullptr);

    QVSimpleTextField* textField() const { return field_; }
    QLabel* tfTextLabel() const { return label_; }
    std::function<void(const std::string&)> returnKeyBlock;
    Qt::Alignment fieldTextAlignment = Qt::AlignRight;
    bool shouldBecomeFirstResponder = false;

    void prepareForReuse();
    void returnPressed(QVSimpleTextField* field);

private:
    QVSimpleTextField* field_;
    QLabel* label_;
};

class HostingCell : public uikit::TableCell {
    Q_OBJECT
public:
    explicit HostingCell(QWidget* content, QWidget* parent = nullptr);
    QWidget* contentController() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

class LeftHostingCell : public uikit::TableCell {
    Q_OBJECT
public:
    explicit LeftHostingCell(QWidget* content, QWidget* parent = nullptr);
    QWidget* contentController() const { return content_; }

private:
    QWidget* content_;
};

}  // namespace qvrsimpleui
