/*
 * Builds table rows whose callbacks write each change straight into the key object, so the key
 * already holds the input when Save is pressed. The key has to be set before the form appears: the
 * title is chosen when the view loads, and the rows take the key when they are built. Save checks
 * the key, closes the form and then reports to the delegate; Cancel only closes.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlDetailansichtViewController.h"

#include <algorithm>
#include <QToolButton>

#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/WidgetLifetime.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "framework/L10n/L10n.h"
#include "uikit/NavigationStack.h"
#include "uikit/NavigationItem.h"

namespace app {

namespace {

using framework::L10n;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;
using qvrsimpleui::ReturnKeyType;

}  // namespace

KurzwahlDetailansichtViewController::KurzwahlDetailansichtViewController(QWidget* parent)
    : QVSimpleTableViewController(parent) {
    setObjectName(QStringLiteral("KurzwahlDetailansichtViewController"));
}

// The delegate interface is no QObject, so a QPointer cannot watch it; the object passed beside it
// marks its lifetime instead. With a null lifetime the delegate is never called.
void KurzwahlDetailansichtViewController::setDelegate(KurzwahlDetailansichtViewControllerDelegate* delegate,
                                                      QObject* lifetime) {
    delegate_ = delegate;
    delegateLifetime_ = lifetime;
}

// Rows of 380 by 900 give 420 by 600, and rows only 80 high give a height of 150. The width has a
// lower limit but no upper one.
QSize KurzwahlDetailansichtViewController::sizeHint() const {
    const QSize rows = rowsSizeHint();
    if (!rows.isValid()) return QVSimpleTableViewController::sizeHint();
    return {std::max(kMinimumWidth, rows.width()), std::clamp(rows.height(), 150, kMaximumHeight)};
}

void KurzwahlDetailansichtViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    // A heading says what the form is for: a new key has no caption yet.
    const bool existing = kurzwahl && !kurzwahl->name().empty();
    navigationItem().title = QString::fromStdString(existing ? L10n::kurzwahlEntryEditTitle() : L10n::createKurzwahl());
    cancelButton_ = makeBarButton(L10n::cancel(), "cancelKurzwahl", this);
    saveButton_ = makeBarButton(L10n::saveButton(), "saveKurzwahl", this);
    connect(cancelButton_, &QToolButton::clicked, this, &KurzwahlDetailansichtViewController::dismissSelf);
    connect(saveButton_, &QToolButton::clicked, this, &KurzwahlDetailansichtViewController::saveKurzwahl);
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{cancelButton_};
    navigationItem().rightBarButtonItems = {saveButton_};
    uikit::navigationItemDidChange(this);
}

void KurzwahlDetailansichtViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    // The rows are made anew on each appearance from the key's present values, so text typed
    // earlier comes back.
    buildTable();
}

void KurzwahlDetailansichtViewController::buildTable() {
    // The row callbacks keep this pointer, not the member: after another key is assigned,
    // buildTable has to run again or edits still go to the old one.
    auto key = kurzwahl;
    // The change callback captures key and write by value, because it runs after this function has
    // returned.
    auto textRow = [&](const std::string& title, const std::string& hint, const std::string& value, ReturnKeyType r,
                       std::function<void(framework::Kurzwahl&, const std::string&)> write) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::textView)
            ->withHint(hint)
            ->withCurrentEditTextFieldValue(value)
            ->withAutocorretionType(qvrsimpleui::TextAutocorrectionType::no)
            ->withAutocapitalizationType(qvrsimpleui::TextAutocapitalizationType::none)
            ->withReturnKeyType(r)
            ->onDidChangeTextBlock(
                whileWidgetLives(this, [key, write](KurzwahlDetailansichtViewController&, const std::string& text) {
                    // Without a key the form still shows its rows, empty, and what is typed is
                    // dropped.
                    if (key) write(*key, text);
                }));
    };
    auto switchRow = [&](const std::string& title, bool value, std::function<void(framework::Kurzwahl&, bool)> write) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::switch_)
            ->isOn(value)
            ->onChangeBoolValue(whileWidgetLives(this, [key, write](KurzwahlDetailansichtViewController&, bool on) {
                if (key) write(*key, on);
            }));
    };
    auto section = QVSimpleTableViewSection::make()->withTitle(L10n::contactInfo());
    section->rows = {
        textRow(L10n::contactName(), L10n::requiredField(), key ? key->name() : std::string(), ReturnKeyType::next,
                [](framework::Kurzwahl& k, const std::string& t) { k.setName(t); }),
        textRow(L10n::phonenumber(), L10n::requiredField(), key ? key->number() : std::string(), ReturnKeyType::done,
                [](framework::Kurzwahl& k, const std::string& t) { k.setNumber(t); }),
        textRow(L10n::imAddress(), L10n::optionalField(), key ? key->imAddress().value_or(std::string()) : std::string(),
                ReturnKeyType::done, [](framework::Kurzwahl& k, const std::string& t) { k.setIMAddress(t); }),
        switchRow(L10n::intern(), key && key->isIntern, [](framework::Kurzwahl& k, bool on) { k.isIntern = on; }),
        switchRow(L10n::dialNow(), key && key->dialNow, [](framework::Kurzwahl& k, bool on) { k.dialNow = on; }),
    };
    setSimpleSections({section});
}

void KurzwahlDetailansichtViewController::dismissSelf() {
    // Within a presentation the whole presentation goes; a form shown on its own closes just its
    // widget.
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
    else close();
}

void KurzwahlDetailansichtViewController::saveKurzwahl() {
    if (!kurzwahl) return;
    // This reads the key, not the text fields, and relies on the rows having written every change
    // into it.
    if (kurzwahl->name().empty() || kurzwahl->number().empty()) {
        presentAlert(*this,
                     AlertModel{L10n::emptyKurzwahlErrorTitle(),
                                L10n::emptyKurzwahlErrorMessage(),
                                {{L10n::ok(), AlertAction::Style::defaultStyle, nullptr}}},
                     "emptyKurzwahlAlert");
        return;
    }
    auto key = kurzwahl;
    // Key and delegate are read into locals first, because dismissing may destroy the form, so no
    // member is used after it. The delegate is null here if its lifetime object is already gone.
    auto* delegate = delegateLifetime_ ? delegate_ : nullptr;
    dismissSelf();
    if (delegate) delegate->kurzwahlDetailansichtDidSave(key);
}

}  // namespace app
