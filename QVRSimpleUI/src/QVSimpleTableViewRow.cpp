#include "QVRSimpleUI/QVSimpleTableViewRow.h"

#include <utility>

#include "QVRSimpleUI/Appearance.h"

namespace qvrsimpleui {

QVSimpleTableViewRow::QVSimpleTableViewRow()
    : backgroundColor_(Appearance::cellBackgroundColor()),
      detailTextColor_(Appearance::cellHintColor()),
      placeHolderColor_(Appearance::cellHintColor()),
      titleColor_(Appearance::cellTextColor()) {}

QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::make() { return Ptr(new QVSimpleTableViewRow()); }

QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::make(std::string title, QVSimpleTableViewRowType type) {
    return make()->withTitle(std::move(title))->withType(type);
}

QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::make(std::string title, std::string detailText,
                                                     QVSimpleTableViewRowType type) {
    return make()->withTitle(std::move(title))->withDetailText(std::move(detailText))->withType(type);
}

QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withTitle(std::string v) {
    title_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withType(QVSimpleTableViewRowType v) {
    type_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withDetailText(std::optional<std::string> v) {
    detailText_ = v.value_or(std::string());
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withDetailTextColor(QColor v) {
    detailTextColor_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withTitleColor(QColor v) {
    titleColor_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withBackgroundColor(QColor v) {
    backgroundColor_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withTintColor(std::optional<QColor> v) {
    tintColor_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withImage(std::optional<QImage> v) {
    image_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withImageRenderMode(ImageRenderingMode v) {
    imageRenderMode_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withActiveIcon(std::optional<QImage> v) {
    activeIcon_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withInactiveIcon(std::optional<QImage> v) {
    inactiveIcon_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withAccessoryType(std::optional<CellAccessoryType> v) {
    accessoryType_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withSpinner(bool v) {
    hasSpinner_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withTextNumberOfLines(int v) {
    textNumberOfLines_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withUserInteractionEnabled(std::optional<bool> v) {
    userInteractionEnabled_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::isOn(bool v) {
    isOn_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::onChangeBoolValue(BoolBlock v) {
    didChangeBoolValue_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::onSelect(SelectBlock v) {
    didSelectBlock_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::onSelectWithContext(SelectWithContextBlock v) {
    didSelectBlockWithContext_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withHint(std::string v) {
    hint_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withCurrentEditTextFieldValue(std::optional<std::string> v) {
    editText_ = v.value_or(std::string());
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withIsFirstResponder(bool v) {
    isFirstResponder_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withTextfieldTextAlignment(TextAlignment v) {
    textfieldTextAlignment_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withAutocorretionType(TextAutocorrectionType v) {
    autocorretionType_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withAutocapitalizationType(TextAutocapitalizationType v) {
    autocapitalizationType_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withReturnKeyType(ReturnKeyType v) {
    returnKeyType_ = v;
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withReturnKeyBlock(TextBlock v) {
    returnKeyBlock_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::onDidChangeTextBlock(TextBlock v) {
    didChangeTextBlock_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withCustumBuilder(CellBuilder v) {
    custumBuilder_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withMenu(MenuConfiguration v) {
    menuConfiguration_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withMenuAction(const std::string& selector, std::function<void()> action) {
    menuActions_[selector] = std::move(action);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withMenuActions(MenuActions v) {
    menuActions_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withSelector(std::shared_ptr<NonGenericItemSelector> v) {
    itemSelector_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::withGroupReload(GroupReload v) {
    groupReload_ = std::move(v);
    return self();
}
QVSimpleTableViewRow::Ptr QVSimpleTableViewRow::holding(std::shared_ptr<void> object) {
    holdingOn_ = std::move(object);
    return self();
}

}  // namespace qvrsimpleui
