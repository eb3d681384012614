#pragma once
// The page on which the user types a phone number or takes one from the
// speed-dial keys. Every change of the number goes to the delegate at
// once (an erased field reports the empty text); the page never closes
// itself and checks nothing: its users decide what a number must be.
// The speed-dial keys are read once per build and listed below the field
// in a list view over one model (no widget per key), with their title only
// when there are keys. Main thread.

#include <QLabel>
#include <QPointer>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class KurzwahlKeyListModel;
class KurzwahlKeyListView;
class NummerEingabeTableViewController;

class NummerEingabeTableViewControllerDelegate {
public:
    virtual ~NummerEingabeTableViewControllerDelegate() = default;
    virtual void nummerEingabeTableViewController(NummerEingabeTableViewController& page,
                                                  const std::string& didChangeNumber) = 0;
};

class NummerEingabeTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit NummerEingabeTableViewController(QWidget* parent = nullptr);

    std::string telefonnummer;
    bool showKurzwahl = true;
    // Held weakly: `lifetime` is the delegate's widget.
    void setDelegate(NummerEingabeTableViewControllerDelegate* delegate, QObject* lifetime);
    NummerEingabeTableViewControllerDelegate* delegate() const { return lifetime_ ? delegate_ : nullptr; }

    void buildTable();
    KurzwahlKeyListView* keyList() const { return keyList_; }
    QLabel* keysTitle() const { return keysTitle_; }

protected:
    void viewDidLoad() override;

private:
    void report();
    void takeKey(int row);
    void fitFieldTable();

    NummerEingabeTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
    KurzwahlKeyListModel* keys_;
    KurzwahlKeyListView* keyList_;
    QLabel* keysTitle_;
};

}  // namespace app
