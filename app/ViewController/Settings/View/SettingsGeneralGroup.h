#pragma once
// The General settings page: avatar pictures, the speed-dial grid, the
// theme, and the application that opens "tel:" links (the plug-in's list
// when a plug-in is loaded, else the desktop's). The program icon row
// shows when the desktop can switch the icon and opens the icon page.

#include <memory>
#include <vector>

#include "app/Models/TelHandler.h"
#include "app/ViewController/Settings/View/SimpleGroupTableViewController.h"

namespace app {

// What the "tel:" row offers for the handlers the desktop lists. When none
// of them is the default (or there is none), an "Unknown" entry without url
// leads the list and is the one shown, so the row never reads blank; choosing
// it changes nothing. With no handler at all the row cannot be changed.
struct TelHandlerChoice {
    std::vector<TelHandler> items;
    std::size_t selected = 0;
    bool readOnly = false;
};
TelHandlerChoice telHandlerChoice(std::vector<TelHandler> handlers);

class SettingsGeneralGroup : public SimpleTableViewGroup {
public:
    ~SettingsGeneralGroup() override;
    qvrsimpleui::SectionList sections() override;
    // The first section, shared with the Chat page.
    static qvrsimpleui::QVSimpleTableViewSection::Ptr generalSection();
};

class SettingsGeneralViewController : public SimpleGroupTableViewController {
    Q_OBJECT
public:
    explicit SettingsGeneralViewController(QWidget* parent = nullptr)
        : SimpleGroupTableViewController(std::make_unique<SettingsGeneralGroup>(), parent) {
        setObjectName(QStringLiteral("SettingsGeneralViewController"));
    }
};

}  // namespace app
