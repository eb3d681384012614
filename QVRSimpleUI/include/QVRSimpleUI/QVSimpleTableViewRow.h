#pragma once
// One row of a settings-style table screen: its kind, texts, colours, images,
// text-entry settings and callbacks. A row does nothing by itself; the table
// screen reads it when it builds the row's cell and calls its callbacks when
// the user acts on the cell.
//
// Rows are shared objects (always held by Ptr). Every builder sets one
// property and returns the very same row, so a row is written as one chained
// expression; the last call for a property wins, and replacing a callback
// releases the previous one. The three colours come from Appearance at the
// moment the row is made and do not follow later changes; placeHolderColor
// has no builder. Only the table screen writes isOn afterwards (a flipped
// switch). Main thread only.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QImage>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/NonGenericItemSelector.h"
#include "QVRSimpleUI/QVSimpleTableViewRowType.h"
#include "platform/Publisher.h"

class QMenu;
class QWidget;

namespace qvrsimpleui {

class QVSimpleTableViewController;

// Section and row of a cell within a table screen.
struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
};

class QVSimpleTableViewRow : public std::enable_shared_from_this<QVSimpleTableViewRow> {
public:
    using Ptr = std::shared_ptr<QVSimpleTableViewRow>;
    using BoolBlock = std::function<void(bool)>;
    using SelectBlock = std::function<void(QWidget* cell)>;
    using SelectWithContextBlock = std::function<void(QWidget* cell, QVSimpleTableViewController& screen)>;
    using TextBlock = std::function<void(const std::string&)>;
    using CellBuilder = std::function<QWidget*(QWidget* table, IndexPath indexPath)>;
    using MenuConfiguration = std::function<void(QMenu&)>;
    // Edit-menu actions keyed by their selector name.
    using MenuActions = std::map<std::string, std::function<void()>>;
    using GroupReload = platform::Publisher<bool>;

    static Ptr make();
    static Ptr make(std::string title, QVSimpleTableViewRowType type);
    static Ptr make(std::string title, std::string detailText, QVSimpleTableViewRowType type);

