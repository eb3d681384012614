#pragma once
// The errors the call-centre screen shows as an alert: a status change that
// failed, a load of the queues that failed, and a server too old for the
// agent operations. Each has a display text and an identity, so the screen
// can tell one alert from the next.

#include <memory>
#include <string>
#include <variant>

#include "VelistoRestConnector/BaseRestControllerError.h"

namespace app {

class QueueManagerViewError {
public:
    enum class Case { transition, loading, invalidServerVersion };
    // What `transition` and `loading` wrap: the REST client's error, or an
    // error of this kind (a status change refused for the server version).
    using Underlying = std::variant<velisto::BaseRestControllerError, std::shared_ptr<const QueueManagerViewError>>;

    static QueueManagerViewError transition(Underlying error);
    static QueueManagerViewError loading(Underlying error);
    static QueueManagerViewError invalidServerVersion();
    // This error as what another one wraps.
    Underlying wrapped() const;

    Case kind() const noexcept { return case_; }
    // The wrapped error; null for invalidServerVersion.
    const Underlying* underlying() const noexcept { return underlying_.get(); }

    // The wrapped error's display text; for invalidServerVersion the text
    // naming the lowest server release that offers the queues ("2.21.3").
    std::string errorDescription() const;
    // "transition_" or "loading_" and the wrapped error's display text, or
    // "invalidServerVersion".
    std::string id() const;
    // For log lines: the error's own text, leaving out anything the server
    // sent that a decoding failure would quote.
    std::string logText() const;

    static constexpr const char* kLowestServerRelease = "2.21.3";

private:
    QueueManagerViewError(Case c, std::shared_ptr<const Underlying> underlying)
        : case_(c), underlying_(std::move(underlying)) {}
    Case case_;
    std::shared_ptr<const Underlying> underlying_;
};

// The display text of a wrapped error.
std::string localizedDescription(const QueueManagerViewError::Underlying& error);
// The log text of a wrapped error (see QueueManagerViewError::logText).
std::string logText(const QueueManagerViewError::Underlying& error);

}  // namespace app
