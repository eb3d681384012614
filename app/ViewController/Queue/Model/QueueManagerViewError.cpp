#include "app/ViewController/Queue/Model/QueueManagerViewError.h"

#include "framework/L10n/L10n.h"

namespace app {

namespace {
// The lowest server release the description names; never compared.
constexpr const char* kLowestSupportedServerRelease = "2.21.3";
}  // namespace

std::string QueueManagerViewError::errorDescription() const {
    if (kind_ == Case::invalidServerVersion)
        return framework::L10n::invalidServerVersionDescriptionVersioned(kLowestSupportedServerRelease);
    return description_;
}

std::string QueueManagerViewError::id() const {
    switch (kind_) {
        case Case::transition: return "transition_" + description_;
        case Case::loading: return "loading_" + description_;
        case Case::invalidServerVersion: return "invalidServerVersion";
    }
    return {};
}

}  // namespace app
