#pragma once
// Edits the user's five proposed status texts: one text field each, every
// keystroke kept in stateMessages. Save hands the texts to the settings
// writer (which trims them and sends them to the PBX before storing them)
// and closes the page once the PBX accepted; a refusal shows the error and
// keeps the page with the typed texts. Cancel drops the edits. Main thread.

#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

class QPushButton;

namespace app {

class StateMessageConfigurationTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit StateMessageConfigurationTableViewController(std::vector<std::string> stateMessages,
                                                          QWidget* parent = nullptr);

    const std::vector<std::string>& stateMessages() const { return stateMessages_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Leaves the page: pops it, ends its presentation, or closes the window
    // it is the root of.
    void popSelf();
    void saveChanges();

protected:
    void viewDidLoad() override;

private:
    std::vector<std::string> stateMessages_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace app