    // Read access, in declaration order.
    const std::string& detailText() const { return detailText_; }
    bool isOn() const { return isOn_; }
    const BoolBlock& didChangeBoolValue() const { return didChangeBoolValue_; }
    const SelectBlock& didSelectBlock() const { return didSelectBlock_; }
    std::optional<CellAccessoryType> accessoryType() const { return accessoryType_; }
    const MenuActions& menuActions() const { return menuActions_; }
    ImageRenderingMode imageRenderMode() const { return imageRenderMode_; }
    const QColor& backgroundColor() const { return backgroundColor_; }
    const QColor& detailTextColor() const { return detailTextColor_; }
    const QColor& placeHolderColor() const { return placeHolderColor_; }
    bool isFirstResponder() const { return isFirstResponder_; }
    std::optional<bool> userInteractionEnabled() const { return userInteractionEnabled_; }
    int textNumberOfLines() const { return textNumberOfLines_; }
    TextAlignment textfieldTextAlignment() const { return textfieldTextAlignment_; }
    const std::optional<QImage>& image() const { return image_; }
    TextAutocorrectionType autocorretionType() const { return autocorretionType_; }
    const std::shared_ptr<NonGenericItemSelector>& itemSelector() const { return itemSelector_; }
    const std::optional<QColor>& tintColor() const { return tintColor_; }
    bool hasSpinner() const { return hasSpinner_; }
    const std::string& hint() const { return hint_; }
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
    const QColor& titleColor() const { return titleColor_; }
    const CellBuilder& custumBuilder() const { return custumBuilder_; }
    const std::string& editText() const { return editText_; }
    const TextBlock& returnKeyBlock() const { return returnKeyBlock_; }
    const TextBlock& didChangeTextBlock() const { return didChangeTextBlock_; }
    QVSimpleTableViewRowType type() const { return type_; }
    const std::string& title() const { return title_; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    const std::optional<QImage>& activeIcon() const { return activeIcon_; }
    const std::optional<QImage>& inactiveIcon() const { return inactiveIcon_; }
    const std::optional<GroupReload>& groupReload() const { return groupReload_; }
    const MenuConfiguration& menuConfiguration() const { return menuConfiguration_; }
    const SelectWithContextBlock& didSelectBlockWithContext() const { return didSelectBlockWithContext_; }

    // Builders.
    Ptr withTitle(std::string v);
    Ptr withType(QVSimpleTableViewRowType v);
    Ptr withDetailText(std::optional<std::string> v);
    Ptr withDetailTextColor(QColor v);
    Ptr withTitleColor(QColor v);
    Ptr withBackgroundColor(QColor v);
    Ptr withTintColor(std::optional<QColor> v);
    Ptr withImage(std::optional<QImage> v);
    Ptr withImageRenderMode(ImageRenderingMode v);
    Ptr withActiveIcon(std::optional<QImage> v);
    Ptr withInactiveIcon(std::optional<QImage> v);
    Ptr withAccessoryType(std::optional<CellAccessoryType> v);
    Ptr withSpinner(bool v);
    Ptr withTextNumberOfLines(int v);
    Ptr withUserInteractionEnabled(std::optional<bool> v);
    Ptr isOn(bool v);
    Ptr onChangeBoolValue(BoolBlock v);
    Ptr onSelect(SelectBlock v);
    Ptr onSelectWithContext(SelectWithContextBlock v);
    Ptr withHint(std::string v);
    Ptr withCurrentEditTextFieldValue(std::optional<std::string> v);
    Ptr withIsFirstResponder(bool v);
    Ptr withTextfieldTextAlignment(TextAlignment v);
    Ptr withAutocorretionType(TextAutocorrectionType v);
    Ptr withAutocapitalizationType(TextAutocapitalizationType v);
    Ptr withReturnKeyType(ReturnKeyType v);
    Ptr withReturnKeyBlock(TextBlock v);
    Ptr onDidChangeTextBlock(TextBlock v);
    Ptr withCustumBuilder(CellBuilder v);
    Ptr withMenu(MenuConfiguration v);
    Ptr withMenuAction(const std::string& selector, std::function<void()> action);
    Ptr withMenuActions(MenuActions v);
    Ptr withSelector(std::shared_ptr<NonGenericItemSelector> v);
    template <class V>
    Ptr withSelector(const std::shared_ptr<GenericItemSelector<V>>& v) {
        return withSelector(v ? v->nonGeneric() : nullptr);
    }
    Ptr withGroupReload(GroupReload v);
    // Keeps `object` alive for as long as this row lives.
    Ptr holding(std::shared_ptr<void> object);

    // The table screen's write-back of a flipped switch.
    void setIsOnFromScreen(bool v) { isOn_ = v; }

private:
    QVSimpleTableViewRow();
    Ptr self() { return shared_from_this(); }

    std::string detailText_;
    bool isOn_ = false;
    BoolBlock didChangeBoolValue_;
    SelectBlock didSelectBlock_;
    std::optional<CellAccessoryType> accessoryType_;
    MenuActions menuActions_;
    ImageRenderingMode imageRenderMode_ = ImageRenderingMode::alwaysTemplate;
    QColor backgroundColor_;
    QColor detailTextColor_;
    QColor placeHolderColor_;
    bool isFirstResponder_ = false;
    std::optional<bool> userInteractionEnabled_;
    int textNumberOfLines_ = 0;
    TextAlignment textfieldTextAlignment_ = TextAlignment::right;
    std::optional<QImage> image_;
    TextAutocorrectionType autocorretionType_ = TextAutocorrectionType::default_;
    std::shared_ptr<NonGenericItemSelector> itemSelector_;
    std::optional<QColor> tintColor_;
    bool hasSpinner_ = false;
    std::string hint_;
    TextAutocapitalizationType autocapitalizationType_ = TextAutocapitalizationType::sentences;
    QColor titleColor_;
    CellBuilder custumBuilder_;
    std::string editText_;
    TextBlock returnKeyBlock_;
    TextBlock didChangeTextBlock_;
    QVSimpleTableViewRowType type_ = QVSimpleTableViewRowType::default_;
    std::string title_;
    ReturnKeyType returnKeyType_ = ReturnKeyType::default_;
    std::optional<QImage> activeIcon_;
    std::optional<QImage> inactiveIcon_;
    std::optional<GroupReload> groupReload_;
    MenuConfiguration menuConfiguration_;
    SelectWithContextBlock didSelectBlockWithContext_;
    std::shared_ptr<void> holdingOn_;
};

}  // namespace qvrsimpleui
