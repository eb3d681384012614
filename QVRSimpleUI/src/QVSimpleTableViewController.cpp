/*
 * Turns a list of sections and rows into a table and routes what the user does back to the rows.
 * The table asks cellForRow for cells, makeCell picks a builder from the row, and the closures
 * wired there report edits to the row's blocks; taps arrive through didSelectRowAt. Titles,
 * colours and images are copied into a cell when it is built, so a later change to a row shows
 * only after a reload. Loading happens once, at the latest on the first show and before
 * viewWillAppear.
 */
#include "QVRSimpleUI/QVSimpleTableViewController.h"

#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "KitLog.h"
#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SelectViewController.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "QVRSimpleUI/TableCells.h"
#include "platform/MainQueue.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"
#include "uikit/Spinner.h"

namespace qvrsimpleui {

namespace {

using Type = QVSimpleTableViewRowType;

// One key for every table screen: of the fields asking for the focus within
// a quarter second, only the first gets it.
const char* const kFirstResponderKey = "QVSimpleTableViewController.firstResponder";

// The cast relies on both enums giving the same number to the same accessory, so a case added or
// moved in one must be matched in the other.
uikit::TableCell::Accessory accessoryOf(std::optional<CellAccessoryType> type) {
    return type ? static_cast<uikit::TableCell::Accessory>(*type) : uikit::TableCell::Accessory::none;
}

// Natural is handled as left. Right leaves the switch for the final return, so the function has a
// result on every path.
Qt::Alignment alignmentOf(TextAlignment a) {
    switch (a) {
        case TextAlignment::left:
        case TextAlignment::natural:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case TextAlignment::center:
            return Qt::AlignCenter;
        case TextAlignment::justified:
            return Qt::AlignJustify | Qt::AlignVCenter;
        case TextAlignment::right:
            break;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

// A row that says nothing about interaction counts as enabled.
bool enabledOf(const QVSimpleTableViewRow& row) { return row.userInteractionEnabled().value_or(true); }

// SourceIn keeps the alpha of the picture and takes the colour from the fill: with an opaque red
// tint, a black pixel at alpha 128 becomes red at alpha 128. The work is done on a converted copy,
// so a shared icon such as the theme's check mark keeps its own colours.
QImage tinted(const QImage& image, const std::optional<QColor>& tint) {
    if (!tint || image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), *tint);
    return out;
}

// Only one line against several matters here: 1 turns wrapping off, while 0, 2 or 5 turn it on.
void setLines(QLabel* label, int lines) { label->setWordWrap(lines != 1); }

}  // namespace

QVSimpleTableViewController::QVSimpleTableViewController(QWidget* parent)
    : QWidget(parent), table_(new uikit::TableView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    table_->setDataSource(this);
}

// The table is a child widget, deleted by the QWidget destructor after this class's own members
// are gone, so it must stop using this object as its data source first. The name was saved at load
// time because metaObject() no longer reports the derived class here; it is empty if the screen
// never loaded.
QVSimpleTableViewController::~QVSimpleTableViewController() {
    table_->setDataSource(nullptr);
    const std::string name = className_.empty() ? "QVSimpleTableViewController" : className_;
    detail::kitLog().info("[QVRSimpleUI/QVSimpleTableViewController] Deinit " + name);
}

// The flag is set before viewDidLoad, so a nested call from there returns at once. The saved name
// drops its namespaces, "app::forms::Login" giving "Login"; a subclass without Q_OBJECT gets the
// name of its nearest base that has it.
void QVSimpleTableViewController::loadViewIfNeeded() {
    if (loaded_) return;
    loaded_ = true;
    className_ = metaObject()->className();
    if (auto pos = className_.rfind("::"); pos != std::string::npos) className_ = className_.substr(pos + 2);
    viewDidLoad();
}

// The theme hook comes first so that colours it sets are the ones applyAppearance reads. On a
// later change the redraw is queued rather than done inside the sender's call, and the guarded
// pointer skips it if the screen has been deleted meanwhile.
void QVSimpleTableViewController::viewDidLoad() {
    Appearance::applyThemeToViewController()(*this);
    applyAppearance();
    QPointer<QVSimpleTableViewController> self(this);
    themeObservationTokens.push_back(Appearance::didChangePublisher().sink([self](bool) {
        platform::MainQueue::async([self] {
            if (self) self->applyAppearance();
        });
    }));
}

void QVSimpleTableViewController::applyAppearance() {
    // A clear theme background would show whatever lies below the table.
    table_->setBackgroundColor(uikit::opaqueOr(Appearance::defaultBackgroundColor(), QColor(242, 242, 247)));
    // Cells and header labels read the theme colours while being built, so they have to be made
    // again.
    table_->reloadData();
}

void QVSimpleTableViewController::viewWillAppear() { preferredContentSize_ = sizeHint(); }

// The frame takes its width on both sides: rows hinting 300 x 200 with a frame of 1 give 302 x
// 202. Without a rows widget the result is an invalid QSize, not a zero one.
QSize QVSimpleTableViewController::rowsSizeHint() const {
    const QWidget* rows = table_ ? table_->widget() : nullptr;
    if (!rows) return {};
    const int frame = 2 * table_->frameWidth();
    return rows->sizeHint() + QSize(frame, frame);
}

void QVSimpleTableViewController::viewDidDisappear() {}

// Spontaneous events come from the window system, for instance when a window is restored after
// being minimised, and do not count as an appearance. hideEvent applies the same rule, so the two
// hooks stay paired.
void QVSimpleTableViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadViewIfNeeded();
    if (!event->spontaneous()) viewWillAppear();
}

void QVSimpleTableViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) viewDidDisappear();
}

