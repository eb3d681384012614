// Receiving: a received descriptor is stored raw at once and decrypted on the
// command thread; the new ratchet state and the decrypted message are stored
// in one transaction before the application sees the message.
//
// The payload carries no MAC of its own (the wire form of the other clients):
// only the per-device key data is authenticated, by the ratchet.
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"
#include "dazerer/KeyMessages.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/Uuid.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/DeliveredDescriptor.h"
#include "dazerer/interfaceApp/ReceiveReports.h"
#include "dazerer/interfaceApp/ReceivedDescriptor.h"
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
constexpr const char* kReceiveTag = "processMessageRaw";
// SQLite's code of a refused insert: the message hash is stored already.
constexpr int32_t kSqliteConstraint = 19;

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

// One received message on its way through processMessageRaw: what its
// descriptor says, its store transaction and what its decryption made.
struct AppInterfaceImpl::ReceivedMessage {
    ReceivedMessage(const CmdQueueInfo_& receivedJob, ReceivedDescriptor parsed, SQLiteStoreConv& store, bool inGroup)
        : job(receivedJob),
          descriptor(std::move(parsed)),
          transaction(store),
          nested(inGroup) {}

    const CmdQueueInfo_& job;
    // Its texts that the fields below take are moved out.
    ReceivedDescriptor descriptor;
    std::string msgId, sender, content, xmppContent, deviceId, ivText;
    bool secure = false;
    bool typesOk = false;
    int32_t kind = 0;
    // Names the message in failure texts; made only for them.
    std::string summary() const { return receiveLogSummary(sender, msgId, deviceId, job.text1.size()); }
    // The one transaction of the message: it spans the duplicate check, the
    // state load, the decryption (which reads and may delete staged keys) and
    // the stores, so they share one lock cycle and one commit, and a failure
    // leaves nothing behind (a staged key spent by a message whose state was
    // not stored stays for its retry).
    StoreTransaction transaction;
    // Works in the transaction of the message staged first and never opens
    // its own; a failure after its first write asks for the group's rerun.
    bool nested = false;
    bool rerun = false;
    // What the application gets once the transaction is committed.
    CmdQueueInfo_ deliver;
    bool purged = false;
    std::string hash;
    int64_t now = 0;
    // When the message was made, as its identifier says.
    int64_t createdMs = 0;
    std::string payload, iv;
    OmemoHeader header;
    // Null once handed on to a later message of the group.
    std::unique_ptr<DuziConversation> conv;
    std::unique_ptr<DuziConversation> secondary;
    // The signed pre-key that set up the session, when this message did.
    int64_t signedPreKeyCreated = 0;
    int32_t signedPreKeyId = 0;
    int32_t countBefore = 0;
    bool preKeySpent = false;
};

// Received messages queued one behind the other share one transaction and
// one commit, and none is delivered before the commit that stores them all.
// A failed commit leaves every raw row for the retry, as it does for a
// message alone. The commit writes the pages the messages share (the hash
// table's and the pending table's last pages, their counters, a partner's
// record) once.
//
// The messages take no save points: in an encrypted store a save point
// copies, encrypted, every page a message touches. A message refused before
// it writes (a bad descriptor, a duplicate, a key entry for another device)
// changes nothing of the group. One that fails after its first write (its
// decryption, or a store) rolls the group back instead; nothing of it was
// delivered or reported, so the messages staged before it are staged again,
// and the failed one then runs alone, in the order they came.
void AppInterfaceImpl::processMessageRaw(const CmdQueueInfo_& job)
{
    StagedMessages staged;
    // Jobs taken from behind this one; they end with it.
    std::vector<std::unique_ptr<CmdQueueInfo_>> taken;
    const CmdQueueInfo_* current = &job;
    for (;;) {
        if (stageReceived(*current, staged) == Staging::Rerun) {
            // The jobs queued behind it run as jobs of their own.
            stageAgainAndRunAlone(staged, *current);
            return;
        }
        current = staged.empty() ? nullptr : nextOfGroup(job, staged.size(), taken);
        if (current == nullptr) {
            break;
        }
    }
    finishReceived(staged);
}

