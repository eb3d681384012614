#pragma once
// The two editors of one call-forwarding rule, opened from the forwarding
// screen: the call editor (nothing, the mailbox or a number; in its
// not-busy form also the delay) and the parallel-call editor (off or a
// number ringing at the same time). Neither talks to the server: Save
// hands the editor to its delegate (the forwarding screen), which saves
// all rules and pops the editor when the server took them; Cancel pops it.
// A choice of "to number" without a number is refused on Save with the
// empty-number alert. A number is asked for on the number entry page,
// which reports every change. Main thread.

#include <QPointer>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/SelectViewControllerItem.h"
#include "app/Models/Redirection.h"
#include "app/Views/NummerEingabeTableViewController.h"

class QToolButton;

namespace qvrsimpleui {
template <>
struct SelectItemTraits<app::RedirectDelay> : SelectItemTraitsBase {
    static std::string title(const app::RedirectDelay& v) { return v.selectViewControllerTitle(); }
    static std::string identifier(const app::RedirectDelay& v) { return v.selectViewControllerIdentifier(); }
    static std::vector<app::RedirectDelay> allCases() { return app::RedirectDelay::selectable(); }
};
}  // namespace qvrsimpleui

namespace app {

class RedirectionCallTableViewController;
class RedirectionParallelCallTableViewController;

class RedirectionCallTableViewControllerDelegate {
public:
    virtual ~RedirectionCallTableViewControllerDelegate() = default;
    virtual void redirectionCallTableViewControllerDidSave(RedirectionCallTableViewController& editor) = 0;
};

class RedirectionParallelCallTableViewControllerDelegate {
public:
    virtual ~RedirectionParallelCallTableViewControllerDelegate() = default;
    virtual void redirectionParallelCallTableViewControllerDidSave(RedirectionParallelCallTableViewController& editor) = 0;
};

// What both editors share: the Save and Cancel buttons, the spinner in
// place of Save, and the number entry page.
class RedirectionEditorBase : public qvrsimpleui::QVSimpleTableViewController,
                              public NummerEingabeTableViewControllerDelegate {
    Q_OBJECT
public:
    explicit RedirectionEditorBase(QWidget* parent = nullptr);
    // The index of the rule in the forwarding screen's list.
    std::optional<std::size_t> position;

    void save();
    void cancel();
    QToolButton* saveButton() const { return saveButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    bool saving() const { return saving_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    virtual void buildSections() = 0;
    // Whether the chosen target lacks its number.
    virtual bool lacksNumber() const = 0;
    virtual void callDelegate() = 0;
    void openNumberEntry(const std::optional<std::string>& number);
    void rebuild();

private:
    QToolButton* saveButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    bool saving_ = false;
};

class RedirectionCallTableViewController : public RedirectionEditorBase {
    Q_OBJECT
public:
    RedirectionCallTableViewController(RedirectionCallTableViewControllerDelegate* delegate, QObject* lifetime,
                                       bool isBusy, bool isIntern, std::optional<RedirectDelay> currentDeley,
                                       std::optional<Redirection::Action> action,
                                       std::optional<std::string> redirectNumber);

    bool isBusy = false;
    bool isIntern = false;
    std::optional<Redirection::Action> action;
    std::optional<std::string> redirectNumber;
    std::optional<RedirectDelay> currentDeley;

    void setCurrentDeley(RedirectDelay delay);
    void nummerEingabeTableViewController(NummerEingabeTableViewController& page,
                                          const std::string& didChangeNumber) override;

protected:
    void buildSections() override;
    bool lacksNumber() const override;
    void callDelegate() override;

private:
    RedirectionCallTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
};

class RedirectionParallelCallTableViewController : public RedirectionEditorBase {
    Q_OBJECT
public:
    explicit RedirectionParallelCallTableViewController(QWidget* parent = nullptr);

    bool isIntern = false;
    std::optional<std::string> parallelCallNumber;
    bool isParallelCallActive = false;
    // Held weakly: `lifetime` is the delegate's widget.
    void setDelegate(RedirectionParallelCallTableViewControllerDelegate* delegate, QObject* lifetime);

    void nummerEingabeTableViewController(NummerEingabeTableViewController& page,
                                          const std::string& didChangeNumber) override;

protected:
    void buildSections() override;
    bool lacksNumber() const override;
    void callDelegate() override;

private:
    RedirectionParallelCallTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
};

}  // namespace app
