/*
 * Runs the screen on which one favourite is edited, from building its table to storing or deleting
 * it through a FavoritStore. Text rows write their changes straight into contact_, and the number
 * page reports back through the two numberEditTableViewController methods, so buildTable() can
 * recreate the rows from contact_ whenever something changes. Save and Remove share busy_, which
 * is set before the store is called and cleared once its answer has reached the main queue.
 * Callbacks that may run late are wrapped in whileWidgetLives, as the editor can be gone by then.
 */
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/BarButton.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/TableCell.h"

namespace app {

namespace {

using framework::L10n;
using framework::VelistoFavorit;
using qvrsimpleui::QVSimpleTableViewRow;
using qvrsimpleui::QVSimpleTableViewRowType;
using qvrsimpleui::QVSimpleTableViewSection;
using qvrsimpleui::ReturnKeyType;

// A text with something but blanks in it.
bool present(const std::optional<std::string>& text) {
    // find_first_not_of gives npos for an empty text as well as for a blank one, so a missing, an
    // empty and a blank value all count as absent.
    return text && text->find_first_not_of(" \t\r\n") != std::string::npos;
}

// A number row: a tap edits the number; the Delete key (while the row has
// the keyboard focus) and the row's menu delete it.
class NumberRowCell : public uikit::TableCell {
public:
    // Key events go to the widget with the focus, so the row has to accept focus by click and by
    // Tab for the Delete key to work.
    explicit NumberRowCell(std::function<void()> onDelete)
        : uikit::TableCell(Style::value1), onDelete_(std::move(onDelete)) {
        setObjectName(QStringLiteral("numberRow"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The key is consumed here and not passed to the base class. The callback leads to
        // deleteNumber(), which rebuilds the table this cell belongs to, so the method returns
        // right after it.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && onDelete_) {
            onDelete_();
            return;
        }
        uikit::TableCell::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        uikit::TableCell::mousePressEvent(event);
    }

private:
    std::function<void()> onDelete_;
};

}  // namespace

// The lambda holds `manager` itself, so a given manager lives at least as long as the store.
// Without one, the shared instance is asked for at each save or remove, not once when the store is
// made.
FavoritStore FavoritStore::program(std::shared_ptr<QVServiceManager> manager) {
    auto service = [manager] { return manager ? manager : QVServiceManager::sharedInstance(); };
    FavoritStore store;
    store.save = [service](const VelistoFavorit& favorit, ServiceContacts::FavoritCompletion done) {
        // `done` is moved away only on the path that returns, so it is still usable for the
        // noUserData answer below. That answer comes before save() returns; callers must cope with
        // a completion that runs inside the call.
        if (auto m = service()) return m->contacts().save(favorit, std::move(done));
        done(nullptr, framework::QVServiceManagerError::noUserData());
    };
    store.remove = [service](const VelistoFavorit& favorit,
                             std::function<void(std::optional<framework::QVServiceManagerError>)> done) {
        if (auto m = service()) return m->contacts().delete_(favorit, std::move(done));
        done(framework::QVServiceManagerError::noUserData());
    };
    return store;
}

// The serialization model holds pointers to the numbers, so each one is made anew; otherwise an
// edit on the number page would also change the number that other screens show. Null entries are
// dropped, which lets the rest of the editor dereference the numbers unchecked.
VelistoFavorit::Ptr editableCopy(const VelistoFavorit& favorit) {
    auto model = favorit.localSerializationModel();
    std::vector<framework::PhoneNumber::Ptr> numbers;
    for (const auto& number : model.telefonnummern) {
        if (!number) continue;
        auto own = framework::PhoneNumber::make(number->handle, number->type, number->label);
        // make() does not take the default flag, so it has to be carried over separately or the
        // copy would lose the favourite number.
        own->isDefault = number->isDefault;
        numbers.push_back(std::move(own));
    }
    model.telefonnummern = std::move(numbers);
    return VelistoFavorit::make(model);
}

// A null contact is replaced by a newly made favourite, so contact_ is set in either case.
// contact_ must stay declared before firstResponderCell_ in the class, because the latter's
// initialiser reads it. Without a usable displayAs the first name asks for the focus; otherwise no
// field does.
ContactEditTableViewController::ContactEditTableViewController(const VelistoFavorit::Ptr& contact, FavoritStore store,
                                                               QWidget* parent)
    : QVSimpleTableViewController(parent),
      contact_(editableCopy(contact ? *contact : VelistoFavorit(""))),
      store_(std::move(store)),
      firstResponderCell_(present(contact_->displayAs()) ? FirstResponderCell::no : FirstResponderCell::firstname) {
    setObjectName(QStringLiteral("ContactEditTableViewController"));
}

// `delegate` is a plain pointer and cannot tell when its object dies; `lifetime` is a QPointer
// that turns null then. The delegate is called only when both are set, so a null `lifetime` means
// it is never told of a save.
void ContactEditTableViewController::setDelegate(ContactEditTableViewControllerDelegate* delegate, QObject* lifetime) {
    delegate_ = delegate;
    delegateLifetime_ = lifetime;
}

void ContactEditTableViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    cancelButton_ = makeBarButton(L10n::cancel(), "cancelEdit", this);
    saveButton_ = makeBarButton(L10n::saveButton(), "saveChanges", this);
    connect(cancelButton_, &QToolButton::clicked, this, &ContactEditTableViewController::popToPreviousViewController);
    connect(saveButton_, &QToolButton::clicked, this, &ContactEditTableViewController::saveChanges);
    // An empty identifier marks a contact the server does not hold yet; buildTable() uses the same
    // test for the remove row. The title is set once here and does not follow the names as they
    // are typed.
    navigationItem().title = QString::fromStdString(contact_->uniqueIdentifier().empty() ? L10n::createNewContact()
                                                                                         : contact_->displayName());
    navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{cancelButton_};
    navigationItem().rightBarButtonItems = {saveButton_};
    // Comes last, after title and buttons are in place, so that whoever shows the navigation item
    // finds it complete.
    uikit::navigationItemDidChange(this);
}

// The table is built each time the editor comes back (from the number page too).
void ContactEditTableViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    buildTable();
}

