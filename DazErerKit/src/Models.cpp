/*
 * Derives values from the plain data models: a descriptor from a chunk list, a date from a message
 * id, a device from an address and subscription kinds from a number. The results are computed anew
 * on each call and nothing is cached in the models. Numbers outside the known range turn into an
 * explicit unknown or illegal value instead of an error.
 */
#include "DazErerKit/Models.h"

namespace dazererkit {

AttachmentDescriptorModel attachmentDescriptorFromArray(const ChunkArrayModel& arrayModel,
                                                        std::optional<std::string> baseUriLocal,
                                                        std::optional<std::string> baseUriRemote,
                                                        std::optional<std::string> fileType)
{
    AttachmentDescriptorModel model{};
    model.chunks = arrayModel.chunks;
    model.chunkSize = arrayModel.chunkSize;
    model.baseUriLocal = std::move(baseUriLocal);
    model.baseUriRemote = std::move(baseUriRemote);
    model.fileType = std::move(fileType);
    return model;
}

std::optional<Date> ReceiveMessageModel::date() const
{
    return dateFromTimeBasedText(msgId.value_or(""));
}

HealthCode HealthStatusModel::healthCode() const
{
    return healthCodeFromRaw(code).value_or(HealthCode::unknown);
}

// Takes the last part between slashes that is not empty: "a/b" gives "b", and "a/" gives "a". An
// address without a slash comes back whole, and an empty one gives no value.
std::optional<std::string> PresenceDataModel::deviceID() const
{
    std::optional<std::string> last;
    size_t start = 0;
    // After a trailing slash start equals the size; that round finds an empty part, keeps the
    // earlier one and leaves the loop.
    while (start <= addressFull.size()) {
        const size_t slash = addressFull.find('/', start);
        const size_t end = slash == std::string::npos ? addressFull.size() : slash;
        if (end > start) last = addressFull.substr(start, end - start);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return last;
}

std::vector<RosterDataModel::SubscriptionType> RosterDataModel::subscriptionType() const
{
    using S = SubscriptionType;
    // A missing number becomes -1 and so ends as illegal, which keeps it apart from 0, the valid
    // case of no subscription. For example, 7 gives an outgoing request together with an incoming
    // subscription.
    switch (subsType.value_or(-1)) {
    case 0: return {};
    case 1: return {S::outgoingRequest};
    case 2: return {S::incomingRequest};
    case 3: return {S::outgoingRequest, S::incomingRequest};
    case 4: return {S::outgoingSubscribed};
    case 5: return {S::outgoingSubscribed, S::incomingRequest};
    case 6: return {S::incomingSubscribed};
    case 7: return {S::outgoingRequest, S::incomingSubscribed};
    case 8: return {S::outgoingSubscribed, S::incomingSubscribed};
    default: return {S::illegal};
    }
}

std::string desc(RosterDataModel::SubscriptionType kind)
{
    using S = RosterDataModel::SubscriptionType;
    switch (kind) {
    case S::outgoingRequest: return "outgoingRequest";
    case S::incomingRequest: return "incomingRequest";
    case S::outgoingSubscribed: return "outgoingSubscribed";
    case S::incomingSubscribed: return "incomingSubscribed";
    case S::illegal: return "illegal";
    }
    return "illegal";
}

// Number 7 above reads "outgoingRequest, incomingSubscribed"; an empty list gives an empty text.
std::string desc(const std::vector<RosterDataModel::SubscriptionType>& kinds)
{
    std::string text;
    for (const auto kind : kinds) {
        if (!text.empty()) text += ", ";
        text += desc(kind);
    }
    return text;
}

} // namespace dazererkit