// The new list is in force at once but the redraw is queued, so until then lookups by index path
// answer from the new rows while the old cells are still on display. A caller that needs the cells
// now reloads the table itself, as MultiSelectViewController does.
void QVSimpleTableViewController::setSimpleSections(SectionList sections) {
    simpleSections_ = std::move(sections);
    scheduleTableReload();
}

void QVSimpleTableViewController::scheduleTableReload() {
    QPointer<QVSimpleTableViewController> self(this);
    platform::MainQueue::async([self] {
        if (self) self->table_->reloadData();
    });
}

// An index path may have been captured before the sections were replaced, so both parts are
// checked against the current list and a miss gives null, which callers must handle. The section
// pointers themselves must not be null.
QVSimpleTableViewRow::Ptr QVSimpleTableViewController::simpleRowForIndexPath(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= numberOfSections()) return nullptr;
    const auto& rows = simpleSections_[indexPath.section]->rows;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[indexPath.row];
}

int QVSimpleTableViewController::numberOfSections() const { return static_cast<int>(simpleSections_.size()); }

int QVSimpleTableViewController::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(simpleSections_[section]->rows.size());
}

std::optional<std::string> QVSimpleTableViewController::titleForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return std::nullopt;
    return simpleSections_[section]->title;
}

std::optional<std::string> QVSimpleTableViewController::titleForFooterInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return std::nullopt;
    return simpleSections_[section]->footerText;
}

std::optional<QString> QVSimpleTableViewController::headerTitle(uikit::TableView&, int section) {
    if (auto t = titleForHeaderInSection(section)) return QString::fromStdString(*t);
    return std::nullopt;
}

std::optional<QString> QVSimpleTableViewController::footerTitle(uikit::TableView&, int section) {
    if (auto t = titleForFooterInSection(section)) return QString::fromStdString(*t);
    return std::nullopt;
}

void QVSimpleTableViewController::willDisplayHeaderFooter(uikit::TableView&, QLabel& label) {
    QPalette p = label.palette();
    // A theme's text colour for its own background may vanish on the grey
    // this table falls back to.
    p.setColor(QPalette::WindowText, uikit::readableOn(Appearance::defaultBackgroundTextColor(),
                                                       table_->backgroundColor()));
    label.setPalette(p);
}

bool QVSimpleTableViewController::canEditRowAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= numberOfSections()) return false;
    return simpleSections_[indexPath.section]->editable;
}

bool QVSimpleTableViewController::shouldShowMenuForRowAt(IndexPath indexPath) const {
    auto row = simpleRowForIndexPath(indexPath);
    return row && !row->menuActions().empty();
}

bool QVSimpleTableViewController::canPerformAction(const std::string& selector, IndexPath indexPath) const {
    auto row = simpleRowForIndexPath(indexPath);
    return row && row->menuActions().count(selector) > 0;
}

// Unknown selectors and empty actions are ignored. The local pointer keeps the row, and with it
// the running action, alive if the action replaces the sections.
void QVSimpleTableViewController::performAction(const std::string& selector, IndexPath indexPath) {
    auto row = simpleRowForIndexPath(indexPath);
    if (!row) return;
    auto it = row->menuActions().find(selector);
    if (it != row->menuActions().end() && it->second) it->second();
}

