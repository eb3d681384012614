#pragma once
// The kit's view controller: a widget with the life-cycle hooks of a screen
// (load once, appear, disappear, size-class transitions), child
// controllers, a chain of presented controllers, a navigation item, a tab
// bar item and a trait collection.
//
// - The view loads on the first show or on loadViewIfNeeded(); viewDidLoad
//   runs exactly once, before the first viewWillAppear.
// - viewWillAppear/viewDidAppear run on every show, viewWillDisappear/
//   viewDidDisappear on every hide.
// - The horizontal size class comes from the width of the controller's
//   window: compact below 600 points, regular from there on. A change of
//   class while shown calls willTransition with the new collection.
// Main thread only.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "uikit/NavigationItem.h"
#include "uikit/NavigationStack.h"

namespace uikit {

enum class UserInterfaceSizeClass { unspecified, compact, regular };

struct TraitCollection {
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::unspecified;
    static constexpr int kCompactWidthLimit = 600;
    static TraitCollection forWidth(int width);
    bool operator==(const TraitCollection&) const = default;
};

struct TabBarItem {
    QString title;
    QIcon image;
    int tag = 0;
    std::optional<QString> badgeValue;
};

class ViewController : public QWidget, public NavigationItemOwner {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    // The collection of the controller's window; an explicit override
    // (tests, containers) wins.
    TraitCollection traitCollection() const;
    void setOverrideTraitCollection(std::optional<TraitCollection> traits);

    QString title() const { return navigationItem_.title; }
    void setTitle(const QString& title);
    NavigationItem& navigationItem() override { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    const TabBarItem& tabBarItem() const { return tabBarItem_; }
    // Tells observers (the tab bar) that the tab bar item changed.
    void tabBarItemDidChange() { Q_EMIT tabBarItemChanged(); }

    // Children: the controller holds the list; the caller places the view.
    void addChild(ViewController* child);
    void removeFromParent();
    ViewController* parentViewController() const { return parentController_; }
    std::vector<ViewController*> childViewControllers() const;
    virtual void willMove(ViewController* parent) { (void)parent; }
    virtual void didMove(ViewController* parent) { (void)parent; }

    // The responder side of a controller: actions (named as selectors) it
    // answers when a command travels up the chain.
    virtual bool canPerformAction(const std::string& action) const {
        (void)action;
        return false;
    }
    virtual void performAction(const std::string& action) { (void)action; }

    // Presented chain: this controller presents at most one controller.
    void present(ViewController* controller, Presentation::Style style = Presentation::Style::modal,
                 QWidget* anchor = nullptr);
    ViewController* presentedViewController() const { return presented_; }
    // Dismisses what this controller presents (or, when it presents
    // nothing, the presentation it sits in).
    void dismiss();

signals:
    void tabBarItemChanged();

protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    virtual void willTransition(const TraitCollection& newCollection) { (void)newCollection; }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void checkTransition();

    bool loaded_ = false;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    QPointer<ViewController> parentController_;
    std::vector<QPointer<ViewController>> children_;
    QPointer<ViewController> presented_;
    std::optional<TraitCollection> override_;
    std::optional<TraitCollection> lastTraits_;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace uikit
