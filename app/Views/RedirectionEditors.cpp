/*
 * Builds the table rows of the two forwarding editors from a few public fields and turns taps back
 * into those fields. A tap or a reported number changes a field and then calls rebuild(), which
 * makes the rows anew, so the table mirrors the fields and holds no state of its own. The base
 * class runs the shared part: save() asks lacksNumber(), swaps the Save button for a spinner and
 * hands over through callDelegate(), and the subclasses supply these two hooks and
 * buildSections(). The delegate reads the result from the editor's fields, so they must be up to
 * date before save() runs.
 */
#include "app/Views/RedirectionEditors.h"

#include <QToolButton>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/SettingsLinks.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewModels/RedirectionEditorModel.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "uikit/NavigationStack.h"
#include "uikit/Spinner.h"

namespace app {

using framework::L10n;
using namespace qvrsimpleui;

namespace {

// Joins title and number for a row: "To number" with "123" gives "To number 123". Without a number
// the title keeps its trailing space.
std::string withNumber(const std::string& title, const std::optional<std::string>& number) {
    return title + " " + number.value_or("");
}

}  // namespace

// --- shared ---------------------------------------------------------------

RedirectionEditorBase::RedirectionEditorBase(QWidget* parent) : QVSimpleTableViewController(parent) {}

// The buttons must exist before rebuild(), which puts cancelButton_ into the navigation item. The
// first build happens here and not in the constructor because buildSections() is pure virtual and
// the subclass is not yet in place while the base is constructed.
void RedirectionEditorBase::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    saveButton_ = makeBarButton(L10n::saveButton(), "save", this);
    cancelButton_ = makeBarButton(L10n::cancel(), "cancel", this);
    connect(saveButton_, &QToolButton::clicked, this, &RedirectionEditorBase::save);
    connect(cancelButton_, &QToolButton::clicked, this, &RedirectionEditorBase::cancel);
    rebuild();
}

// Runs again when the user comes back from the number entry page or the delay list, so it has to
// leave the bar alone during a save; otherwise Save would take the spinner's place.
void RedirectionEditorBase::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    if (saving_) return;  // the spinner stays until the editor is left
    navigationItem().rightBarButtonItems = {saveButton_};
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{cancelButton_};
    uikit::navigationItemDidChange(this);
}

// Call this after every change of a field the rows show. It sets the left bar item and leaves the
// right one as it is, so a number reported while a save runs does not remove the spinner.
void RedirectionEditorBase::rebuild() {
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{cancelButton_};
    uikit::navigationItemDidChange(this);
    buildSections();
}

// Takes one save at a time: saving_ is set here and nothing in this class clears it, so further
// clicks are ignored for the rest of the editor's life.
void RedirectionEditorBase::save() {
    if (saving_) return;
    // Forwarding to, or ringing in parallel, an empty number would send a
    // rule the PBX cannot follow.
    if (lacksNumber()) {
        // Returns with saving_ still false and Save still in the bar, so the user can enter a
        // number and press Save again.
        showAlertOnMain(*this, L10n::emptyNumberErrorTitle(), L10n::emptyNumberErrorMessage());
        return;
    }
    // The flag and the spinner are in place before the delegate hears of the save, so saving()
    // already answers true inside its callback.
    saving_ = true;
    auto* spinner = new uikit::Spinner(uikit::Spinner::Style::medium, this);
    spinner->setObjectName(QStringLiteral("saveSpinner"));
    spinner->startAnimating();
    if (saveButton_) saveButton_->hide();
    navigationItem().rightBarButtonItems = {QPointer<QWidget>(spinner)};
    uikit::navigationItemDidChange(this);
    // Stays the last step: no member is touched after it, so the delegate is free to have the
    // editor popped from within the call.
    callDelegate();
}

// Drops the edits by leaving, since the delegate has not been told of them. Outside a navigation
// stack it does nothing.
void RedirectionEditorBase::cancel() {
    if (auto* stack = uikit::NavigationStack::of(this)) stack->pop();
}

// Opens the entry page with the present number, or empty when there is none. The page is created
// without a parent, so each path has to settle its fate: the stack takes it, else the popover link
// does, and if that link is empty it is deleted here.
void RedirectionEditorBase::openNumberEntry(const std::optional<std::string>& number) {
    auto* entry = new NummerEingabeTableViewController;
    entry->telefonnummer = number.value_or("");
    // The editor is passed twice, once as the delegate interface and once as the object whose
    // lifetime guards it.
    entry->setDelegate(this, this);
    if (auto* stack = uikit::NavigationStack::of(this)) {
        stack->push(entry);
        return;
    }
    if (SettingsLinks::current().openPopover) SettingsLinks::current().openPopover(entry);
    else delete entry;
}

