#include "QVRSimpleUI/TableCells.h"

#include <QHBoxLayout>
#include <QResizeEvent>

#include "QVRSimpleUI/Appearance.h"

namespace qvrsimpleui {

namespace {
// The platform's standard spacing between a view and its container's edge.
constexpr int kStandardSpacing = 8;
}

SimpleTableViewSwitchCell::SimpleTableViewSwitchCell(QWidget* parent)
    : uikit::TableCell(Style::plain, parent), switch_(new QCheckBox(this)), label_(new QLabel(this)) {
    textLabel()->hide();
    // The title takes the row's free width on the left, the switch sits at
    // the trailing edge, as settings rows read.
    auto* row = contentLayout();
    row->insertWidget(0, label_, 1);
    row->addWidget(switch_);
    row->setSpacing(kStandardSpacing);
    row->addSpacing(8);
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
        if (didChangeValueBlock) didChangeValueBlock(on);
    });
}

void SimpleTableViewSwitchCell::showTitle(const QString& title) {
    label_->setText(title);
    textLabel()->setText(QString());
}

void SimpleTableViewSwitchCell::toggle() {
    if (!isEnabled) return;
    switch_->setChecked(!switch_->isChecked());
    if (didChangeValueBlock) didChangeValueBlock(switch_->isChecked());
}

QVTableViewTextFieldCell::QVTableViewTextFieldCell(QWidget* parent)
    : uikit::TableCell(Style::plain, parent), field_(new QVSimpleTextField(this)), label_(new QLabel(this)) {
    textLabel()->hide();
    field_->setAlignment(fieldTextAlignment);
    field_->setClearButtonEnabled(true);
    field_->setFrame(false);
    auto* row = contentLayout();
    row->insertWidget(0, label_);
    row->insertSpacing(1, 10);
    row->insertWidget(2, field_, 1);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    field_->shouldChangeCharacters = [this](const QString& replacement) {
        return !(replacement == QStringLiteral(" ") && field_->isSecureTextEntry());
    };
    field_->onReturn = [this](QVSimpleTextField* field) { returnPressed(field); };
}

void QVTableViewTextFieldCell::prepareForReuse() {
    shouldBecomeFirstResponder = false;
    setAccessoryView(nullptr);
    field_->setText(QString());
}

void QVTableViewTextFieldCell::returnPressed(QVSimpleTextField* field) {
    if (field_->returnKeyType() != ReturnKeyType::default_ && returnKeyBlock)
        returnKeyBlock(field ? field->text().toStdString() : std::string());
}

HostingCell::HostingCell(QWidget* content, QWidget* parent)
    : uikit::TableCell(Style::plain, parent), content_(content) {
    content_->setParent(this);
    content_->setAutoFillBackground(true);
    QPalette p = content_->palette();
    p.setColor(QPalette::Window, Appearance::cellBackgroundColor());
    content_->setPalette(p);
}

void HostingCell::resizeEvent(QResizeEvent* event) {
    uikit::TableCell::resizeEvent(event);
    // content width = 2.2 × hosted width + 1
    const int width = static_cast<int>((event->size().width() - 1) / 2.2);
    content_->setFixedWidth(width);
    content_->setFixedHeight(event->size().height());
    content_->move(event->size().width() - kStandardSpacing - width, 0);
}

LeftHostingCell::LeftHostingCell(QWidget* content, QWidget* parent)
    : uikit::TableCell(Style::plain, parent), content_(content) {
    content_->setParent(this);
    textLabel()->hide();
    contentLayout()->setContentsMargins(kStandardSpacing, 0, 0, 0);
    contentLayout()->insertWidget(0, content_);
    contentLayout()->addStretch(1);
}

}  // namespace qvrsimpleui
