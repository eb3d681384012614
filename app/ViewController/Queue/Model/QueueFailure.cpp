#include "app/ViewController/Queue/Model/QueueFailure.h"

#include "framework/ServerSettings/RestErrorText.h"

namespace app {

std::string QueueFailure::localizedDescription() const {
    if (const auto* rest = restError()) return framework::localizedDescription(*rest);
    return ownError()->errorDescription();
}

std::string QueueFailure::logText() const {
    if (const auto* rest = restError()) {
        // A decoding failure's message quotes the answer's text.
        if (const auto* below = rest->underlyingValue(); below && below->domain == velisto::UnderlyingError::Domain::coding)
            return "underlying(coding)";
        return rest->description();
    }
    return ownError()->id();
}

}  // namespace app