// --- the call editor ----------------------------------------------------------

RedirectionCallTableViewController::RedirectionCallTableViewController(
    RedirectionCallTableViewControllerDelegate* delegate, QObject* lifetime, bool isBusy, bool isIntern,
    std::optional<RedirectDelay> currentDeley, std::optional<Redirection::Action> action,
    std::optional<std::string> redirectNumber)
    : isBusy(isBusy), isIntern(isIntern), action(action), redirectNumber(std::move(redirectNumber)),
      currentDeley(currentDeley), delegate_(delegate), lifetime_(lifetime) {
    setObjectName(QStringLiteral("RedirectionCallTableViewController"));
}

// The rule itself lives in RedirectionEditorModel, which also has a form for the parallel call's
// on/off flag, so both editors judge an empty number in one place.
bool RedirectionCallTableViewController::lacksNumber() const {
    return RedirectionEditorModel::lacksNumber(action, redirectNumber);
}

// delegate_ is a plain interface pointer and cannot tell when its object is gone. lifetime_ is a
// QPointer that becomes null when that object is destroyed, so it is tested before delegate_ is
// used.
void RedirectionCallTableViewController::callDelegate() {
    if (lifetime_ && delegate_) delegate_->redirectionCallTableViewControllerDidSave(*this);
}

// Receives the choice from the delay list. The list is popped only while another page stands on
// top; if the editor itself is on top, pop() would remove the editor instead.
void RedirectionCallTableViewController::setCurrentDeley(RedirectDelay delay) {
    currentDeley = delay;
    if (auto* stack = uikit::NavigationStack::of(this); stack && stack->top() != this) stack->pop();
    rebuild();
}

// Runs for every change the entry page reports. A reported number also selects the number target,
// so typing "12" while the mailbox was chosen switches the rule to forwarding to "12". An emptied
// field leaves the target selected with an empty number, which save() then checks.
void RedirectionCallTableViewController::nummerEingabeTableViewController(NummerEingabeTableViewController&,
                                                                          const std::string& didChangeNumber) {
    redirectNumber = didChangeNumber;
    action = Redirection::Action::toPhoneNumber;
    rebuild();
}

// action is optional, and an empty optional equals none of the values compared here, so a rule
// without an action shows no radio row as on.
void RedirectionCallTableViewController::buildSections() {
    using Action = Redirection::Action;
    auto radio = [&](const std::string& title, bool on, std::function<void(bool)> change) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::radio)
            ->isOn(on)
            ->onChangeBoolValue(std::move(change));
    };
    SectionList sections;
    sections.push_back(QVSimpleTableViewSection::make()
                           ->withTitle(isBusy ? L10n::detailBelegtTitle() : L10n::umleitungItem())
                           ->withRows([&] {
                               RowList rows;
                               rows.push_back(radio(L10n::detailUmleitungNone(), action == Action::no,
                                                    whileWidgetLives(this, [](RedirectionCallTableViewController& editor, bool on) {
                                                        // A row reporting that it went off changes nothing;
                                                        // the row that went on carries the new choice.
                                                        if (!on) return;
                                                        editor.action = Action::no;
                                                        editor.rebuild();
                                                    })));
                               // Asked at every rebuild. If the mailbox is not available its row
                               // is left out, but an action that is already voicemail is kept, and
                               // then no row is marked.
                               if (SettingsLinks::current().defaults().isVoicemailAvailable.wrappedValue())
                                   rows.push_back(radio(L10n::detailUmleitungMailbox(), action == Action::voicemail,
                                                        whileWidgetLives(this, [](RedirectionCallTableViewController& editor, bool on) {
                                                            if (!on) return;
                                                            editor.action = Action::voicemail;
                                                            editor.rebuild();
                                                        })));
                               rows.push_back(radio(withNumber(L10n::detailToNumber(), redirectNumber),
                                                    action == Action::toPhoneNumber,
                                                    whileWidgetLives(this, [](RedirectionCallTableViewController& editor, bool) {
                                                        // The first tap on this row takes a number that is
                                                        // already there; a tap on the chosen row edits it.
                                                        // With the mailbox chosen and "123" stored, one tap
                                                        // selects "123" without a page and the next opens
                                                        // the entry page. This is why the row's own on value
                                                        // is ignored.
                                                        if (editor.action != Action::toPhoneNumber &&
                                                            editor.redirectNumber && !editor.redirectNumber->empty()) {
                                                            editor.action = Action::toPhoneNumber;
                                                            editor.rebuild();
                                                            return;
                                                        }
                                                        editor.openNumberEntry(editor.redirectNumber);
                                                        // Opening the page leaves action unchanged until a
                                                        // number is reported, so the rows are rebuilt to
                                                        // show the choice that still holds.
                                                        editor.rebuild();
                                                    })));
                               return rows;
                           }));
    // A busy line is forwarded at once, so this section exists for the other form only.
    if (!isBusy) {
        auto selector = GenericItemSelector<RedirectDelay>::make(
            RedirectDelay::selectable(), currentDeley, L10n::delayOfRedirection(), L10n::delayOfRedirectionShort(),
            false, true, whileWidgetLives(this, [](RedirectionCallTableViewController& editor, const RedirectDelay& delay) {
                editor.setCurrentDeley(delay);
            }));
        // The row shows the title of the current delay, or an empty text while none is set, and
        // leads to the selector built above.
        sections.push_back(QVSimpleTableViewSection::make()->withTitle(L10n::delayOfRedirection())->withRows([&] {
            return RowList{QVSimpleTableViewRow::make(currentDeley ? currentDeley->selectViewControllerTitle() : "",
                                                      QVSimpleTableViewRowType::detail)
                               ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                               ->withSelector(selector)};
        }));
    }
    setSimpleSections(std::move(sections));
}