// Blank parts count as missing, but a part that is used is taken untrimmed. With displayAs blank,
// "Ann" and "Lee" give "Ann Lee", "Lee" alone gives "Lee" without a leading space, and no names at
// all give an empty text.
std::string ContactEditTableViewController::suggestedDisplayName() const {
    if (auto shown = contact_->displayAs(); present(shown)) return *shown;
    const auto first = contact_->firstName();
    const auto last = contact_->lastName();
    std::string name = present(first) ? *first : std::string();
    if (present(last)) name += (name.empty() ? "" : " ") + *last;
    return name;
}

// Called from a text row's own return block. Rebuilding at once would replace the row while its
// handler is still running, so the rebuild waits for the next turn of the main queue.
void ContactEditTableViewController::moveFocusLater(FirstResponderCell next) {
    platform::MainQueue::async(whileWidgetLives(this, [next](ContactEditTableViewController& screen) {
        screen.firstResponderCell_ = next;
        screen.buildTable();
    }));
}

// Recreates all sections from contact_. Typed text is already in there, so a rebuild loses no
// input. Number rows capture their index, so this must run after any change to the list of
// numbers. firstResponderCell_ is not reset, and the same field asks for the focus again at each
// rebuild.
void ContactEditTableViewController::buildTable() {
    // Copies the pointer, not the favourite: the callbacks below write to the same object that
    // saveChanges() sends.
    auto contact = contact_;
    // Edits land in the contact only while its screen is open.
    auto keepText = [this, contact](VelistoFavorit::Field target) {
        return whileWidgetLives(this, [contact, target](ContactEditTableViewController&, const std::string& text) {
            contact->setText(target, text);
        });
    };
    // Deleting goes by row index, opening by the number's pointer, which labelTaken() later uses
    // to recognise the number under edit.
    auto dropNumber = whileWidgetLives(this, [](ContactEditTableViewController& screen, int row) { screen.deleteNumber(row); });
    auto openNumber = whileWidgetLives(
        this, [](ContactEditTableViewController& screen, const framework::PhoneNumber::Ptr& number) { screen.openNumberPage(number); });
    // A text row of the contact data; Return moves the focus on. The kit
    // also reports the end of editing through the return block: only a
    // field that still has the focus (a real Return) moves it.
    auto nameRow = [&](const std::string& title, const std::string& hint, VelistoFavorit::Field target,
                       FirstResponderCell focus, ReturnKeyType key, FirstResponderCell next, int row) {
        return QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::textView)
            ->withHint(hint)
            ->withCurrentEditTextFieldValue(contact->text(target).value_or(std::string()))
            ->withIsFirstResponder(firstResponderCell_ == focus)
            ->withReturnKeyType(key)
            ->onDidChangeTextBlock(keepText(target))
            ->withReturnKeyBlock(whileWidgetLives(this, [next, row](ContactEditTableViewController& screen, const std::string&) {
                // Section 0 is `data`, the first entry of `sections` below, and `row` must equal
                // the row's position in data->rows. Inserting a row or section ahead without
                // adapting these would test the focus of the wrong cell. A cell that is missing or
                // of another type leaves the focus alone.
                auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(screen.tableView()->cellAt({0, row}));
                if (cell && cell->textField()->hasFocus()) screen.moveFocusLater(next);
            }));
    };
    // Taken once per build, so the display name's hint catches up with typed names at the next
    // rebuild, for instance when Return in the last name moves the focus.
    const std::string suggestion = suggestedDisplayName();
    auto data = QVSimpleTableViewSection::make()->withTitle(L10n::contactInfo());
    // Return in the last name goes on to the company and skips the display name, which
    // saveChanges() fills from the names if it is left blank.
    data->rows = {
        nameRow(L10n::contactFirstName(), L10n::optionalField(), VelistoFavorit::Field::firstName, FirstResponderCell::firstname,
                ReturnKeyType::next, FirstResponderCell::lastname, 0),
        nameRow(L10n::contactLastName(), L10n::requiredField(), VelistoFavorit::Field::lastName, FirstResponderCell::lastname,
                ReturnKeyType::next, FirstResponderCell::company, 1),
        nameRow(L10n::contactDisplayName(), suggestion.empty() ? L10n::requiredField() : suggestion,
                VelistoFavorit::Field::displayAs, FirstResponderCell::displayname, ReturnKeyType::next, FirstResponderCell::company,
                2),
        nameRow(L10n::contactCompany(), L10n::optionalField(), VelistoFavorit::Field::company, FirstResponderCell::company,
                ReturnKeyType::done, FirstResponderCell::no, 3),
    };

    auto numbers = QVSimpleTableViewSection::make();
    numbers->editable = true;
    for (std::size_t i = 0; i < contact->telefonnummern.size(); ++i) {
        const auto number = contact->telefonnummern[i];
        const int row = static_cast<int>(i);
        std::string title = number->labelValue();
        if (number->isDefault) title += " (" + L10n::isFavoriteNumber() + ")";
        const std::string detail = number->handle;
        numbers->rows.push_back(
            QVSimpleTableViewRow::make(title, detail, QVSimpleTableViewRowType::customBuilder)
                ->withCustumBuilder([dropNumber, title, detail, row](QWidget*, qvrsimpleui::IndexPath) -> QWidget* {
                    // The cell is made without a parent, so whoever calls the builder takes it
                    // over. The row index is captured by value and holds until the next rebuild.
                    auto* cell = new NumberRowCell([dropNumber, row]() mutable { dropNumber(row); });
                    cell->textLabel()->setText(QString::fromStdString(title));
                    cell->detailTextLabel()->setText(QString::fromStdString(detail));
                    cell->setAccessoryType(uikit::TableCell::Accessory::disclosureIndicator);
                    return cell;
                })
                ->withMenu([dropNumber, row](QMenu& menu) {
                    // The connection has no context object, so Qt does not cut it when the editor
                    // goes; the whileWidgetLives wrapper inside dropNumber covers that case.
                    QObject::connect(menu.addAction(QString::fromStdString(L10n::delete_())), &QAction::triggered,
                                     [dropNumber, row]() mutable { dropNumber(row); });
                })
                ->onSelect([openNumber, number](QWidget*) mutable { openNumber(number); }));
    }

    auto add = QVSimpleTableViewSection::make();
    add->rows = {QVSimpleTableViewRow::make(L10n::contactAddNewNumberTitle(), QVSimpleTableViewRowType::centeredTitle)
                     ->onSelect([openNumber](QWidget*) mutable { openNumber(nullptr); })};

    auto more = QVSimpleTableViewSection::make();
    using Field = VelistoFavorit::Field;
    const std::vector<std::pair<std::string, Field>> fields{
        {L10n::contactAddress1(), Field::address1}, {L10n::contactAddress2(), Field::address2},
        {L10n::contactZipCode(), Field::postalCode}, {L10n::contactCity(), Field::city},
        {L10n::contactEmail(), Field::email},       {L10n::imAddress(), Field::imContact},
        {L10n::contactNotes(), Field::notes}};
    // These rows have no return block and no FirstResponderCell value, so they take no part in the
    // focus chain of the name rows.
    for (const auto& [title, field] : fields) {
        more->rows.push_back(QVSimpleTableViewRow::make(title, QVSimpleTableViewRowType::textView)
                                 ->withHint(L10n::optionalField())
                                 ->withCurrentEditTextFieldValue(contact->text(field).value_or(std::string()))
                                 ->onDidChangeTextBlock(keepText(field)));
    }

    qvrsimpleui::SectionList sections{data, numbers, add, more};
    // A contact without an identifier has no entry at the server to delete, so it gets no remove
    // row.
    if (!contact->uniqueIdentifier().empty()) {
        auto remove = QVSimpleTableViewSection::make();
        remove->rows = {QVSimpleTableViewRow::make(L10n::contactRemoveTitle(), QVSimpleTableViewRowType::centeredTitle)
                            ->withTitleColor(QColor(Qt::red))
                            ->onSelect(whileWidgetLives(this, [](ContactEditTableViewController& screen, QWidget*) { screen.removeContact(); }))};
        sections.push_back(remove);
    }
    setSimpleSections(std::move(sections));
}

