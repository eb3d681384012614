#pragma once
// The General settings page: avatar pictures, the speed-dial grid, the
// theme, and the application that opens "tel:" links (the plug-in's list
// when a plug-in is loaded, else the desktop's). The icon row never shows:
// this desktop offers no alternate application icons.

#include <memory>

#include "app/ViewController/Settings/View/SimpleGroupTableViewController.h"

namespace app {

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