void AppInterfaceImpl::stageAgainAndRunAlone(StagedMessages& staged, const CmdQueueInfo_& failed)
{
    std::vector<const CmdQueueInfo_*> before;
    before.reserve(staged.size());
    for (const auto& message : staged) {
        before.push_back(&message->job);
    }
    staged.front()->transaction.rollback();
    staged.clear();
    LOGGER(WARNING, kReceiveTag, " A received message of a group failed: the ", before.size(),
           " staged before it are staged again");
    // A rerun that fails again ends in a shorter prefix, so this ends.
    StagedMessages again;
    for (const CmdQueueInfo_* job : before) {
        if (stageReceived(*job, again) == Staging::Rerun) {
            stageAgainAndRunAlone(again, *job);
        }
    }
    finishReceived(again);
    // Alone it opens its own transaction and meets its failure, if it
    // fails again, as a message alone does.
    StagedMessages alone;
    stageReceived(failed, alone);
    finishReceived(alone);
}

AppInterfaceImpl::Staging AppInterfaceImpl::stageReceived(const CmdQueueInfo_& job, StagedMessages& staged)
{
    LOGGER(DEBUGGING, kReceiveTag, " -->");
    auto parsed = parseReceivedRaw(job);
    if (!parsed) return Staging::Done;
    auto owned = std::make_unique<ReceivedMessage>(job, std::move(*parsed), *store_, !staged.empty());
    ReceivedMessage& message = *owned;
    if (!readReceivedFields(message)) return Staging::Done;
    if (!message.secure) {
        // A plain message is delivered and its hash stored outside any
        // transaction: the messages staged before it go first.
        finishReceived(staged);
        processPlainMessage(job, message.descriptor, message.msgId, message.sender, message.content);
        return Staging::Done;
    }
    // The key entry and the identifier's age are checked before the first
    // write: a message refused for them leaves a group's transaction as it
    // was, and the messages staged before it are not decrypted again.
    if (!checkReceivedSender(message) || !decodeReceivedKeys(message) || !checkReceivedAge(message) ||
        !beginReceived(message)) {
        return message.rerun ? Staging::Rerun : Staging::Done;
    }
    if (message.nested) {
        message.conv = takeStagedSession(staged, message.sender, message.deviceId);
    }
    std::string text, subject, supplement;
    if (!decryptReceived(message, text, subject, supplement) || !storeReceived(message, text, subject, supplement)) {
        return message.rerun ? Staging::Rerun : Staging::Done;
    }
    staged.push_back(std::move(owned));
    return Staging::Staged;
}

std::unique_ptr<DuziConversation> AppInterfaceImpl::takeStagedSession(StagedMessages& staged, const std::string& sender,
                                                                     const std::string& deviceId)
{
    // Only the latest message from the device holds its state as stored; a
    // message that used a secondary session stored more than its own.
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
        ReceivedMessage& earlier = **it;
        if (earlier.sender == sender && earlier.deviceId == deviceId) {
            if (earlier.secondary || !earlier.conv || earlier.conv->getErrorCode() != SUCCESS) {
                return nullptr;
            }
            return std::move(earlier.conv);
        }
    }
    return nullptr;
}

void AppInterfaceImpl::finishReceived(StagedMessages& staged)
{
    if (staged.empty()) {
        return;
    }
    StoreTransaction& transaction = staged.front()->transaction;
    if (StoreTransaction::failed(transaction.commit())) {
        // The raw rows stay: the next retry decrypts the messages again.
        transaction.rollback();
        for (const auto& message : staged) {
            reportReceiveError(message->sender, message->deviceId, message->msgId, "Error while storing state data",
                               DATABASE_ERROR, message->kind);
            LOGGER(ERROR, kReceiveTag, " Error while storing state data, ", message->summary());
        }
        staged.clear();
        return;
    }
    for (const auto& message : staged) {
        if (message->purged) {
            lastReceivePurge_ = message->now;
        }
    }
    for (const auto& message : staged) {
        checkPreKeysAfterReceive(*message);
        notifySignedPreKeySession(*message);
        processMessagePlain(message->deliver);
        // The raw row goes only once the state and the message are stored
        // (a crash in between leaves it, and its retry meets the stored
        // hash), and only after the delivery: its deletion is a commit of the
        // raw store that the application need not wait for, shared with the
        // deletes of the messages queued behind this one.
        deferRawDelete(message->job.sequence);
        LOGGER(DEBUGGING, kReceiveTag, " <--");
    }
    // The latest session of the group that holds its state as stored (see
    // takeStagedSession) is kept for the next job.
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
        ReceivedMessage& last = **it;
        if (last.conv && !last.secondary) {
            keptSession_ = std::move(last.conv);
            break;
        }
    }
    staged.clear();
}

