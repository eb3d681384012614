#pragma once
// The REST manager's owner for tests and benchmarks that hold a valid token:
// it keeps no refreshed token and recovers from nothing, so a failed token
// reaches the caller as the error it was.
//
// Header only: the support library itself needs nothing of the REST client.

#include <memory>

#include "VelistoRestConnector/RestControllerManager.h"

namespace testsupport {

class PassThroughRestOwner final : public velisto::RestControllerManagerDelegate {
public:
    void didUpdateOAuthToken(velisto::RestControllerManager&, const velisto::AuthToken&) override {}
    void recoveryForToken(velisto::RestControllerManager&, const velisto::AuthToken&,
                          const velisto::BaseRestControllerError& error,
                          const std::shared_ptr<velisto::OAuthRestController>&,
                          velisto::TokenCompletion completion) override {
        completion(error);
    }
};

}  // namespace testsupport
