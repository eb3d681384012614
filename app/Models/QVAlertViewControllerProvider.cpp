#include "app/Models/QVAlertViewControllerProvider.h"

#include <utility>

#include "framework/L10n/L10n.h"

namespace app {

void AlertModel::tap(std::size_t index) const {
    if (index < actions.size() && actions[index].handler) actions[index].handler(actions[index]);
}

AlertModel errorAlert(const std::string& message, std::function<void(const AlertAction&)> handler) {
    AlertModel alert;
    alert.title = framework::L10n::error();
    alert.message = message;
    alert.actions.push_back(AlertAction{framework::L10n::ok(), AlertAction::Style::cancel, std::move(handler)});
    return alert;
}

}  // namespace app
