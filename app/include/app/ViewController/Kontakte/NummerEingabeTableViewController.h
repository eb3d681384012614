#pragma once
// The page on which the user types a phone number or takes one from the
// speed-dial keys. Every change of the number goes to the delegate at
// once (an erased field reports the empty text); the page never closes
// itself and checks nothing: its users decide what a number must be.
// The speed-dial keys are read once per build. Main thread.

#include <QPointer>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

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

protected:
    void viewDidLoad() override;

private:
    void report();

    NummerEingabeTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
};

}  // namespace app
