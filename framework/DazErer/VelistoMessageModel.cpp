/*
 * The live message model and its exchange with the stored mirror. codingMirror copies the model
 * out and fillWith loads a mirror into it, with dates crossing as seconds since 1970. State
 * changes pass through setState, which publishes them. refillMutex_ guards the names, content,
 * receive error and attachment fields in both directions.
 */
#include "framework/DazErer/VelistoMessageModel.h"

#include <concepts>

#include <QVLogging/LoggerProvider.h>

namespace framework {

double secondsSince1970(dazererkit::ChatDate date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

dazererkit::ChatDate dateFromSecondsSince1970(double seconds)
{
    // The conversion goes through a double, and duration_cast truncates towards zero whatever an
    // integral tick of ChatDate cannot hold.
    return dazererkit::ChatDate(std::chrono::duration_cast<dazererkit::ChatDate::duration>(std::chrono::duration<double>(seconds)));
}

VelistoMessageModel::VelistoMessageModel(const dazererkit::UUID& eventIdentifier)
    : eventIdentifier_(eventIdentifier), creationDateNonOpt_(eventIdentifier.dateFromTimeBased())
{
}

void VelistoMessageModel::setState(std::optional<dazererkit::MessageStateModel> newState)
{
    // One exchange: of two threads writing the same new state, one sees the
    // change and publishes it.
    const auto old = stateOf(state_.exchange(rawOf(newState)));
    if (old == newState) return;
    // A first state is not an update: going from none to a value skips the log and
    // didChangePublisher_, yet observableState_ still gets it below.
    if (old) {
        qvlogging::LoggerProvider::shared()->error("update to " + std::string(dazererkit::messageStateName(newState)) + " from " +
                                                   std::string(dazererkit::messageStateName(old)));
        if (didChangePublisher_) didChangePublisher_->send(std::monostate{});
    }
    observableState_.send(newState);
}

VelistoMessageModelCodingMirror VelistoMessageModel::codingMirror() const
{
    const auto seconds = [](const std::optional<Date>& date) -> std::optional<double> {
        if (!date) return std::nullopt;
        return secondsSince1970(*date);
    };
    VelistoMessageModelCodingMirror mirror;
    mirror.eventIdentifier = eventIdentifier_;
    {
        std::lock_guard lock(refillMutex_);
        mirror.conversationName = conversationName_;
        mirror.content = content_;
        mirror.senderName = senderName_;
        mirror.receiverName = receiverName_;
        mirror.receiveError = receiveError_;
        mirror.attachmentDescriptor = attachmentDescriptor_;
        mirror.localAttachentData = localAttachentData_;
    }
    mirror.isErrorMessage = isErrorMessage_;
    mirror.creationDate = seconds(creationDate_);
    mirror.deliveryTime = seconds(deliveryTime());
    mirror.readTime = seconds(readTime());
    mirror.secure = secure_;
    mirror.outgoing = outgoing_;
    // The mirror's state is not optional, so a message without one is stored as unknown.
    mirror.state = state().value_or(dazererkit::MessageStateModel::unknown);
    return mirror;
}

namespace {
// A message the repository hands out is shared: the screen reads it on the
// main thread while the chat queue loads the same stored message again (a
// read state saved) and fills it from the store. Refilling with what it
// already holds must not write, so only a changed field is assigned.
template <typename T, typename V> void assignIfChanged(T& field, V&& value)
{
    // Types that cannot be compared skip the check and are assigned each time.
    if constexpr (std::equality_comparable_with<T, V>) {
        if (field == value) return;
    }
    field = std::forward<V>(value);
}
}  // namespace

void VelistoMessageModel::fillWith(const VelistoMessageModelCodingMirror& mirror)
{
    assignIfChanged(eventIdentifier_, mirror.eventIdentifier);
    {
        std::lock_guard lock(refillMutex_);
        assignIfChanged(conversationName_, mirror.conversationName);
        assignIfChanged(content_, mirror.content);
        assignIfChanged(senderName_, mirror.senderName);
        assignIfChanged(receiverName_, mirror.receiverName);
        assignIfChanged(receiveError_, mirror.receiveError);
        assignIfChanged(attachmentDescriptor_, mirror.attachmentDescriptor);
        assignIfChanged(localAttachentData_, mirror.localAttachentData);
    }
    assignIfChanged(isErrorMessage_, mirror.isErrorMessage);
    assignIfChanged(secure_, mirror.secure);
    assignIfChanged(outgoing_, mirror.outgoing);
    // The comparison avoids a needless exchange; setState checks again on the value it swapped
    // out, so two threads racing past this line still publish once.
    if (state() != mirror.state) setState(mirror.state);
    // An absent date leaves the model's value alone, unlike the optional fields above, which an
    // empty mirror value clears. A mirror without readTime therefore does not make a read message
    // unread.
    if (mirror.creationDate) assignIfChanged(creationDate_, dateFromSecondsSince1970(*mirror.creationDate));
    if (mirror.deliveryTime) setDeliveryTime(dateFromSecondsSince1970(*mirror.deliveryTime));
    if (mirror.readTime) setReadTime(dateFromSecondsSince1970(*mirror.readTime));
}

}  // namespace framework