std::optional<ReceivedDescriptor> AppInterfaceImpl::parseReceivedRaw(const CmdQueueInfo_& job)
{
    const std::string& raw = job.text1;
    auto parsed = parseReceivedDescriptor(raw);
    if (!parsed) {
        if (raw.size() > JSON_DEFAULT_MAX_BYTES) {
            LOGGER(WARNING, kReceiveTag, " Received message dropped: its ", raw.size(),
                   " bytes are more than the limit of ", JSON_DEFAULT_MAX_BYTES);
        } else {
            LOGGER(WARNING, kReceiveTag, " Received message dropped: its data is no JSON object, length: ", raw.size());
        }
        forgetReceivedRaw(job.sequence);
        return std::nullopt;
    }
    return parsed;
}

void AppInterfaceImpl::refuseReceived(ReceivedMessage& message, const std::string& text, const std::string& device,
                                      int32_t code)
{
    message.transaction.rollback();
    const std::string failure = text + message.summary();
    LOGGER(WARNING, kReceiveTag, failure);
    forgetReceivedRaw(message.job.sequence);
    reportReceiveError(orUnknown(message.sender), orUnknown(device), orUnknown(message.msgId), failure, code,
                       message.kind);
}

namespace {

// Takes a member as the general reader's look-up gives it: a member of
// another kind stops the reading, the members after it stay empty.
bool takeMember(ReceivedDescriptor::Text& member, std::string& out)
{
    out = std::move(member.value);
    return member.ok;
}

bool takeMember(const ReceivedDescriptor::Flag& member, bool& out)
{
    out = member.value;
    return member.ok;
}

} // namespace

bool AppInterfaceImpl::readReceivedFields(ReceivedMessage& message)
{
    ReceivedDescriptor& descriptor = message.descriptor;
    message.typesOk = takeMember(descriptor.msgId, message.msgId) && takeMember(descriptor.sender, message.sender) &&
                      takeMember(descriptor.content, message.content) &&
                      takeMember(descriptor.secure, message.secure) &&
                      takeMember(descriptor.xmppContent, message.xmppContent) &&
                      takeMember(descriptor.sourceDeviceId, message.deviceId) &&
                      takeMember(descriptor.iv, message.ivText);
    Utilities::trim(message.content);
    message.kind = message.secure && message.xmppContent != kEncryptedMessageBody ? 1 : 0;
    if (!message.typesOk) {
        refuseReceived(message, " Member of received message has a wrong type. Message: ", message.deviceId,
                       CORRUPT_DATA);
        return false;
    }
    if (message.msgId.empty() || message.sender.empty() || message.content.empty()) {
        refuseReceived(message, " Part of essential message data missing. Message: ", "Unknown", CORRUPT_DATA);
        return false;
    }
    return true;
}

bool AppInterfaceImpl::checkReceivedSender(ReceivedMessage& message)
{
    Utilities::trim(message.ivText);
    if (message.ivText.empty() || message.deviceId.empty()) {
        refuseReceived(message, " IV or device id of encrypted message missing. Message: ", message.deviceId,
                       CORRUPT_DATA);
        return false;
    }
    if (message.deviceId == ownDeviceId_) {
        LOGGER(DEBUGGING, kReceiveTag, "Do not process message to self.");
        forgetReceivedRaw(message.job.sequence);
        return false;
    }
    return true;
}

bool AppInterfaceImpl::beginReceived(ReceivedMessage& message)
{
    if (!message.nested && StoreTransaction::failed(message.transaction.begin())) {
        // The raw row stays: the next retry processes the message again.
        reportReceiveError(message.sender, message.deviceId, message.msgId, "Error while storing state data",
                           DATABASE_ERROR, message.kind);
        LOGGER(ERROR, kReceiveTag, " Cannot begin the state transaction, ", message.summary());
        return false;
    }
    message.hash = computeDupHash(message.msgId, message.content, message.deviceId, message.sender);
    // The hash goes in at once, in the message's transaction: a hash already
    // stored refuses it (the duplicate), and one statement does what a look-up
    // and a later insert did. Any failure further on rolls it back with the
    // rest.
    const int32_t hashCode = store_->insertMsgHash(message.hash);
    if (hashCode != kSqliteConstraint && StoreTransaction::failed(hashCode)) {
        if (message.nested) {
            message.rerun = true;
            return false;
        }
        // The raw row stays: the next retry processes the message again.
        message.transaction.rollback();
        reportReceiveError(message.sender, message.deviceId, message.msgId, "Error while storing state data",
                           DATABASE_ERROR, message.kind);
        LOGGER(ERROR, kReceiveTag, " Cannot store the message hash, ", message.summary());
        return false;
    }
    if (hashCode == kSqliteConstraint) {
        // The refused insert changed nothing: a group's transaction goes on.
        message.transaction.rollback();
        LOGGER(WARNING, kReceiveTag, " Secure message: Duplicates detected so far: ", ++secureDuplicates);
        forgetReceivedRaw(message.job.sequence);
        const std::string failure =
            "Duplication Detected For Encrypted Message. Message was already Processed. Message: " + message.summary();
        reportReceiveError(message.sender, "Unknown", message.msgId, failure, DUPLICATE_MESSAGE_RECEIVED,
                           message.kind);
        return false;
    }
    return true;
}

