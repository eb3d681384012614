#include "app/ViewController/Queue/Model/QueueManagerViewError.h"

#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/RestErrorText.h"

namespace app {

QueueManagerViewError QueueManagerViewError::transition(Underlying error) {
    return QueueManagerViewError(Case::transition, std::make_shared<const Underlying>(std::move(error)));
}

QueueManagerViewError QueueManagerViewError::loading(Underlying error) {
    return QueueManagerViewError(Case::loading, std::make_shared<const Underlying>(std::move(error)));
}

QueueManagerViewError QueueManagerViewError::invalidServerVersion() {
    return QueueManagerViewError(Case::invalidServerVersion, nullptr);
}

QueueManagerViewError::Underlying QueueManagerViewError::wrapped() const {
    return std::make_shared<const QueueManagerViewError>(*this);
}

std::string QueueManagerViewError::errorDescription() const {
    if (case_ == Case::invalidServerVersion)
        return framework::L10n::invalidServerVersionDescriptionVersioned(kLowestServerRelease);
    return localizedDescription(*underlying_);
}

std::string QueueManagerViewError::id() const {
    switch (case_) {
        case Case::transition: return "transition_" + localizedDescription(*underlying_);
        case Case::loading: return "loading_" + localizedDescription(*underlying_);
        case Case::invalidServerVersion: return "invalidServerVersion";
    }
    return {};
}

std::string QueueManagerViewError::logText() const {
    switch (case_) {
        case Case::transition: return "transition(" + app::logText(*underlying_) + ")";
        case Case::loading: return "loading(" + app::logText(*underlying_) + ")";
        case Case::invalidServerVersion: return "invalidServerVersion";
    }
    return {};
}

std::string localizedDescription(const QueueManagerViewError::Underlying& error) {
    if (const auto* rest = std::get_if<velisto::BaseRestControllerError>(&error))
        return framework::localizedDescription(*rest);
    const auto& own = std::get<std::shared_ptr<const QueueManagerViewError>>(error);
    return own ? own->errorDescription() : std::string();
}

std::string logText(const QueueManagerViewError::Underlying& error) {
    if (const auto* rest = std::get_if<velisto::BaseRestControllerError>(&error)) {
        // A decoding failure's message quotes the answer's text.
        if (const auto* below = rest->underlyingValue(); below && below->domain == velisto::UnderlyingError::Domain::coding)
            return "underlying(coding)";
        return rest->description();
    }
    const auto& own = std::get<std::shared_ptr<const QueueManagerViewError>>(error);
    return own ? own->logText() : std::string();
}

}  // namespace app