// The stack is checked before the page is created, so nothing is left unowned when there is none.
// The page gets the very pointer from contact_'s list, not a copy, because labelTaken() compares
// by identity.
void ContactEditTableViewController::openNumberPage(const framework::PhoneNumber::Ptr& number) {
    auto* stack = uikit::NavigationStack::of(this);
    if (!stack) return;
    auto* page = new NumberEditTableViewController;
    page->phonenumber = number;
    page->setDelegate(this, this);
    stack->push(page);
}

void ContactEditTableViewController::deleteNumber(int row) {
    // Guards against an index that no longer fits: with two numbers, rows 0 and 1 pass and row 2
    // is ignored.
    if (row < 0 || row >= static_cast<int>(contact_->telefonnummern.size())) return;
    contact_->deleteNumber(contact_->telefonnummern[static_cast<std::size_t>(row)]);
    // Rows after the deleted one move up, so their captured indexes have to be renewed: of rows 0,
    // 1, 2, deleting 0 turns the old 1 into 0. The server learns of the deletion with the next
    // save.
    buildTable();
}

// `except` is compared by pointer, so another number with equal contents still counts as taken.
// With nullptr, as used for adding, no number is exempt.
bool ContactEditTableViewController::labelTaken(const framework::VelistoHandleLabel& label,
                                                const framework::PhoneNumber::Ptr& except) const {
    for (const auto& number : contact_->telefonnummern)
        if (number != except && number->label == label) return true;
    return false;
}

