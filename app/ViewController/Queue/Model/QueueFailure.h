#pragma once
// What a load of the queues or an agent-status change fails with: the REST
// client's error, or the queue screen's own (the status change refused
// before any request because the server is too old). It describes itself
// for the alert, and for log lines without quoting what the server sent.

#include <string>
#include <variant>

#include "VelistoRestConnector/BaseRestControllerError.h"
#include "app/ViewController/Queue/Model/QueueManagerViewError.h"

namespace app {

class QueueFailure {
public:
    QueueFailure(velisto::BaseRestControllerError error) : value_(std::move(error)) {}  // NOLINT: implicit by design
    QueueFailure(QueueManagerViewError error) : value_(std::move(error)) {}             // NOLINT

    const velisto::BaseRestControllerError* restError() const { return std::get_if<0>(&value_); }
    const QueueManagerViewError* ownError() const { return std::get_if<1>(&value_); }

    // The display text: the REST error's, or the screen error's description.
    std::string localizedDescription() const;
    // The error's own text, with a decoding failure's quote of the answer
    // left out.
    std::string logText() const;

private:
    std::variant<velisto::BaseRestControllerError, QueueManagerViewError> value_;
};

}  // namespace app
