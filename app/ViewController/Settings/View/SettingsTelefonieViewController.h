#pragma once
// The telephony page (desktop): CTI or SIP for outgoing calls and the CTI
// device, the SIP account (activation, port override, call pick-up), the
// presence light, transport security with SRTP written to the PBX, and
// number formatting. Every change rebuilds the whole table. The SRTP
// change shows a waiting overlay taken down exactly once (after 10 s at
// the latest); its answer, however late, rebuilds the page and registers
// the SIP account again. Main thread.

#include <chrono>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class SettingsTelefonieViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kSRTPSafety{10};
    static constexpr const char* kOverridePort = "5090";
    explicit SettingsTelefonieViewController(QWidget* parent = nullptr);

    qvrsimpleui::SectionList buildSections();
    void rebuild();
    void togglePortOverride();
    void changeSRTP(bool enable);

protected:
    void viewDidLoad() override;
};

}  // namespace app