// Shown over the number page, which stays open so that the user can pick another label without
// retyping.
void ContactEditTableViewController::showLabelAlert(NumberEditTableViewController& page,
                                                    const framework::VelistoHandleLabel& label) {
    presentAlert(page, AlertModel{L10n::error(), L10n::alertMessageNumberWithTypeExists(label.labelValue()), {}},
                 "labelAlert");
}

void ContactEditTableViewController::numberEditTableViewController(NumberEditTableViewController& page,
                                                                   const framework::PhoneNumber::Ptr& didEditNumber,
                                                                   const std::optional<std::string>& newNumber,
                                                                   const framework::VelistoHandleLabel& type,
                                                                   bool isDefault) {
    // The number under edit may keep its own label.
    if (labelTaken(type, didEditNumber)) return showLabelAlert(page, type);
    // A missing newNumber keeps the old handle. value_or() evaluates its argument even when
    // newNumber is set, so didEditNumber must not be null.
    contact_->update(didEditNumber, newNumber.value_or(didEditNumber->handle), type, isDefault);
    backFromNumberPage();
}

void ContactEditTableViewController::numberEditTableViewController(NumberEditTableViewController& page,
                                                                   const std::string& didAddNumber,
                                                                   const framework::VelistoHandleLabel& type,
                                                                   bool isDefault) {
    if (labelTaken(type, nullptr)) return showLabelAlert(page, type);
    contact_->addNumber(didAddNumber, type, isDefault);
    backFromNumberPage();
}

// Pops whatever lies above the editor: a stack of list, editor, number page loses one screen. The
// count test keeps the root screen in place. The rebuild then shows the changed numbers.
void ContactEditTableViewController::backFromNumberPage() {
    if (auto* stack = uikit::NavigationStack::of(this))
        while (stack->count() > 1 && stack->top() != this) stack->pop();
    buildTable();
}

