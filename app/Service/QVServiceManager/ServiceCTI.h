#pragma once
// The service object's CTI calls: the PBX rings the user's own telephone
// and connects it to the target number. The user learns the outcome from
// alerts only. The service object owns it and reaches it through cti().

#include <string>

#include "app/Models/QVAlertViewControllerProvider.h"

namespace app {

class QVServiceManager;

class ServiceCTI {
public:
    // `owner` outlives this object (it holds it).
    explicit ServiceCTI(QVServiceManager& owner) : owner_(owner) {}
    ServiceCTI(const ServiceCTI&) = delete;
    ServiceCTI& operator=(const ServiceCTI&) = delete;

    // Asks the PBX to ring the user's own number (`ctiNumber`) and connect
    // it to `number`; the outcome reaches the user through alerts only.
    void initiateCTICallToNumber(const std::string& number, bool showMessage);

private:
    void presentAlert(AlertModel alert);

    QVServiceManager& owner_;
};

}  // namespace app
