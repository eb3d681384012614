#include "framework/DazErer/VelistoMessageModel.h"

#include <QVLogging/LoggerProvider.h>

namespace framework {

double secondsSince1970(dazererkit::ChatDate date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

dazererkit::ChatDate dateFromSecondsSince1970(double seconds)
{
    return dazererkit::ChatDate(std::chrono::duration_cast<dazererkit::ChatDate::duration>(std::chrono::duration<double>(seconds)));
}

VelistoMessageModel::VelistoMessageModel(const dazererkit::UUID& eventIdentifier)
    : eventIdentifier_(eventIdentifier), creationDateNonOpt_(eventIdentifier.dateFromTimeBased())
{
}

void VelistoMessageModel::setState(std::optional<dazererkit::MessageStateModel> newState)
{
    const auto old = state_;
    state_ = newState;
    if (old == newState) return;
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
    mirror.conversationName = conversationName_;
    mirror.content = content_;
    mirror.isErrorMessage = isErrorMessage_;
    mirror.receiveError = receiveError_;
    mirror.creationDate = seconds(creationDate_);
    mirror.deliveryTime = seconds(deliveryTime_);
    mirror.readTime = seconds(readTime_);
    mirror.secure = secure_;
    mirror.senderName = senderName_;
    mirror.receiverName = receiverName_;
    mirror.outgoing = outgoing_;
    mirror.attachmentDescriptor = attachmentDescriptor_;
    mirror.state = state_.value_or(dazererkit::MessageStateModel::unknown);
    mirror.localAttachentData = localAttachentData_;
    return mirror;
}

void VelistoMessageModel::fillWith(const VelistoMessageModelCodingMirror& mirror)
{
    eventIdentifier_ = mirror.eventIdentifier;
    conversationName_ = mirror.conversationName;
    content_ = mirror.content;
    isErrorMessage_ = mirror.isErrorMessage;
    receiveError_ = mirror.receiveError;
    secure_ = mirror.secure;
    senderName_ = mirror.senderName;
    receiverName_ = mirror.receiverName;
    outgoing_ = mirror.outgoing;
    attachmentDescriptor_ = mirror.attachmentDescriptor;
    setState(mirror.state);
    localAttachentData_ = mirror.localAttachentData;
    if (mirror.creationDate) creationDate_ = dateFromSecondsSince1970(*mirror.creationDate);
    if (mirror.deliveryTime) deliveryTime_ = dateFromSecondsSince1970(*mirror.deliveryTime);
    if (mirror.readTime) readTime_ = dateFromSecondsSince1970(*mirror.readTime);
}

}  // namespace framework