// --- the parallel-call editor ---------------------------------------------------

RedirectionParallelCallTableViewController::RedirectionParallelCallTableViewController(QWidget* parent)
    : RedirectionEditorBase(parent) {
    setObjectName(QStringLiteral("RedirectionParallelCallTableViewController"));
}

// The delegate interface is no QObject, so the object to watch comes as a second argument. If it
// is null, callDelegate() reports nothing.
void RedirectionParallelCallTableViewController::setDelegate(RedirectionParallelCallTableViewControllerDelegate* delegate,
                                                             QObject* lifetime) {
    delegate_ = delegate;
    lifetime_ = lifetime;
}

bool RedirectionParallelCallTableViewController::lacksNumber() const {
    return RedirectionEditorModel::lacksNumber(isParallelCallActive, parallelCallNumber);
}

void RedirectionParallelCallTableViewController::callDelegate() {
    if (lifetime_ && delegate_) delegate_->redirectionParallelCallTableViewControllerDidSave(*this);
}

// A reported number also switches the parallel call on. This is how the flag gets set when the
// user started without a number.
void RedirectionParallelCallTableViewController::nummerEingabeTableViewController(NummerEingabeTableViewController&,
                                                                                  const std::string& didChangeNumber) {
    parallelCallNumber = didChangeNumber;
    isParallelCallActive = true;
    rebuild();
}

void RedirectionParallelCallTableViewController::buildSections() {
    setSimpleSections({QVSimpleTableViewSection::make()
                           ->withTitle(isIntern ? L10n::detailParallelrufTitleIntern() : L10n::detailParallelrufTitleExtern())
                           ->withRows([&] {
                               return RowList{
                                   QVSimpleTableViewRow::make(L10n::detailParallelrufNone(), QVSimpleTableViewRowType::radio)
                                       ->isOn(!isParallelCallActive)
                                       ->onChangeBoolValue(whileWidgetLives(this, [](RedirectionParallelCallTableViewController& editor, bool) {
                                           // Flips the flag but keeps parallelCallNumber, so the
                                           // other row can switch the parallel call on again
                                           // without asking for the number.
                                           editor.isParallelCallActive = !editor.isParallelCallActive;
                                           editor.rebuild();
                                       })),
                                   QVSimpleTableViewRow::make(withNumber(L10n::parallelCallToNumber(), parallelCallNumber),
                                                              QVSimpleTableViewRowType::radio)
                                       ->isOn(isParallelCallActive)
                                       ->onChangeBoolValue(whileWidgetLives(this, [](RedirectionParallelCallTableViewController& editor, bool) {
                                           // Works like the number row of the call editor: off
                                           // with "123" stored, a tap just switches on; already
                                           // on, or without a number, it opens the entry page.
                                           // That happens only inside a navigation stack, so the
                                           // popover path of openNumberEntry() is not reached from
                                           // here.
                                           if (!editor.isParallelCallActive && editor.parallelCallNumber &&
                                               !editor.parallelCallNumber->empty()) {
                                               editor.isParallelCallActive = true;
                                           } else if (uikit::NavigationStack::of(&editor)) {
                                               editor.openNumberEntry(editor.parallelCallNumber);
                                           }
                                           // Needed on each path, since opening the page does not
                                           // change the flag and the radio marks must show the
                                           // flag as it stands.
                                           editor.rebuild();
                                       }))};
                           })});
}

}  // namespace app