bool AppInterfaceImpl::checkReceivedAge(ReceivedMessage& message)
{
    message.now = currentTimeSeconds();
    uuid_t uu;
    int32_t failure = SUCCESS;
    if (uuid_parse(message.msgId.c_str(), uu) != 0) {
        failure = CORRUPT_DATA;
    } else {
        struct timeval created {};
        uuid_time(uu, &created);
        message.createdMs = static_cast<int64_t>(created.tv_sec) * 1000 + created.tv_usec / 1000;
        if (message.now - static_cast<int64_t>(created.tv_sec) >= kMaxMessageAge) {
            failure = OLD_MESSAGE;
        }
    }
    if (failure == SUCCESS) return true;
    failReceived(message, failure);
    return false;
}

void AppInterfaceImpl::failReceived(ReceivedMessage& message, int32_t failure)
{
    message.transaction.rollback();
    // A store that could not be read now may be readable at the retry: the
    // raw row stays for it.
    if (failure != DATABASE_ERROR) {
        forgetReceivedRaw(message.job.sequence);
    }
    const std::string failureText =
        "Message processing failed, msg created at: " + Utilities::getIsoTimeUtcMs(message.createdMs);
    reportReceiveError(message.sender, message.deviceId, message.msgId, failureText, failure, message.kind);
    LOGGER(ERROR, kReceiveTag, failureText, ", error code: ", failure, " (", mapErrorCodeToString(failure), ")",
           ", sender: ", message.sender, ", device: ", message.deviceId, ", msg id: ", message.msgId,
           ", recv device id: ", ownDeviceId_);
    if (failure == DATABASE_ERROR) {
        LOGGER(ERROR, kReceiveTag, " Database error: ", store_->getExtendedErrorCode(), ", SQL message: ",
               store_->getLastError());
    }
}

bool AppInterfaceImpl::decodeReceivedKeys(ReceivedMessage& message)
{
    const std::string& content = message.content;
    const std::string& deviceId = message.deviceId;
    if (b64BufferSize_ < content.size()) {
        b64Buffer_ = std::make_unique<uint8_t[]>(content.size());
        b64BufferSize_ = content.size();
    }
    const size_t payloadLength = b64Decode(content.data(), content.size(), b64Buffer_.get(), b64BufferSize_);
    if (payloadLength == 0) {
        refuseReceived(message, " Cannot decode (B64) encrypted message to its binary form. Message: ", deviceId,
                       CORRUPT_DATA);
        return false;
    }
    message.payload.assign(reinterpret_cast<const char*>(b64Buffer_.get()), payloadLength);

    uint8_t buffer[kKeyEntryMax];
    const size_t ivLength = b64Decode(message.ivText.data(), message.ivText.size(), buffer, sizeof(buffer));
    if (ivLength == 0) {
        refuseReceived(message, " Cannot decode (B64) IV. Message: ", deviceId, CORRUPT_DATA);
        return false;
    }
    message.iv.assign(reinterpret_cast<const char*>(buffer), ivLength);

    if (!message.descriptor.hasKeys) {
        refuseReceived(message, " No key entries found, decryption not possible. Message: ", deviceId, CORRUPT_DATA);
        return false;
    }
    std::string keyEntry;
    for (const auto& element : message.descriptor.keys) {
        const std::string& rid = element.rid.value;
        if (!element.isObject || !element.rid.ok) {
            refuseReceived(message, " Key entry of received message has a wrong type. Message: ", deviceId,
                           CORRUPT_DATA);
            return false;
        }
        if (!rid.empty() && rid[0] == 'G') {
            message.transaction.rollback();
            forgetReceivedRaw(message.job.sequence);
            return false;
        }
        if (rid == ownDeviceId_) {
            keyEntry = element.keyData.value;
            if (!element.keyData.ok) {
                refuseReceived(message, " Key entry of received message has a wrong type. Message: ", deviceId,
                               CORRUPT_DATA);
                return false;
            }
            break;
        }
    }
    if (keyEntry.empty()) {
        message.transaction.rollback();
        forgetReceivedRaw(message.job.sequence);
        if (message.kind == 0) {
            const std::string failure =
                " No key entry in Omemo header for this (own) device id. Message: " + message.summary();
            LOGGER(WARNING, kReceiveTag, failure, ", own device: ", ownDeviceId_);
            reportReceiveError(message.sender, deviceId, message.msgId, failure, NO_KEY_DATA_FOR_DEV, message.kind);
        }
        return false;
    }
    Utilities::trim(keyEntry);
    if (keyEntry.size() > kKeyEntryMax) {
        refuseReceived(message, " Key entry's proto buffer is too big (max. 500). Message: ", deviceId, CORRUPT_DATA);
        return false;
    }
    const size_t headerLength = b64Decode(keyEntry.data(), keyEntry.size(), buffer, sizeof(buffer));
    if (headerLength == 0) {
        refuseReceived(message, " Cannot decode (B64) proto buffer. Message: ", deviceId, CORRUPT_DATA);
        return false;
    }
    if (parseOmemoHeader(buffer, headerLength, &message.header) != SUCCESS) {
        message.transaction.rollback();
        const std::string failure = " ProtoBuffer decoding of received key entry failed. Message: " + message.summary();
        LOGGER(ERROR, kReceiveTag, failure);
        forgetReceivedRaw(message.job.sequence);
        reportReceiveError(message.sender, deviceId, message.msgId, failure, CORRUPT_DATA, message.kind);
        return false;
    }
    return true;
}

