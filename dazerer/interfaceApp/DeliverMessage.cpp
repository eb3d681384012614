// The application-facing end of receiving: delivery of decrypted messages,
// plain messages, duplicate hashes and receive error reports.
#include <atomic>

#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "dazerer/Digest.h"
#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/ReceiveReports.h"
#include "dazerer/interfaceApp/ReceivedDescriptor.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/util/BoundedJson.h"

namespace duzi {

namespace {

// Plain duplicates written to the log so far; only the command thread writes.
std::atomic<int32_t> plainDuplicates{0};

constexpr const char* kPlainRefusedText = "Error processing plain text message.";

std::string deliverTextMember(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string computeDupHash(const std::string& part1, const std::string& part2, const std::string& part3,
                           const std::string& part4)
{
    const std::string joined = part1 + part2 + part3 + part4;
    uint8_t digest[32];
    sha256(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::unique_ptr<std::string> receiveErrorJson(const std::string& sender, const std::string& deviceId,
                                              const std::string& messageId, const std::string& failure,
                                              int32_t code, int32_t sqlCode, int32_t kind)
{
    nlohmann::json report;
    report[ADDRESS] = sender;
    report[DEVICE_ID] = deviceId;
    report["status_msg"] = failure;
    report[MESSAGE_ID] = messageId;
    report["status_code"] = code;
    report["msg_type"] = kind;
    report["sqlErrorCode"] = code == DATABASE_ERROR ? sqlCode : 0;
    return std::make_unique<std::string>(report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::unique_ptr<std::string> receiveErrorDescriptor(const std::string& descriptor, int32_t code)
{
    std::string address, deviceId, messageId;
    if (auto parsed = parseBoundedJson(descriptor); parsed && parsed->is_object()) {
        address = deliverTextMember(*parsed, ADDRESS);
        deviceId = deliverTextMember(*parsed, DEVICE_ID);
        messageId = deliverTextMember(*parsed, MESSAGE_ID);
    }
    return receiveErrorJson(address, deviceId, messageId, kPlainRefusedText, code, 0, 0);
}

std::string receiveLogSummary(const std::string& sender, const std::string& messageId, const std::string& deviceId,
                              size_t rawLength)
{
    return "sender: " + sender + ", msg id: " + messageId + ", device: " + deviceId +
           ", length: " + std::to_string(rawLength);
}

void AppInterfaceImpl::reportReceiveError(const std::string& sender, const std::string& deviceId,
                                          const std::string& msgId, const std::string& failure, int32_t code,
                                          int32_t kind)
{
    const int32_t sqlCode = store_ ? store_->getExtendedErrorCode() : 0;
    auto report = receiveErrorJson(sender, deviceId, msgId, failure, code, sqlCode, kind);
    if (stateReportCallback_) {
        stateReportCallback_(0, code, *report);
    }
}

void AppInterfaceImpl::processMessagePlain(const CmdQueueInfo_& job)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string attachment, attributes;
    if (!job.text4.empty()) {
        auto supplement = parseBoundedJson(job.text4);
        if (supplement && supplement->is_object()) {
            attachment = deliverTextMember(*supplement, STRUCT_SUPP_ATTACHMENT);
            attributes = deliverTextMember(*supplement, STRUCT_SUPP_ATTRIBUTE);
        } else {
            LOGGER(WARNING, __func__, " Supplementary data is not a JSON object, delivered without it");
        }
    }
    if (!receiveCallback_) {
        // The message stays queued until an application takes it.
        LOGGER(WARNING, __func__, " <-- No receive callback, message kept for a retry");
        return;
    }
    const int32_t status = receiveCallback_(job.text5, attachment, attributes);
    if (status == 0) {
        store_->deleteTempMsg(job.sequence);
        LOGGER(DEBUGGING, __func__, " <--");
        return;
    }
    auto report = receiveErrorDescriptor(job.text5, status);
    if (stateReportCallback_) {
        stateReportCallback_(0, status, *report);
    }
}

void AppInterfaceImpl::processPlainMessage(const CmdQueueInfo_& job, const ReceivedDescriptor& descriptor,
                                           const std::string& msgId, const std::string& sender,
                                           const std::string& content)
{
    const std::string& subject = descriptor.subject.value;
    const std::string& xmppId = descriptor.xmppId.value;
    const std::string hash = computeDupHash(xmppId.empty() ? std::string("fixed_msg_id") : xmppId, content,
                                            subject.empty() ? std::string("fixed_subject") : subject, sender);
    if (store_->hasMsgHash(hash) == 100) {
        LOGGER(WARNING, "processMessageRaw", " Plain message: Duplicates detected so far: ", ++plainDuplicates);
        forgetReceivedRaw(job.sequence);
        const std::string failure =
            "Duplication Detected For Plain Text Message. Message was already Processed. Message: " +
            receiveLogSummary(sender, msgId, "Unknown", job.text1.size());
        reportReceiveError(sender, "Unknown", msgId, failure, DUPLICATE_MESSAGE_RECEIVED, 0);
        return;
    }
    // A refused plain message stays in the raw store, without its hash, and is
    // offered again by the next retry.
    const int32_t status = receiveCallback_ ? receiveCallback_(job.text1, std::string(), std::string()) : NOT_INITIALIZED;
    if (status != 0) {
        LOGGER(WARNING, "processMessageRaw", " Plain message refused, status: ", status, ", ",
               receiveLogSummary(sender, msgId, "Unknown", job.text1.size()));
        reportReceiveError(sender, "Unknown", msgId, kPlainRefusedText, status, 0);
        return;
    }
    store_->insertMsgHash(hash);
    forgetReceivedRaw(job.sequence);
}

} // namespace duzi
