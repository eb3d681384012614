// Receiving: a received descriptor is stored raw at once and decrypted on the
// command thread; the new ratchet state and the decrypted message are stored
// in one transaction before the application sees the message.
//
// The payload carries no MAC of its own (the wire form of the other clients):
// only the per-device key data is authenticated, by the ratchet.
#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"
#include "dazerer/KeyMessages.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/Uuid.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/ReceiveReports.h"
#include "dazerer/interfaceApp/StoreTransaction.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/proto/OmemoHeader.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/BoundedJson.h"

namespace duzi {

namespace {

// Secure duplicates written to the log so far; only the command thread writes.
std::atomic<int32_t> secureDuplicates{0};

constexpr int64_t kMaxMessageAge = 2678400;  // 31 days
constexpr int64_t kReceivePurgeInterval = 3600;
// A message that spent no one-time pre-key leaves the supply as it was, so
// the count (a scan of the key table, a tenth of the receive job) runs after
// such messages at most once a minute, to notice a supply that shrank
// otherwise.
constexpr int64_t kPreKeyCountInterval = 60;
constexpr size_t kKeyEntryMax = 500;
// Raw rows of delivered messages deleted in one transaction at most.
constexpr size_t kRawDeleteBatch = 64;
constexpr const char* kEncryptedMessageBody = "Encrypted message";

std::string orUnknown(const std::string& text) { return text.empty() ? std::string("Unknown") : text; }

} // namespace

int32_t AppInterfaceImpl::receiveMessage(const std::string& messageEnvelope)
{
    LOGGER(DEBUGGING, "receiveMessage", " -->");
    if (!receiveCallback_) {
        LOGGER(INFO, "receiveMessage", " <-- receive message handling disabled - no callback.");
        return SUCCESS;
    }
    int64_t sequence = 0;
    int32_t code = 0;
    {
        // Never inside the command thread's batch of deletes: the row
        // commits on its own before the job is queued.
        std::lock_guard<std::mutex> guard(rawStoreMutex_);
        code = rawStore_->insertReceivedRawData(messageEnvelope, std::string(), std::string(), &sequence);
    }
    if (code >= 1 && code <= 99) {
        // The server will not send it again: kept in memory instead, and
        // offered to the application now and at every retry until taken.
        LOGGER(ERROR, "receiveMessage", " Raw store refused a received message (code ", code,
               "): kept in memory until the application takes it");
        sequence = holdUnstoredReceived(messageEnvelope);
    }
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = ReceivedRawData;
    job->text1 = messageEnvelope;
    job->sequence = sequence;
    addMsgInfoToRunQueue(std::move(job));
    LOGGER(DEBUGGING, "receiveMessage", " <--");
    return SUCCESS;
}

void AppInterfaceImpl::processMessageRaw(const CmdQueueInfo_& job)
{
    static const char* const tag = "processMessageRaw";
    LOGGER(DEBUGGING, tag, " -->");
    const std::string& raw = job.text1;
    auto deleteRaw = [&] { forgetReceivedRaw(job.sequence); };

    auto parsed = parseBoundedJson(raw);
    if (!parsed || !parsed->is_object()) {
        if (raw.size() > JSON_DEFAULT_MAX_BYTES) {
            LOGGER(WARNING, tag, " Received message dropped: its ", raw.size(), " bytes are more than the limit of ",
                   JSON_DEFAULT_MAX_BYTES);
        } else {
            LOGGER(WARNING, tag, " Received message dropped: its data is no JSON object, length: ", raw.size());
        }
        deleteRaw();
        return;
    }
    const nlohmann::json& descriptor = *parsed;
    std::string msgId, sender, content, xmppContent, deviceId, ivText;
    bool secure = false;
    const bool typesOk = readOptionalText(descriptor, MESSAGE_ID, msgId) && readOptionalText(descriptor, ADDRESS, sender) &&
                         readOptionalText(descriptor, CONTENT, content) && readOptionalBool(descriptor, SECURE, secure) &&
                         readOptionalText(descriptor, XMPP_CONTENT, xmppContent) &&
                         readOptionalText(descriptor, OMEMO_SRC_ID, deviceId) && readOptionalText(descriptor, OMEMO_IV, ivText);
    Utilities::trim(content);
    const int32_t kind = secure && xmppContent != kEncryptedMessageBody ? 1 : 0;
    const std::string summary = receiveLogSummary(sender, msgId, deviceId, raw.size());
    // The one transaction of the message: it spans the duplicate check, the
    // state load, the decryption (which reads and may delete staged keys) and
    // the stores, so they share one lock cycle and one commit, and a failure
    // leaves nothing behind (a staged key spent by a message whose state was
    // not stored stays for its retry).
    StoreTransaction transaction(*store_);

    auto refuse = [&](const std::string& text, const std::string& device, int32_t code) {
        transaction.rollback();
        const std::string failure = text + summary;
        LOGGER(WARNING, tag, failure);
        deleteRaw();
        reportReceiveError(orUnknown(sender), orUnknown(device), orUnknown(msgId), failure, code, kind);
    };

    if (!typesOk) {
        refuse(" Member of received message has a wrong type. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    if (msgId.empty() || sender.empty() || content.empty()) {
        refuse(" Part of essential message data missing. Message: ", "Unknown", CORRUPT_DATA);
        return;
    }
    if (!secure) {
        processPlainMessage(job, descriptor, msgId, sender, content);
        return;
    }
    Utilities::trim(ivText);
    if (ivText.empty() || deviceId.empty()) {
        refuse(" IV or device id of encrypted message missing. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    if (deviceId == ownDeviceId_) {
        LOGGER(DEBUGGING, tag, "Do not process message to self.");
        deleteRaw();
        return;
    }
    if (StoreTransaction::failed(transaction.begin())) {
        // The raw row stays: the next retry processes the message again.
        reportReceiveError(sender, deviceId, msgId, "Error while storing state data", DATABASE_ERROR, kind);
        LOGGER(ERROR, tag, " Cannot begin the state transaction, ", summary);
        return;
    }
    const std::string hash = computeDupHash(msgId, content, deviceId, sender);
    if (store_->hasMsgHash(hash) == 100) {
        transaction.rollback();
        LOGGER(WARNING, tag, " Secure message: Duplicates detected so far: ", ++secureDuplicates);
        deleteRaw();
        const std::string failure =
            "Duplication Detected For Encrypted Message. Message was already Processed. Message: " + summary;
        reportReceiveError(sender, "Unknown", msgId, failure, DUPLICATE_MESSAGE_RECEIVED, kind);
        return;
    }
    const int64_t now = currentTimeSeconds();

    if (b64BufferSize_ < content.size()) {
        b64Buffer_ = std::make_unique<uint8_t[]>(content.size());
        b64BufferSize_ = content.size();
    }
    const size_t payloadLength = b64Decode(content.data(), content.size(), b64Buffer_.get(), b64BufferSize_);
    if (payloadLength == 0) {
        refuse(" Cannot decode (B64) encrypted message to its binary form. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    const std::string payload(reinterpret_cast<const char*>(b64Buffer_.get()), payloadLength);

    uint8_t buffer[kKeyEntryMax];
    const size_t ivLength = b64Decode(ivText.data(), ivText.size(), buffer, sizeof(buffer));
    if (ivLength == 0) {
        refuse(" Cannot decode (B64) IV. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    const std::string iv(reinterpret_cast<const char*>(buffer), ivLength);

    const auto keys = descriptor.find(OMEMO_KEYS);
    if (keys == descriptor.end() || !keys->is_array()) {
        refuse(" No key entries found, decryption not possible. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    std::string keyEntry;
    for (const auto& element : *keys) {
        std::string rid;
        if (!element.is_object() || !readOptionalText(element, OMEMO_RID, rid)) {
            refuse(" Key entry of received message has a wrong type. Message: ", deviceId, CORRUPT_DATA);
            return;
        }
        if (!rid.empty() && rid[0] == 'G') {
            transaction.rollback();
            deleteRaw();
            return;
        }
        if (rid == ownDeviceId_) {
            if (!readOptionalText(element, OMEMO_KEY_DATA, keyEntry)) {
                refuse(" Key entry of received message has a wrong type. Message: ", deviceId, CORRUPT_DATA);
                return;
            }
            break;
        }
    }
    if (keyEntry.empty()) {
        transaction.rollback();
        deleteRaw();
        if (kind == 0) {
            const std::string failure = " No key entry in Omemo header for this (own) device id. Message: " + summary;
            LOGGER(WARNING, tag, failure, ", own device: ", ownDeviceId_);
            reportReceiveError(sender, deviceId, msgId, failure, NO_KEY_DATA_FOR_DEV, kind);
        }
        return;
    }
    Utilities::trim(keyEntry);
    if (keyEntry.size() > kKeyEntryMax) {
        refuse(" Key entry's proto buffer is too big (max. 500). Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    const size_t headerLength = b64Decode(keyEntry.data(), keyEntry.size(), buffer, sizeof(buffer));
    if (headerLength == 0) {
        refuse(" Cannot decode (B64) proto buffer. Message: ", deviceId, CORRUPT_DATA);
        return;
    }
    OmemoHeader header;
    if (parseOmemoHeader(buffer, headerLength, &header) != SUCCESS) {
        transaction.rollback();
        const std::string failure = " ProtoBuffer decoding of received key entry failed. Message: " + summary;
        LOGGER(ERROR, tag, failure);
        deleteRaw();
        reportReceiveError(sender, deviceId, msgId, failure, CORRUPT_DATA, kind);
        return;
    }

    // From here on a failure leaves through one exit that names the time the
    // message was made.
    int64_t createdMs = 0;
    int32_t failure = SUCCESS;
    std::unique_ptr<DuziConversation> conv;
    std::unique_ptr<DuziConversation> secondary;
    std::string plain;
    int32_t countBefore = 0;
    bool preKeySpent = false;
    do {
        uuid_t uu;
        if (uuid_parse(msgId.c_str(), uu) != 0) {
            failure = CORRUPT_DATA;
            break;
        }
        struct timeval created {};
        uuid_time(uu, &created);
        createdMs = static_cast<int64_t>(created.tv_sec) * 1000 + created.tv_usec / 1000;
        if (now - static_cast<int64_t>(created.tv_sec) >= kMaxMessageAge) {
            failure = OLD_MESSAGE;
            break;
        }
        conv = DuziConversation::loadConversation(ownUser_, sender, deviceId, *store_);
        if (conv->getErrorCode() != SUCCESS) {
            failure = conv->getErrorCode();
            break;
        }
        RatchetEncrypted input;
        input.encrypted = header.symmetrickey();
        input.mac = header.hmackey();
        auto messageKey = DuziRatchet::decrypt(conv.get(), header.ratchet(), *store_, input, nullptr, secondary);
        if (!messageKey) {
            failure = conv->getErrorCode() != SUCCESS ? conv->getErrorCode() : CORRUPT_DATA;
            break;
        }
        // A session set up from a one-time pre-key spends it when the state
        // is stored, not before: the supply before this message can still be
        // counted now. Without such a key the supply does not change and
        // one count after storing is enough.
        preKeySpent = conv->pendingPreKeyId() != 0 || (secondary && secondary->pendingPreKeyId() != 0);
        if (preKeySpent) {
            countBefore = KeyProvisioning::getNumberOfPreKeys(*store_, nullptr);
            if (countBefore < 0) {
                Utilities::wipeString(*messageKey);
                failure = DATABASE_ERROR;
                break;
            }
        }
        conv->setDecryptionTime(Utilities::getIsoTimeUtc(static_cast<long>(now)));
        const int32_t code = aesCbcDecrypt(*messageKey, iv, payload, &plain);
        Utilities::wipeString(*messageKey);
        if (code != SUCCESS) {
            LOGGER(ERROR, tag, " <-- Symmetric decrypt failed.");
            failure = code;
            break;
        }
        if (!checkAndRemovePadding(&plain)) {
            LOGGER(ERROR, tag, " <-- Padding check failed.");
            failure = MSG_PADDING_FAILED;
            break;
        }
    } while (false);

    std::string text, subject, supplement;
    if (failure == SUCCESS && parseStructuredMsg(plain, text, subject, supplement) != SUCCESS) {
        failure = CORRUPT_DATA;
    }
    Utilities::wipeString(plain);
    if (failure != SUCCESS) {
        transaction.rollback();
        // A store that could not be read now may be readable at the retry:
        // the raw row stays for it.
        if (failure != DATABASE_ERROR) {
            deleteRaw();
        }
        const std::string failureText =
            "Message processing failed, msg created at: " + Utilities::getIsoTimeUtcMs(createdMs);
        reportReceiveError(sender, deviceId, msgId, failureText, failure, kind);
        LOGGER(ERROR, tag, failureText, ", error code: ", failure, " (", mapErrorCodeToString(failure), ")",
               ", sender: ", sender, ", device: ", deviceId, ", msg id: ", msgId, ", recv device id: ", ownDeviceId_);
        if (failure == DATABASE_ERROR) {
            LOGGER(ERROR, tag, " Database error: ", store_->getExtendedErrorCode(), ", SQL message: ",
                   store_->getLastError());
        }
        return;
    }

    std::string addressFull, addressCc, addressFullCc;
    bool sibling = false;
    readOptionalText(descriptor, ADDRESS_FULL, addressFull);
    readOptionalText(descriptor, ADDRESS_CC, addressCc);
    readOptionalText(descriptor, ADDRESS_FULL_CC, addressFullCc);
    readOptionalBool(descriptor, SIBLING_DEVICE, sibling);
    nlohmann::json delivered;
    delivered[ADDRESS] = sender;
    delivered[ADDRESS_FULL] = addressFull;
    delivered[ADDRESS_CC] = addressCc;
    delivered[ADDRESS_FULL_CC] = addressFullCc;
    delivered[DEVICE_ID] = deviceId;
    delivered[MESSAGE_ID] = msgId;
    delivered[CONTENT] = text;
    delivered[SUBJECT] = subject;
    delivered[SIBLING_DEVICE] = sibling;
    delivered[SECURE] = true;
    delivered["msg_type"] = header.messagetype() & 15U;

    CmdQueueInfo_ deliver;
    deliver.command = ReceivedTempMsg;
    deliver.text5 = delivered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    deliver.text4 = supplement;
    deliver.intValue = static_cast<int32_t>(header.messagetype());
    Utilities::wipeString(text);

    int64_t tempSequence = 0;
    bool purged = false;
    // Hashes and used pre-key ids are kept for 31 days. Their clean-up
    // shares a message's transaction (no commit of its own) and runs at most
    // once an hour: its statements scan whole tables, which need not happen
    // for every message.
    if (isDue(lastReceivePurge_, now, kReceivePurgeInterval)) {
        store_->deleteMsgHashes(now - kMaxMessageAge);
        store_->cleanUsedKeyId((now - kMaxMessageAge) * 1000);
        purged = true;
    }
    int32_t code = store_->insertMsgHash(hash);
    if (!StoreTransaction::failed(code) && secondary) {
        code = secondary->storeStagedMks(*store_);
        if (!StoreTransaction::failed(code)) {
            code = secondary->storeConversation(*store_);
        }
    }
    if (!StoreTransaction::failed(code)) {
        code = conv->storeStagedMks(*store_);
    }
    if (!StoreTransaction::failed(code)) {
        code = conv->storeConversation(*store_);
    }
    if (!StoreTransaction::failed(code)) {
        code = store_->insertTempMsg(deliver.text5, deliver.text4, deliver.intValue, &tempSequence);
    }
    if (!StoreTransaction::failed(code)) {
        code = transaction.commit();
    }
    if (StoreTransaction::failed(code)) {
        // The raw row stays: the next retry decrypts the message again.
        transaction.rollback();
        reportReceiveError(sender, deviceId, msgId, "Error while storing state data", DATABASE_ERROR, kind);
        LOGGER(ERROR, tag, " Error while storing state data, ", summary);
        return;
    }
    if (purged) {
        lastReceivePurge_ = now;
    }
    // The raw row goes only once the state and the message are stored (a
    // crash in between leaves it, and its retry meets the stored hash), and
    // only after the delivery below: its deletion is a commit of the raw
    // store that the application need not wait for, shared with the deletes
    // of the messages queued behind this one.
    deliver.sequence = tempSequence;

    const bool countDue = preKeySpent || isDue(lastPreKeyCount_, now, kPreKeyCountInterval);
    const int32_t countAfter = countDue ? KeyProvisioning::getNumberOfPreKeys(*store_, nullptr) : 0;
    if (countDue) {
        lastPreKeyCount_ = now;
    }
    if (!preKeySpent) {
        countBefore = countAfter;
    }
    if (countDue && (countAfter < countBefore || countAfter < KeyProvisioning::MIN_PRE_KEYS)) {
        LOGGER(INFO, tag, " Available pre-keys after initial message: ", countAfter);
        auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
        if (local->isValid() && local->hasDHIs()) {
            KeyProvisioning::checkPreKeySupply(countBefore, ownDeviceId_, local->getDHIs(), *this);
        }
    }

    if (conv->signedPreKeyCreated() != 0) {
        nlohmann::json health;
        Utilities::createHealthStatus(HEALTH_CODE_SIGNED_KEY_INFO, 0, "Using signed-pre key only to set up session (Bob).",
                                      std::to_string(conv->getSignedPreKeyId()),
                                      Utilities::getIsoTimeUtc(static_cast<long>(conv->signedPreKeyCreated())), health);
        if (notifyCallback_) {
            notifyCallback_(0, sender + "/" + deviceId, health.dump());
        }
        conv->signedPreKeyCreated(0);
    }
    processMessagePlain(deliver);
    deferRawDelete(job.sequence);
    LOGGER(DEBUGGING, tag, " <--");
}

void AppInterfaceImpl::deferRawDelete(int64_t sequence)
{
    if (sequence < 0) {
        forgetReceivedRaw(sequence);
        return;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(rawStoreMutex_);
        rawDeletes_.push_back(sequence);
        full = rawDeletes_.size() >= kRawDeleteBatch;
    }
    if (full) {
        flushRawDeletes();
    }
}

int64_t AppInterfaceImpl::holdUnstoredReceived(const std::string& envelope)
{
    // Bounded: past it the oldest envelopes go, counted in the log.
    constexpr size_t kUnstoredMax = 1000;
    constexpr size_t kUnstoredBytesMax = 32u << 20;
    std::lock_guard<std::mutex> guard(rawStoreMutex_);
    const int64_t sequence = --lastUnstoredSequence_;
    unstoredReceived_[sequence] = envelope;
    unstoredBytes_ += envelope.size();
    size_t dropped = 0;
    while (unstoredReceived_.size() > 1 &&
           (unstoredReceived_.size() > kUnstoredMax || unstoredBytes_ > kUnstoredBytesMax)) {
        auto oldest = std::prev(unstoredReceived_.end());
        unstoredBytes_ -= oldest->second.size();
        unstoredReceived_.erase(oldest);
        ++dropped;
    }
    if (dropped > 0) {
        LOGGER(ERROR, __func__, " Received messages neither stored nor kept: ", dropped);
    }
    return sequence;
}

void AppInterfaceImpl::forgetReceivedRaw(int64_t sequence)
{
    if (sequence >= 0) {
        rawStore_->deleteReceivedRawData(sequence);
        return;
    }
    std::lock_guard<std::mutex> guard(rawStoreMutex_);
    auto found = unstoredReceived_.find(sequence);
    if (found == unstoredReceived_.end()) {
        return;
    }
    unstoredBytes_ -= found->second.size();
    unstoredReceived_.erase(found);
}

void AppInterfaceImpl::flushRawDeletes()
{
    std::lock_guard<std::mutex> guard(rawStoreMutex_);
    if (rawDeletes_.empty() || !rawStore_) {
        return;
    }
    // When the transaction does not open, each delete commits on its own.
    const bool batched = !StoreTransaction::failed(rawStore_->beginTransaction());
    for (const int64_t sequence : rawDeletes_) {
        rawStore_->deleteReceivedRawData(sequence);
    }
    if (batched && StoreTransaction::failed(rawStore_->commitTransaction())) {
        rawStore_->rollbackTransaction();
        LOGGER(WARNING, __func__, " Raw rows of delivered messages kept: ", rawDeletes_.size());
    }
    rawDeletes_.clear();
}

void AppInterfaceImpl::flushRawDeletesWhenIdle()
{
    {
        std::lock_guard<std::mutex> guard(commandQueueMutex_);
        if (commandQueue_.size() > 1 && commandLoopRunning_) {
            return;
        }
    }
    flushRawDeletes();
}

} // namespace duzi