bool AppInterfaceImpl::decryptReceived(ReceivedMessage& message, std::string& text, std::string& subject,
                                       std::string& supplement)
{
    std::string plain;
    int32_t failure = decryptReceivedPlain(message, plain);
    if (failure == SUCCESS && parseStructuredMsg(plain, text, subject, supplement) != SUCCESS) {
        failure = CORRUPT_DATA;
    }
    Utilities::wipeString(plain);
    if (failure == SUCCESS) return true;
    if (message.nested) {
        message.rerun = true;
        return false;
    }
    failReceived(message, failure);
    return false;
}

int32_t AppInterfaceImpl::decryptReceivedPlain(ReceivedMessage& message, std::string& plain)
{
    if (!message.conv) {
        message.conv =
            DuziConversation::loadConversation(ownUser_, message.sender, message.deviceId, *store_, keptSession_);
    }
    DuziConversation& conv = *message.conv;
    if (conv.getErrorCode() != SUCCESS) return conv.getErrorCode();
    RatchetEncrypted input;
    input.encrypted = message.header.symmetrickey();
    input.mac = message.header.hmackey();
    auto messageKey = DuziRatchet::decrypt(&conv, message.header.ratchet(), *store_, input, nullptr, message.secondary);
    if (!messageKey) return conv.getErrorCode() != SUCCESS ? conv.getErrorCode() : CORRUPT_DATA;
    // A session set up from a one-time pre-key spends it when the state is
    // stored, not before: the supply before this message can still be
    // counted now. Without such a key the supply does not change and one
    // count after storing is enough.
    message.preKeySpent =
        conv.pendingPreKeyId() != 0 || (message.secondary && message.secondary->pendingPreKeyId() != 0);
    if (message.preKeySpent) {
        message.countBefore = KeyProvisioning::getNumberOfPreKeys(*store_, nullptr);
        if (message.countBefore < 0) {
            Utilities::wipeString(*messageKey);
            return DATABASE_ERROR;
        }
    }
    conv.setDecryptionTime(Utilities::getIsoTimeUtc(static_cast<long>(message.now)));
    const int32_t code = aesCbcDecrypt(*messageKey, message.iv, message.payload, &plain);
    Utilities::wipeString(*messageKey);
    if (code != SUCCESS) {
        LOGGER(ERROR, kReceiveTag, " <-- Symmetric decrypt failed.");
        return code;
    }
    if (!checkAndRemovePadding(&plain)) {
        LOGGER(ERROR, kReceiveTag, " <-- Padding check failed.");
        return MSG_PADDING_FAILED;
    }
    return SUCCESS;
}

