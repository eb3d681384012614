#pragma once
// The audio page: the preferred codec among those the PBX offers (the
// stored list at once, then the PBX's answer; an equal list rebuilds
// nothing) and the tones for calls, chat messages (only while chat is on)
// and missed calls. Choosing a codec re-applies the codec priorities in
// the running SIP stack. Main thread.

#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "platform/Cancellable.h"

namespace app {

class SettingsAudioTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit SettingsAudioTableViewController(QWidget* parent = nullptr);

    const std::vector<framework::Codec>& possibleCodecs() const { return possibleCodecs_; }
    void setPossibleCodecs(std::vector<framework::Codec> codecs);
    int rebuildCount() const { return rebuilds_; }

protected:
    void viewDidLoad() override;

private:
    void rebuild();

    std::vector<framework::Codec> possibleCodecs_;
    std::vector<platform::Cancellable> token_;
    int rebuilds_ = 0;
};

}  // namespace app
