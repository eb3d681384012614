#pragma once
// The call-forwarding screen: one section per rule of the user's dial plan
// (internal or external callers), three rows each (forwarding with its
// delay, parallel call, busy), each opening its editor. The rules are read
// from the PBX every time the screen appears; an editor's Save sends all
// rules with that one change, and the alerts of a refused save are shown
// on the editor, which stays open. Main thread.

#include <memory>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Views/RedirectionEditors.h"

namespace app {

class RedirectionEditorModel;
class QVServiceManager;

class RedirectionConfigurationTableViewController : public qvrsimpleui::QVSimpleTableViewController,
                                                    public RedirectionCallTableViewControllerDelegate,
                                                    public RedirectionParallelCallTableViewControllerDelegate {
    Q_OBJECT
public:
    // Without a service object: the one of SettingsLinks.
    explicit RedirectionConfigurationTableViewController(std::shared_ptr<QVServiceManager> service = nullptr,
                                                         QWidget* parent = nullptr);
    ~RedirectionConfigurationTableViewController() override;

    const std::vector<Redirection::Ptr>& redirections() const;
    void reloadSections();
    void loadRedirections();
    void dismissAnimated();

    void redirectionCallTableViewControllerDidSave(RedirectionCallTableViewController& editor) override;
    void redirectionParallelCallTableViewControllerDidSave(RedirectionParallelCallTableViewController& editor) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    struct Links;
    void open(QWidget* editor);
    void showOnEditor(const std::string& title, const std::string& message);

    std::shared_ptr<Links> links_;
    std::unique_ptr<RedirectionEditorModel> model_;
};

}  // namespace app