CmdQueueInfo_ AppInterfaceImpl::receivedDelivery(const ReceivedMessage& message, std::string& text,
                                                 const std::string& subject, const std::string& supplement)
{
    const ReceivedDescriptor& descriptor = message.descriptor;
    DeliveredDescriptor delivered;
    delivered.sender = message.sender;
    delivered.addressFull = descriptor.addressFull.value;
    delivered.addressCc = descriptor.addressCc.value;
    delivered.addressFullCc = descriptor.addressFullCc.value;
    delivered.deviceId = message.deviceId;
    delivered.msgId = message.msgId;
    delivered.content = std::move(text);
    delivered.subject = subject;
    delivered.sibling = descriptor.sibling.value;
    delivered.msgType = message.header.messagetype() & 15U;

    CmdQueueInfo_ deliver;
    deliver.command = ReceivedTempMsg;
    deliver.text5 = deliveredDescriptorJson(delivered);
    deliver.text4 = supplement;
    deliver.intValue = static_cast<int32_t>(message.header.messagetype());
    Utilities::wipeString(delivered.content);
    Utilities::wipeString(text);
    return deliver;
}

bool AppInterfaceImpl::storeReceived(ReceivedMessage& message, std::string& text, const std::string& subject,
                                     const std::string& supplement)
{
    message.deliver = receivedDelivery(message, text, subject, supplement);
    CmdQueueInfo_& deliver = message.deliver;
    const int64_t now = message.now;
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
    // The message's hash is in the transaction already (checkReceivedSender).
    int32_t code = 0;
    if (message.secondary) {
        code = message.secondary->storeStagedMks(*store_);
        if (!StoreTransaction::failed(code)) {
            code = message.secondary->storeConversation(*store_);
        }
    }
    if (!StoreTransaction::failed(code)) {
        code = message.conv->storeStagedMks(*store_);
    }
    if (!StoreTransaction::failed(code)) {
        code = message.conv->storeConversation(*store_);
    }
    if (!StoreTransaction::failed(code)) {
        code = store_->insertTempMsg(deliver.text5, deliver.text4, deliver.intValue, &tempSequence);
    }
    if (StoreTransaction::failed(code) && message.nested) {
        message.rerun = true;
        return false;
    }
    if (StoreTransaction::failed(code)) {
        // The raw row stays: the next retry decrypts the message again.
        message.transaction.rollback();
        reportReceiveError(message.sender, message.deviceId, message.msgId, "Error while storing state data",
                           DATABASE_ERROR, message.kind);
        LOGGER(ERROR, kReceiveTag, " Error while storing state data, ", message.summary());
        return false;
    }
    message.purged = purged;
    deliver.sequence = tempSequence;
    // The mark is no part of the stored state: a later message that takes
    // this session must not report it again.
    message.signedPreKeyCreated = message.conv->signedPreKeyCreated();
    message.signedPreKeyId = message.conv->getSignedPreKeyId();
    message.conv->signedPreKeyCreated(0);
    return true;
}

void AppInterfaceImpl::checkPreKeysAfterReceive(ReceivedMessage& message)
{
    const int64_t now = message.now;
    const bool countDue = message.preKeySpent || isDue(lastPreKeyCount_, now, kPreKeyCountInterval);
    const int32_t countAfter = countDue ? KeyProvisioning::getNumberOfPreKeys(*store_, nullptr) : 0;
    if (countDue) {
        lastPreKeyCount_ = now;
    }
    if (!message.preKeySpent) {
        message.countBefore = countAfter;
    }
    if (countDue && (countAfter < message.countBefore || countAfter < KeyProvisioning::MIN_PRE_KEYS)) {
        LOGGER(INFO, kReceiveTag, " Available pre-keys after initial message: ", countAfter);
        auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
        if (local->isValid() && local->hasDHIs()) {
            KeyProvisioning::checkPreKeySupply(message.countBefore, ownDeviceId_, local->getDHIs(), *this);
        }
    }
}

void AppInterfaceImpl::notifySignedPreKeySession(ReceivedMessage& message)
{
    if (message.signedPreKeyCreated == 0) return;
    nlohmann::json health;
    Utilities::createHealthStatus(HEALTH_CODE_SIGNED_KEY_INFO, 0, "Using signed-pre key only to set up session (Bob).",
                                  std::to_string(message.signedPreKeyId),
                                  Utilities::getIsoTimeUtc(static_cast<long>(message.signedPreKeyCreated)), health);
    if (notifyCallback_) {
        notifyCallback_(0, message.sender + "/" + message.deviceId, health.dump());
    }
    message.signedPreKeyCreated = 0;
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
