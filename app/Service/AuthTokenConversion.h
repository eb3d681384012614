#pragma once
// The stored form of the REST login's token and the REST client's form,
// converted field by field (dates as the same instants).

#include "VelistoRestConnector/AuthToken.h"
#include "framework/Models/VelistoAuthToken.h"

namespace app {

velisto::AuthToken authToken(const framework::VelistoAuthToken& stored);
framework::VelistoAuthToken storedToken(const velisto::AuthToken& token);

}  // namespace app