void ContactEditTableViewController::saveChanges() {
    if (busy_) return;
    const std::string suggestion = suggestedDisplayName();
    // A display name alone is not enough: displayAs "Office" with a blank last name still ends in
    // the alert, and nothing is sent.
    if (suggestion.empty() || !present(contact_->lastName())) {
        presentAlert(*this, AlertModel{L10n::emptyNameOrDisplayNameTitle(), L10n::emptyNameOrDisplayNameMessage(), {}},
                     "emptyNameAlert");
        return;
    }
    // Writes the suggestion into the contact when displayAs was missing or blank, so what is sent
    // carries a display name: "Ann" and "Lee" are stored with "Ann Lee".
    if (contact_->displayAs() != suggestion) contact_->setText(VelistoFavorit::Field::displayAs, suggestion);
    contact_->fillNameComponents();
    busy_ = true;
    if (saveButton_) saveButton_->setEnabled(false);
    // busy_ and the button are reset before the outcome is looked at, so a failed save can be
    // tried again. A null `stored` alone marks failure, whether or not an error came with it. The
    // delegate is told before close(), while the editor is still on screen.
    auto saved = whileWidgetLives(this, [](ContactEditTableViewController& screen, VelistoFavorit::Ptr stored,
                                           std::optional<framework::QVServiceManagerError> error) {
        screen.busy_ = false;
        if (screen.saveButton_) screen.saveButton_->setEnabled(true);
        if (!stored) return screen.showServiceError(error, false);
        if (screen.delegate_ && screen.delegateLifetime_) screen.delegate_->contactEditTableViewController(screen, stored);
        screen.close();
    });
    // The answer is queued on the main queue, as the editor's state belongs to the main thread. It
    // thus runs after saveChanges() has returned, even if the store answers within the call.
    store_.save(*contact_, [saved](VelistoFavorit::Ptr stored, std::optional<framework::QVServiceManagerError> error) {
        platform::MainQueue::async([saved, stored, error]() mutable { saved(stored, error); });
    });
}

void ContactEditTableViewController::showServiceError(const std::optional<framework::QVServiceManagerError>& error,
                                                      bool removing) {
    // The user reads what failed and what to do; the service's own text
    // (a decoder's key path, a server's error body) is for the log.
    qvlogging::LoggerProvider::shared()->error(std::string(removing ? "The contact was not deleted: "
                                                                    : "The contact was not saved: ") +
                                               (error ? error->localizedDescription() : std::string("no answer")));
    presentAlert(*this, AlertModel{L10n::error(), removing ? L10n::contactRemoveFailed() : L10n::contactSaveFailed(), {}},
                 "serviceErrorAlert");
}

// Does not ask about unsaved edits; they vanish with the copy.
void ContactEditTableViewController::popToPreviousViewController() { close(); }

void ContactEditTableViewController::removeContact() {
    if (busy_) return;
    AlertModel question{L10n::contactRemoveTitle(), L10n::contactRemoveQuestion(contact_->displayName()), {}};
    question.actions.push_back(
        {L10n::delete_(), AlertAction::Style::destructive, whileWidgetLives(this, [](ContactEditTableViewController& screen, const AlertAction&) {
             // Set on confirmation and not when the question opens, so Cancel leaves the editor
             // usable. saveChanges() and removeContact() both return early while it is true.
             screen.busy_ = true;
             auto removed = whileWidgetLives(&screen, [](ContactEditTableViewController& shown, auto error) {
                 shown.busy_ = false;
                 if (error) return shown.showServiceError(error, true);
                 // Leaves for the root and not just one screen back, because a screen in between
                 // may still show the deleted favourite. The delegate is not called for a removal.
                 shown.popToRoot();
             });
             screen.store_.remove(*screen.contact_, [removed](auto error) {
                 platform::MainQueue::async([removed, error]() mutable { removed(error); });
             });
         })});
    question.actions.push_back({L10n::cancel(), AlertAction::Style::cancel, nullptr});
    presentAlert(*this, question, "removeQuestion");
}

// True only if the editor itself is what was presented: it has no stack or is the first screen on
// it. Pushed on top of another screen in a presented stack, it counts as not modal, and close()
// pops it instead of dismissing the whole presentation.
bool ContactEditTableViewController::isPresentedModally() const {
    if (!uikit::Presentation::of(this)) return false;
    auto* stack = uikit::NavigationStack::of(this);
    return !stack || stack->screenAt(0) == this;
}

void ContactEditTableViewController::close() {
    if (isPresentedModally()) {
        uikit::Presentation::of(this)->dismiss();
        return;
    }
    // Pops only when the editor is on top, so a late save answer does not remove some other page
    // lying above it.
    if (auto* stack = uikit::NavigationStack::of(this); stack && stack->top() == this && stack->count() > 1)
        stack->pop();
}

void ContactEditTableViewController::popToRoot() {
    auto* stack = uikit::NavigationStack::of(this);
    // The loop uses the local `stack` and no members, since popping can take this editor off the
    // stack. Dismissing comes into play when there was nothing to pop.
    if (stack && stack->count() > 1) {
        while (stack->count() > 1) stack->pop();
        return;
    }
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
}

}  // namespace app
