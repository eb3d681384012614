#pragma once
// The audio-route selection as a view of its own: it makes one audio device
// list when created and reads the devices again on every refresh(). Main
// thread.

#include <QWidget>

#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"

namespace app {

class MacRoutSeletionView : public QWidget {
    Q_OBJECT
public:
    explicit MacRoutSeletionView(MacAudioSelectViewController::PluginSource plugin = {}, QWidget* parent = nullptr);
    // Enables the list and reloads its devices.
    void refresh();
    MacAudioSelectViewController* controller() const { return controller_; }

private:
    MacAudioSelectViewController* controller_;
};

}  // namespace app