QVSimpleTableViewRow::MenuConfiguration QVSimpleTableViewController::contextMenuConfigurationForRowAt(
    IndexPath indexPath) const {
    auto row = simpleRowForIndexPath(indexPath);
    return row ? row->menuConfiguration() : nullptr;
}

// An index without a row still yields a blank cell, never null.
QWidget* QVSimpleTableViewController::cellForRow(uikit::TableView&, uikit::TableIndex index) {
    const IndexPath indexPath{index.section, index.row};
    auto row = simpleRowForIndexPath(indexPath);
    QWidget* cell = row ? makeCell(row, indexPath) : new uikit::TableCell;
    if (row) attachMenu(cell, indexPath);
    return cell;
}

// The order of the checks decides: a custom builder wins over everything, and an item selector
// wins over the remaining types. That is why a QVSimpleSelectRow, whose type is switch_, gets a
// selector cell and not a switch.
QWidget* QVSimpleTableViewController::makeCell(const QVSimpleTableViewRow::Ptr& row, IndexPath indexPath) {
    if (row->type() == Type::customBuilder) {
        if (row->custumBuilder()) return row->custumBuilder()(table_, indexPath);
        return new uikit::TableCell;
    }
    if (row->itemSelector()) return selectorCell(row);
    switch (row->type()) {
        case Type::textView:
        case Type::textViewSecure:
            return textFieldCell(row, indexPath);
        case Type::radio:
            if (KitPlatform::isDesktop()) {
                // The button holds its row weakly: once the row is gone it reads 0 and drops
                // writes. While the row lives, the state is read from it on demand instead of
                // being copied.
                std::weak_ptr<QVSimpleTableViewRow> weak = row;
                auto* button = new CustomRadioButton(
                    [weak] {
                        auto r = weak.lock();
                        return r && r->isOn() ? 1 : 0;
                    },
                    [weak](int value) {
                        if (auto r = weak.lock(); r && r->didChangeBoolValue()) r->didChangeBoolValue()(value == 1);
                    },
                    QString::fromStdString(row->title()));
                return new LeftHostingCell(button);
            }
            return checkmarkCell(row);
        case Type::detail: {
            auto* cell = new uikit::TableCell(uikit::TableCell::Style::value1);
            if (row->image()) cell->setImage(*row->image());
            cell->textLabel()->setText(QString::fromStdString(row->title()));
            setLines(cell->textLabel(), row->textNumberOfLines());
            cell->setTitleColor(row->titleColor());
            cell->detailTextLabel()->setText(QString::fromStdString(row->detailText()));
            cell->setBackgroundColor(row->backgroundColor());
            // A spinner takes the accessory's place, so this path returns before the row's
            // accessory type is applied.
            if (row->hasSpinner()) {
                auto* spinner = new uikit::Spinner;
                spinner->startAnimating();
                cell->setAccessoryView(spinner);
                return cell;
            }
            cell->setAccessoryView(nullptr);
            cell->setAccessoryType(accessoryOf(row->accessoryType()));
            return cell;
        }
        case Type::switch_: {
            auto* cell = new SimpleTableViewSwitchCell;
            cell->setBackgroundColor(row->backgroundColor());
            // Set before didChangeValueBlock is installed, so showing the initial state is not
            // reported to the row as a change.
            cell->simpleSwitcth()->setChecked(row->isOn());
            cell->showTitle(QString::fromStdString(row->title()));
            std::weak_ptr<QVSimpleTableViewRow> weak = row;
            cell->didChangeValueBlock = [weak](bool on) {
                auto r = weak.lock();
                if (!r) return;
                // The row takes the new value first, so a callback that reads the row's state
                // already finds it there.
                r->setIsOnFromScreen(on);
                if (r->didChangeBoolValue()) r->didChangeBoolValue()(on);
            };
            // Two separate gates: the cell's flag stops toggle() when the row is tapped, the
            // widget's own state stops clicks on the switch.
            cell->isEnabled = enabledOf(*row);
            cell->simpleSwitcth()->setEnabled(cell->isEnabled);
            return cell;
        }
        case Type::checkmark:
            return checkmarkCell(row);
        case Type::default_:
        case Type::centeredTitle:
        case Type::customBuilder:
            break;
    }
    // Reached by the default and centred types alone; custom builder rows have already returned at
    // the top.
    auto* cell = new uikit::TableCell;
    if (row->image()) cell->setImage(*row->image());
    cell->setAccessoryType(accessoryOf(row->accessoryType()));
    cell->setBackgroundColor(row->backgroundColor());
    cell->textLabel()->setText(QString::fromStdString(row->title()));
    cell->setTitleColor(row->titleColor());
    cell->textLabel()->setAlignment(row->type() == Type::centeredTitle ? Qt::AlignCenter
                                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    cell->setAcceptsTaps(enabledOf(*row));
    cell->textLabel()->setEnabled(enabledOf(*row));
    cell->detailTextLabel()->setEnabled(enabledOf(*row));
    return cell;
}

// The caption prefers the inline title, then the selector's title, then nothing. On the desktop
// the choice is made in the embedded picker; otherwise the cell only shows the current title, and
// didSelectRowAt does the choosing.
QWidget* QVSimpleTableViewController::selectorCell(const QVSimpleTableViewRow::Ptr& row) {
    const auto& selector = row->itemSelector();
    const QString text = QString::fromStdString(selector->inlineTitle().value_or(selector->seletorTitle().value_or("")));
    if (KitPlatform::isDesktop()) {
        auto* view = new NonGenericItemSelectorView(QString::fromStdString(selector->seletorTitle().value_or("")),
                                                    selector);
        auto* cell = new HostingCell(view);
        cell->textLabel()->setText(text);
        return cell;
    }
    auto* cell = new uikit::TableCell(uikit::TableCell::Style::value1);
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(QString::fromStdString(selector->selectedItemTitle().value_or("")));
    if (row->image()) cell->setImage(*row->image());
    cell->setAccessoryType(uikit::TableCell::Accessory::disclosureIndicator);
    return cell;
}

QWidget* QVSimpleTableViewController::textFieldCell(const QVSimpleTableViewRow::Ptr& row, IndexPath indexPath) {
    auto* cell = new QVTableViewTextFieldCell;
    QVSimpleTextField* field = cell->textField();
    cell->tfTextLabel()->setText(QString::fromStdString(row->title()));
    field->setText(QString::fromStdString(row->editText()));
    setLines(cell->tfTextLabel(), row->textNumberOfLines());
    cell->setBackgroundColor(row->backgroundColor());
    cell->fieldTextAlignment = alignmentOf(row->textfieldTextAlignment());
    field->setAlignment(cell->fieldTextAlignment);
    field->setPlaceholderText(QString::fromStdString(row->hint()));
    if (!row->hint().empty()) {
        QPalette p = field->palette();
        p.setColor(QPalette::PlaceholderText, row->placeHolderColor());
        field->setPalette(p);
    }
    // Installed after the initial text was set, so filling the field does not report an edit. The
    // closure owns the row, so typing still reaches the row's block if the sections are replaced
    // while this cell is alive.
    field->actionBlock = [row](const std::optional<std::string>& text) {
        if (text && row->didChangeTextBlock()) row->didChangeTextBlock()(*text);
    };
    cell->shouldBecomeFirstResponder = row->isFirstResponder();
    if (row->isFirstResponder()) {
        // The cell is not in the table yet, so focus is asked for at the end of the window instead
        // of now. A reload may have deleted the field by then, which leaves the pointer null and
        // the request without effect.
        QPointer<QVSimpleTextField> target(field);
        SimpleThrotteler::throttle(kFirstResponderKey, 0.25, {SimpleThrotteler::ActionTime::atEnd}, [target] {
            if (target) target->setFocus(Qt::OtherFocusReason);
        });
    }
    field->setReturnKeyType(row->returnKeyType());
    field->autocorrectionType = row->autocorretionType();
    field->autocapitalizationType = row->autocapitalizationType();
    QPointer<QVSimpleTableViewController> self(this);
    // The index path is the one the cell was built for; the search for the next field starts from
    // it.
    cell->returnKeyBlock = [row, self, indexPath](const std::string& text) {
        if (row->returnKeyBlock()) {
            row->returnKeyBlock()(text);
        } else if (self) {
            self->focusNextTextField(indexPath);
        }
    };
    // Without a return-key block of its own, Return moves on through the
    // section whatever the field's return key.
    field->onReturn = [cell, row](QVSimpleTextField* f) {
        // returnPressed leaves a default return key alone, so such a row gets its text through
        // didEndEditingBlock below.
        if (row->returnKeyBlock()) cell->returnPressed(f);
        else cell->returnKeyBlock(f->text().toStdString());
    };
    // The block also receives the text when editing ends, so it can run twice for one entry, on
    // Return and again when the field is left, and has to tolerate that.
    if (row->returnKeyBlock()) {
        field->didEndEditingBlock = [row](QVSimpleTextField* sender) {
            if (sender && !sender->text().isNull() && row->returnKeyBlock())
                row->returnKeyBlock()(sender->text().toStdString());
        };
    } else {
        field->didEndEditingBlock = nullptr;
    }
    field->setSecureTextEntry(row->type() == Type::textViewSecure);
    return cell;
}

QWidget* QVSimpleTableViewController::checkmarkCell(const QVSimpleTableViewRow::Ptr& row) {
    auto* cell = new uikit::TableCell(uikit::TableCell::Style::value1);
    if (row->image()) cell->setImage(tinted(*row->image(), row->tintColor()));
    std::optional<QImage> mark;
    bool asTemplate = true;
    // A row's own icons count only as a pair; with just one of them set, the theme's marks are
    // used. Those are always tinted, whereas own icons are tinted only in alwaysTemplate mode.
    if (row->activeIcon() && row->inactiveIcon()) {
        mark = row->isOn() ? row->activeIcon() : row->inactiveIcon();
        asTemplate = row->imageRenderMode() == ImageRenderingMode::alwaysTemplate;
    } else {
        mark = row->isOn() ? Appearance::checkMarkFull() : Appearance::checkMarkEmpty();
    }
    auto* accessory = new QLabel;
    accessory->setObjectName(QStringLiteral("checkmarkAccessory"));
    if (mark) {
        // Without a tint of its own the mark takes the palette's highlight colour, but the row's
        // image above is left as it is.
        const QColor tint = row->tintColor().value_or(palette().color(QPalette::Highlight));
        accessory->setPixmap(QPixmap::fromImage(asTemplate ? tinted(*mark, tint) : *mark));
    }
    cell->setAccessoryView(accessory);
    cell->setBackgroundColor(row->backgroundColor());
    cell->textLabel()->setText(QString::fromStdString(row->title()));
    setLines(cell->textLabel(), row->textNumberOfLines());
    cell->setTitleColor(row->titleColor());
    cell->textLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->setAcceptsTaps(enabledOf(*row));
    cell->textLabel()->setEnabled(enabledOf(*row));
    cell->detailTextLabel()->setEnabled(enabledOf(*row));
    cell->detailTextLabel()->setText(QString::fromStdString(row->detailText()));
    cell->setDetailColor(row->detailTextColor());
    return cell;
}

// The row is checked now to decide whether a menu is wanted, then looked up again by index path
// when the menu opens, so its entries come from the sections in force at that moment. With the
// cell as context object, the connection ends when the cell is deleted.
void QVSimpleTableViewController::attachMenu(QWidget* cell, IndexPath indexPath) {
    auto row = simpleRowForIndexPath(indexPath);
    if (!row || (row->menuActions().empty() && !row->menuConfiguration())) return;
    cell->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QVSimpleTableViewController> self(this);
    connect(cell, &QWidget::customContextMenuRequested, cell, [self, cell, indexPath](const QPoint& at) {
        if (!self) return;
        QMenu menu;
        if (auto configure = self->contextMenuConfigurationForRowAt(indexPath)) configure(menu);
        if (self->shouldShowMenuForRowAt(indexPath)) {
            for (const auto& [selector, action] : self->simpleRowForIndexPath(indexPath)->menuActions()) {
                const std::string name = selector;
                QObject::connect(menu.addAction(QString::fromStdString(name)), &QAction::triggered, cell,
                                 [self, name, indexPath] {
                                     if (self) self->performAction(name, indexPath);
                                 });
            }
        }
        // exec returns only once the menu has closed, which is why it can live on the stack; a
        // menu without entries is not opened.
        if (!menu.isEmpty()) menu.exec(cell->mapToGlobal(at));
    });
}

// Looks only further down the same section and passes over other kinds of cell: with fields in
// rows 0 and 3, Return in row 0 checks 1 and 2 and focuses 3. After the last field nothing happens
// and the focus stays.
void QVSimpleTableViewController::focusNextTextField(IndexPath from) {
    const int rows = numberOfRowsInSection(from.section);
    for (int r = from.row + 1; r < rows; ++r) {
        if (auto* cell = qobject_cast<QVTableViewTextFieldCell*>(table_->cellAt({from.section, r}))) {
            cell->textField()->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void QVSimpleTableViewController::didSelectRowAt(IndexPath indexPath) {
    const uikit::TableIndex index{indexPath.section, indexPath.row};
    QWidget* cell = table_->cellAt(index);
    // This pointer keeps the row alive through the blocks called below, which may replace the
    // sections.
    auto row = simpleRowForIndexPath(indexPath);
    if (!row) {
        table_->deselectRow(index);
        return;
    }
    // There is no return here, so a switch row with a select block flips and then runs that block
    // too. A selector row of this type has a different cell, so the cast gives null and nothing
    // flips.
    if (row->type() == Type::switch_) {
        if (auto* sw = qobject_cast<SimpleTableViewSwitchCell*>(cell); sw && sw->isEnabled) sw->toggle();
    }
    const auto& selector = row->itemSelector();
    if (!selector) {
        // A select block takes precedence over the radio report. The radio branch only reports the
        // opposite of the current state; storing it is left to the callback.
        if (row->didSelectBlock()) {
            row->didSelectBlock()(cell);
        } else if (row->type() == Type::radio && row->didChangeBoolValue()) {
            row->didChangeBoolValue()(!row->isOn());
        }
        // Runs in addition to the plain block, not instead of it, and needs a cell to pass along.
        if (row->didSelectBlockWithContext() && cell) row->didSelectBlockWithContext()(cell, *this);
        if (auto* tf = qobject_cast<QVTableViewTextFieldCell*>(table_->cellAt(index)))
            tf->textField()->setFocus(Qt::MouseFocusReason);
        table_->deselectRow(index);
        return;
    }
    // The picker inside the cell handles the choice on the desktop, so a tap beside it only clears
    // the highlight.
    if (KitPlatform::isDesktop()) {
        table_->deselectRow(index);
        return;
    }
    // With exactly two items a list would offer just the other one, so the tap flips the selection
    // in place. The cell copied the selected title when it was built and must be reloaded to show
    // the new one.
    if (selector->items().size() == 2 && selector->allowToggle()) {
        selector->toggleSelection();
        table_->reloadRow(index);
        table_->deselectRow(index);
        return;
    }
    auto* screen = new SelectViewController(selector);
    screen->setWindowTitle(QString::fromStdString(selector->seletorTitle().value_or("")));
    QPointer<QVSimpleTableViewController> self(this);
    // Refreshes the title in this row while the list is still open. The selector can outlive this
    // screen, hence the guarded pointer.
    selector->setItemChanged([self, index] {
        if (self) self->table_->reloadRow(index);
    });
    pushOrPresentController(screen, cell);
    table_->deselectRow(index);
}

// Tries three ways in a fixed order: the app's coordinator, then the navigation stack this screen
// is in, then a presentation of its own. The first that exists takes the screen and ends the
// search.
void QVSimpleTableViewController::pushOrPresentController(QWidget* screen, QWidget* cell) {
    if (auto coordinator = Appearance::coorinator()) {
        coordinator->present(screen, *this, cell);
        return;
    }
    if (auto* stack = uikit::NavigationStack::of(this)) {
        stack->push(screen);
        return;
    }
    QWidget* shown = screen;
    // A table screen can ask for its own stack, so that screens it opens later are pushed there
    // and popOrDismiss can step back through them.
    if (auto* table = qobject_cast<QVSimpleTableViewController*>(screen);
        table && table->wantsNavigationControllerOnPresentation)
        shown = new uikit::NavigationStack(screen);
    // A cell serves as the anchor of a popover; without one the screen is shown as a modal.
    uikit::Presentation::present(this, shown,
                                 cell ? uikit::Presentation::Style::popover : uikit::Presentation::Style::modal, cell);
}

// A stack holding only its root has nothing to go back to, so with a count of 1 the call falls
// through and dismisses the presentation around it. Outside both, nothing happens.
void QVSimpleTableViewController::popOrDismiss() {
    if (auto* stack = uikit::NavigationStack::of(this); stack && stack->count() >= 2) {
        stack->pop();
        return;
    }
    if (auto* presentation = uikit::Presentation::of(this)) presentation->dismiss();
}

}  // namespace qvrsimpleui
