/*
 * Shows a form with three sections (number field, default switch, label radios) and keeps what the
 * user enters in newNumber, isDefault and newType. The switch and the radios store their value and
 * have the sections rebuilt from these fields; typing only stores the text. Saving checks the
 * trimmed text, shows an alert or calls one of two delegate methods, depending on whether
 * phonenumber is set. The number object itself is only read here.
 */
#include "app/ViewController/Kontakte/View/NumberEditTableViewController.h"

#include <QToolButton>

#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"

namespace app {

namespace {

using framework::L10n;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;

// The typed text without surrounding blanks; none when nothing is left.
std::optional<std::string> presentNumber(const std::optional<std::string>& typed) {
    if (!typed) return std::nullopt;
    // Blanks inside a number stay as typed.
    const auto first = typed->find_first_not_of(" \t\r\n");
    // For " 12 34 " first is 1 and last is 5, so substr(1, 5) gives "12 34".
    const auto last = typed->find_last_not_of(" \t\r\n");
    // Text of blanks only has no first character to keep; substr() from npos would throw.
    if (first == std::string::npos) return std::nullopt;
    return typed->substr(first, last - first + 1);
}

}  // namespace

NumberEditTableViewController::NumberEditTableViewController(QWidget* parent) : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("NumberEditTableViewController"));
}

// Both arguments belong together: delegate() hands out the raw pointer only while the QPointer
// still sees the lifetime object, so a destroyed receiver is not called.
void NumberEditTableViewController::setDelegate(NumberEditTableViewControllerDelegate* delegate, QObject* lifetime) {
    delegate_ = delegate;
    lifetime_ = lifetime;
}

void NumberEditTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    saveButton_ = makeBarButton(L10n::saveButton(), "saveNumber", this);
    cancelButton_ = makeBarButton(L10n::cancel(), "cancelChanges", this);
    connect(saveButton_, &QToolButton::clicked, this, &NumberEditTableViewController::saveNumber);
    connect(cancelButton_, &QToolButton::clicked, this, &NumberEditTableViewController::cancelChanges);
    navigationItem().title = QString::fromStdString(L10n::number());
    navigationItem().rightBarButtonItems = {saveButton_};
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{cancelButton_};
    uikit::navigationItemDidChange(this);
    // Copied once, at load, so that the edits live in the page. newNumber stays absent on purpose:
    // that is how saveNumber() tells an untouched text from a changed one.
    if (phonenumber) {
        isDefault = phonenumber->isDefault;
        newType = phonenumber->label;
    }
    buildSections();
}

void NumberEditTableViewController::buildSections() {
    // The rebuild waits for a later turn of the main queue, because the callbacks that ask for it
    // belong to rows which setSimpleSections() replaces.
    auto rebuildLater = [](NumberEditTableViewController& page) {
        platform::MainQueue::async(
            whileWidgetLives(&page, [](NumberEditTableViewController& shown) { shown.buildSections(); }));
    };
    // The typed text wins over the stored handle, even when it is empty. Otherwise flipping the
    // switch or choosing a label would bring the old number back into the field.
    const std::string current = newNumber ? *newNumber : phonenumber ? phonenumber->handle : std::string();
    auto number = QVSimpleTableViewRow::make(L10n::number(), QVSimpleTableViewRowType::textView)
                      ->withHint(L10n::requiredField())
                      ->withCurrentEditTextFieldValue(current)
                      ->withIsFirstResponder(true)
                      ->onDidChangeTextBlock(whileWidgetLives(this, [](NumberEditTableViewController& page, const std::string& text) {
                          // No rebuild here: no other row depends on the text, and a rebuild would
                          // replace the field while the user types in it.
                          page.newNumber = text;
                      }));
    auto favourite = QVSimpleTableViewRow::make(L10n::isFavoriteNumber(), QVSimpleTableViewRowType::switch_)
                         ->isOn(isDefault)
                         ->onChangeBoolValue(whileWidgetLives(this, [rebuildLater](NumberEditTableViewController& page, bool on) {
                             page.isDefault = on;
                             rebuildLater(page);
                         }));
    qvrsimpleui::RowList labels;
    for (const auto& label : framework::VelistoHandleLabel::allCases()) {
        // The bool of the callback is ignored, so choosing the label that is already on keeps it.
        // The rebuild turns the other radios off, as only the row equal to newType is on.
        labels.push_back(QVSimpleTableViewRow::make(label.labelValue(), QVSimpleTableViewRowType::radio)
                             ->isOn(label == newType)
                             ->onChangeBoolValue(whileWidgetLives(this, [label, rebuildLater](NumberEditTableViewController& page, bool) {
                                 page.newType = label;
                                 rebuildLater(page);
                             })));
    }
    auto numberSection = QVSimpleTableViewSection::make();
    numberSection->rows = {number};
    auto favouriteSection = QVSimpleTableViewSection::make();
    favouriteSection->rows = {favourite};
    auto labelSection = QVSimpleTableViewSection::make();
    labelSection->rows = std::move(labels);
    setSimpleSections({numberSection, favouriteSection, labelSection});
}

void NumberEditTableViewController::saveNumber() {
    auto* receiver = delegate();
    const auto typed = presentNumber(newNumber);
    // A number erased to nothing is no number, also when changing one.
    const bool erased = newNumber.has_value() && !typed;
    // When adding, an untouched or blank field is refused. When changing, an untouched field
    // passes with typed absent, while "  " counts as erased and is refused.
    if ((!phonenumber && !typed) || erased) {
        presentAlert(*this, AlertModel{L10n::emptyNumberErrorTitle(), L10n::emptyNumberErrorMessage(), {}},
                     "emptyNumberAlert");
        return;
    }
    if (!receiver) return;
    if (phonenumber) {
        receiver->numberEditTableViewController(*this, phonenumber, typed, newType, isDefault);
    } else {
        // typed has a value here: adding without one has already returned above.
        receiver->numberEditTableViewController(*this, *typed, newType, isDefault);
    }
}

void NumberEditTableViewController::cancelChanges() {
    // Pops only while this page is on top; otherwise the pop would take away another page.
    if (auto* stack = uikit::NavigationStack::of(this); stack && stack->top() == this) stack->pop();
}

}  // namespace app
