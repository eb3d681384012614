// Reading and changing the own roster.

#include "DazErerKit/JsonModel.h"
#include "DazErerKit/MessageHandler.h"

namespace dazererkit {

// An empty result covers a handler that has not started, an empty answer from the bridge and a
// text that does not decode; a caller cannot tell these apart.
std::optional<RosterDataModel> MessageHandler::getRosterItem(const std::string& otherUser)
{
    if (!started()) return std::nullopt;
    const std::string text = bridge_->getRosterItemForOtherUser(otherUser);
    if (text.empty()) return std::nullopt;
    auto model = modelFromJsonString<RosterDataModel>(text);
    if (!model) return std::nullopt;  // not one JSON object: the same as no entry
    return std::move(model).value();
}

void MessageHandler::addToRoster(const std::string& otherUser, const std::string& name,
                                 const std::vector<std::string>& groups)
{
    // The work holds its own copies of the arguments, so it does not depend on the caller's
    // references. The entry is handed to the bridge before the synchronisation, which would
    // otherwise run without it.
    runPublication([this, otherUser, name, groups] {
        bridge_->addToRosterWithOtherUser(otherUser, name, groups);
        bridge_->synchronizeRooster();
    });
}

void MessageHandler::subscribeToRoster(const std::string& otherUser, const std::string& name,
                                       const std::vector<std::string>& groups, const std::string& message)
{
    runPublication([this, otherUser, name, groups, message] {
        bridge_->subscribeToRosterWithOtherUser(otherUser, name, groups, message);
        bridge_->synchronizeRooster();
    });
}

void MessageHandler::ackSubscriptionRequest(const std::string& user, bool doAck)
{
    // The bridge takes the answer first and the user second, the reverse of this method's order.
    runPublication([this, user, doAck] { bridge_->ackSubscriptionRequest(doAck, user); });
}

}  // namespace dazererkit
