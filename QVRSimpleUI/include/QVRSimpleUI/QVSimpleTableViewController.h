#pragma once
// The kit's table screen: shows simpleSections as a grouped table, makes a
// cell per row kind, turns taps, menus and text entry into the rows'
// callbacks, and follows the kit's Appearance.
//
// - Assigning or modifying simpleSections replaces the data at once (counts
//   and rows answer from the new list); the table redraws when the reload
//   queued on the main queue runs. Each assignment queues its own reload.
// - The view loads on first show or loadViewIfNeeded(): it applies
//   Appearance::applyThemeToViewController, the background and a reload, and
//   follows Appearance::didChangePublisher() on the main queue.
// - pushOrPresentController hands a screen to Appearance::coorinator() when
//   set, else pushes it onto the navigation stack the screen sits in, else
//   presents it modally (as a popover anchored to the cell when given).
// - Index paths outside the sections never fail: counts 0, no titles, no
//   row, a plain cell, taps only deselect.
// Desktop and handheld behaviours follow KitPlatform. Main thread only.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewSection.h"
#include "platform/Cancellable.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"

class QMenu;

namespace qvrsimpleui {

class QVSimpleTableViewController : public QWidget,
                                    public uikit::NavigationItemOwner,
                                    protected uikit::TableDataSource {
    Q_OBJECT
public:
    explicit QVSimpleTableViewController(QWidget* parent = nullptr);
    ~QVSimpleTableViewController() override;

    std::vector<platform::Cancellable> themeObservationTokens;
    bool wantsNavigationControllerOnPresentation = false;

    const SectionList& simpleSections() const { return simpleSections_; }
    void setSimpleSections(SectionList sections);
    // Changes the list in place; the reload is queued once `change` returns.
    template <class F>
    void modifySimpleSections(F&& change) {
        change(simpleSections_);
        scheduleTableReload();
    }

    QVSimpleTableViewRow::Ptr simpleRowForIndexPath(IndexPath indexPath) const;
    void scheduleTableReload();
    void pushOrPresentController(QWidget* screen, QWidget* cell);
    void popOrDismiss();
    void loadViewIfNeeded();

    uikit::TableView* tableView() const { return table_; }
    // What the navigation bar shows while this screen is on top.
    uikit::NavigationItem& navigationItem() override { return navigationItem_; }
    QSize preferredContentSize() const { return preferredContentSize_; }
    // The size of all rows as laid out, with the table's frame: what a
    // window of its own needs to show them without scrolling.
    QSize rowsSizeHint() const;

    // The table's questions, answered from simpleSections.
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    std::optional<std::string> titleForHeaderInSection(int section) const;
    std::optional<std::string> titleForFooterInSection(int section) const;
    bool canEditRowAt(IndexPath indexPath) const;
    bool shouldShowMenuForRowAt(IndexPath indexPath) const;
    bool canPerformAction(const std::string& selector, IndexPath indexPath) const;
    void performAction(const std::string& selector, IndexPath indexPath);
    QVSimpleTableViewRow::MenuConfiguration contextMenuConfigurationForRowAt(IndexPath indexPath) const;
    void didSelectRowAt(IndexPath indexPath);

protected:
    virtual void viewDidLoad();
    virtual void viewWillAppear();
    virtual void viewDidDisappear();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // TableDataSource
    int numberOfSections(uikit::TableView&) override { return numberOfSections(); }
    int numberOfRows(uikit::TableView&, int section) override { return numberOfRowsInSection(section); }
    std::optional<QString> headerTitle(uikit::TableView&, int section) override;
    std::optional<QString> footerTitle(uikit::TableView&, int section) override;
    QWidget* cellForRow(uikit::TableView& table, uikit::TableIndex index) override;
    void didSelectRow(uikit::TableView&, uikit::TableIndex index) override { didSelectRowAt({index.section, index.row}); }
    void willDisplayHeaderFooter(uikit::TableView&, QLabel& label) override;

private:
    QWidget* makeCell(const QVSimpleTableViewRow::Ptr& row, IndexPath indexPath);
    QWidget* selectorCell(const QVSimpleTableViewRow::Ptr& row);
    QWidget* textFieldCell(const QVSimpleTableViewRow::Ptr& row, IndexPath indexPath);
    QWidget* checkmarkCell(const QVSimpleTableViewRow::Ptr& row);
    void attachMenu(QWidget* cell, IndexPath indexPath);
    void focusNextTextField(IndexPath from);
    void applyAppearance();

    uikit::TableView* table_;
    uikit::NavigationItem navigationItem_;
    SectionList simpleSections_;
    bool loaded_ = false;
    QSize preferredContentSize_;
    std::string className_;
};

}  // namespace qvrsimpleui
