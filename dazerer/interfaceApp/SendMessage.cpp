// Carrying out a send job on the command thread: sessions for every device,
// one payload encryption per message, one ratchet-protected key per device.
//
// Wire form, as the other clients of the system decrypt it: the payload is
// AES-256-CBC with PKCS#7 under a fresh key and IV and carries no MAC of its
// own; only each device's copy of the key is authenticated by the ratchet.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/StoreTransaction.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/proto/OmemoHeader.pb.h"
#include "dazerer/KeyMessages.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "dazerer/util/Base64.h"

namespace duzi {

namespace {

constexpr uint64_t kSendTypeMask = 15;
constexpr int32_t kRatchetPreKeyMessage = 2;

// A REST bundle may come without a signed pre-key; such a device cannot be
// set up on this path.
std::unique_ptr<KeyBundle> sendBundleFromRecord(KeyProvisioning::KeyBundleOmemo& record)
{
    if (!record.identityKey || !record.signedPreKey || !record.signedPreKey->key || !record.signature) {
        return nullptr;
    }
    auto bundle = std::make_unique<KeyBundle>();
    bundle->identityKey = std::move(record.identityKey);
    bundle->signedPreKey = std::move(record.signedPreKey->key);
    bundle->signature = std::move(record.signature);
    bundle->preKeyId = 0;
    bundle->signedPreKeyId = record.signedPreKey->keyId;
    return bundle;
}

} // namespace

std::string AppInterfaceImpl::encodeB64(const std::string& data)
{
    const size_t needed = 2 * data.size() + 4;
    if (b64BufferSize_ < needed) {
        b64Buffer_ = std::make_unique<uint8_t[]>(needed);
        b64BufferSize_ = needed;
    }
    auto* out = reinterpret_cast<char*>(b64Buffer_.get());
    const size_t length = b64Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out, b64BufferSize_);
    return std::string(out, length);
}

// Send jobs queued one behind the other share one transaction and one
// commit, which writes the pages they share (a partner's record) once. No
// message goes out and no job is reported sent before that commit: a ratchet
// step that is not durable would hand a later message the same key.
//
// The jobs take no save points: in an encrypted store a save point copies,
// encrypted, every page a job touches, which costs what the shared commit
// saves. A job that fails instead rolls the whole group back; nothing of it
// was sent, so the jobs staged so far and the failed one then run again one
// by one, each with its own commit, and the failed one is reported on its
// own. Failures are rare; the repeated work is only theirs.
void AppInterfaceImpl::processSendJobs(const CmdQueueInfo_& job)
{
    StoreTransaction group(*store_);
    if (!hasXmppClient() || StoreTransaction::failed(group.begin())) {
        endSendJob(job, sendMessageToUser(job));
        return;
    }
    std::vector<StagedSend> staged;
    // Jobs taken from behind this one; they end with it.
    std::vector<std::unique_ptr<CmdQueueInfo_>> taken;
    LoadedConversations sessions;
    const CmdQueueInfo_* current = &job;
    for (;;) {
        StagedSend entry;
        entry.job = current;
        entry.sessions = &sessions;
        entry.code = sendMessageToUser(*current, &entry);
        if (entry.code == kSendAlone) {
            finishSends(group, staged);
            endSendJob(*current, sendMessageToUser(*current));
            return;
        }
        if (entry.code != SUCCESS) {
            group.rollback();
            // Their states are rolled back with it.
            sessions.clear();
            LOGGER(WARNING, __func__, " A send job of a group failed: its ", staged.size() + 1,
                   " jobs run again one by one");
            for (const auto& done : staged) {
                endSendJob(*done.job, sendMessageToUser(*done.job));
            }
            endSendJob(*current, sendMessageToUser(*current));
            return;
        }
        entry.errorInfo = getErrorInfo();
        staged.push_back(std::move(entry));
        current = nextOfGroup(job, staged.size(), taken);
        if (current == nullptr) {
            break;
        }
    }
    if (finishSends(group, staged) && !sessions.empty()) {
        // Every session left in the map is as it was read or stored.
        keptSession_ = std::move(std::prev(sessions.end())->second);
    }
}

bool AppInterfaceImpl::finishSends(StoreTransaction& group, std::vector<StagedSend>& staged)
{
    const bool committed = !StoreTransaction::failed(group.commit());
    if (!committed) {
        group.rollback();
        LOGGER(ERROR, __func__, " Ratchet states of ", staged.size(), " send jobs not stored, nothing sent");
        for (auto& entry : staged) {
            entry.message.reset();
            entry.code = DATABASE_ERROR;
            entry.errorInfo = "The message's state could not be stored.";
        }
    }
    for (auto& entry : staged) {
        setErrorInfo(entry.errorInfo);
        if (entry.message) {
            entry.code = xmppClient_->sendOmemoMessage(std::move(entry.message), entry.messageType);
            if (entry.code != SUCCESS) {
                setErrorInfo("Send message to XMPP server failed.");
            }
        }
        setErrorCode(entry.code);
        endSendJob(*entry.job, entry.code);
    }
    staged.clear();
    return committed;
}

int32_t AppInterfaceImpl::sendMessageToUser(const CmdQueueInfo_& job, StagedSend* staged)
{
    LOGGER(DEBUGGING, __func__, " --> ", job.text1);
    if (!hasXmppClient()) {
        setErrorCode(NOT_INITIALIZED);
        setErrorInfo("Library not initialized.");
        LOGGER(ERROR, __func__, " Library not initialized.");
        return NOT_INITIALIZED;
    }
    setErrorCode(SUCCESS);
    const auto messageType = static_cast<int32_t>(job.transportMsgId & kSendTypeMask);
    // Messages to the own account (sync, or a normal message addressed to
    // the own user) go to the sibling devices.
    const bool toSiblings = messageType == MSG_SYNC || job.toSibling;
    // A command to the own user (a ping of a new sibling) names its devices
    // in deviceIds.
    const bool siblingList = toSiblings && job.siblingDeviceIds && !job.siblingDeviceIds->empty();
    const std::list<std::string>* devices = siblingList ? job.siblingDeviceIds.get() : job.deviceIds.get();
    int32_t sessions = 0;
    // A job of a group reads and keeps its sessions in the group's map,
    // where the jobs before it left the ones they stored.
    LoadedConversations own;
    LoadedConversations& loaded = staged != nullptr && staged->sessions != nullptr ? *staged->sessions : own;
    // The sessions are read and the new states stored in one transaction
    // (one lock cycle and one commit). When it does not open, every read and
    // store stands on its own, as they would without it.
    // In a group of queued sends the job works in the group's transaction
    // (processSendJobs), and this one is never opened.
    StoreTransaction transaction(*store_);
    if (staged == nullptr) {
        transaction.begin();
    }
    if (devices != nullptr) {
        for (const auto& deviceId : *devices) {
            std::unique_ptr<DuziConversation>& conv = loaded[{job.text1, deviceId}];
            if (!conv) {
                conv = DuziConversation::loadConversation(ownUser_, job.text1, deviceId, *store_, keptSession_);
            }
            if (conv->isValid() && !conv->getRK().empty()) {
                ++sessions;
                continue;
            }
            loaded.erase({job.text1, deviceId});
            if (staged != nullptr) {
                // The group's transaction would hold the write lock over the
                // wait for a key bundle: the job runs alone after the group.
                return kSendAlone;
            }
            // A new session waits for a key bundle from a server: the
            // transaction, which holds the write lock, ends before that.
            if (StoreTransaction::failed(transaction.commit())) {
                transaction.rollback();
                setErrorCode(DATABASE_ERROR);
                setErrorInfo(deviceId);
                LOGGER(ERROR, __func__, " <-- Store transaction failed. Device id: ", deviceId);
                return DATABASE_ERROR;
            }
            std::unique_ptr<KeyBundle> bundle;
            if (hasRestServer()) {
                auto [restCode, record] = restServer_->readKeyBundle(localPartOf(job.text1), deviceId);
                (void)restCode;
                if (record) {
                    bundle = sendBundleFromRecord(*record);
                }
            }
            int xmppCode = SUCCESS;
            if (!bundle) {
                auto [record, code] = xmppClient_->readKeyBundle(job.text1, deviceId);
                xmppCode = code;
                if (code == SUCCESS && record) {
                    bundle = sendBundleFromRecord(*record);
                    if (!bundle) {
                        xmppCode = NO_KEY_BUNDLE_XMPP_ERROR;
                    }
                }
            }
            if (!bundle) {
                LOGGER(WARNING, "No pre-key bundle available for recipient ", job.text1, ", device id: ", deviceId,
                       ", code: ", xmppCode, ", skipping this device");
                setErrorCode(xmppCode);
                setErrorInfo(deviceId);
                continue;
            }
            const int32_t code =
                DuziPreKeyConnector::setupConversationAlice(ownUser_, job.text1, deviceId, std::move(bundle), *store_);
            if (code != SUCCESS) {
                setErrorCode(code);
                setErrorInfo(deviceId);
                return code;
            }
            ++sessions;
        }
    }
    LOGGER(DEBUGGING, __func__, " <-- ", sessions);
    if (sessions == 0) {
        // A job that reaches no device did not send anything.
        const int32_t code = getErrorCode();
        if (code != SUCCESS) {
            return code;
        }
        setErrorInfo("No device to send the message to.");
        return NO_VALID_OMEMO_DEVICE;
    }
    return sendMessageExisting(job, &loaded, &transaction, staged);
}

int32_t AppInterfaceImpl::sendMessageExisting(const CmdQueueInfo_& job, LoadedConversations* loaded,
                                              StoreTransaction* transaction, StagedSend* staged)
{
    LOGGER(DEBUGGING, __func__, " --> ", job.text1);
    auto message = std::make_unique<OmemoMsgData_>();
    message->sender = ownUser_;
    message->sourceDeviceId = ownDeviceId_;
    message->receiver = job.text1;
    message->messageId = job.text3;

    std::string plain = createStructuredMsg(job.text4, job.text5, job.text6, job.text7);

    uint8_t keyMaterial[48];
    if (GoodRandom::getRandomData(keyMaterial, sizeof(keyMaterial)) != static_cast<int>(sizeof(keyMaterial))) {
        Utilities::wipeMemory(keyMaterial, sizeof(keyMaterial));
        Utilities::wipeString(plain);
        setErrorCode(GENERIC_ERROR);
        setErrorInfo("Message encryption failed.");
        LOGGER(ERROR, __func__, " <-- No random data for the message key.");
        return GENERIC_ERROR;
    }
    std::string key(reinterpret_cast<const char*>(keyMaterial), 32);
    const std::string iv(reinterpret_cast<const char*>(keyMaterial) + 32, 16);
    Utilities::wipeMemory(keyMaterial, sizeof(keyMaterial));
    char ivText[64];
    const size_t ivLength =
        b64Encode(reinterpret_cast<const uint8_t*>(iv.data()), iv.size(), ivText, sizeof(ivText));
    message->iv.assign(ivText, ivLength);

    std::string encrypted;
    int32_t code = aesCbcEncrypt(key, iv, plain, &encrypted);
    const size_t plainSize = plain.size();
    Utilities::wipeString(plain);
    if (code != SUCCESS) {
        Utilities::wipeString(key);
        setErrorCode(code);
        setErrorInfo("Message encryption failed.");
        LOGGER(ERROR, __func__, " <-- Message encryption failed.");
        return code;
    }
    LOGGER(DEBUGGING, "sending - encrypted size: ", encrypted.size(), ", plain size: ", plainSize);
    message->payload = std::make_unique<std::string>(encodeB64(encrypted));
    message->keys = std::make_unique<std::list<std::unique_ptr<EncryptedKey>>>();
    const auto messageType = static_cast<uint32_t>(job.transportMsgId & kSendTypeMask);

    // Every device's new state is stored in one transaction, committed
    // before anything is sent (in a group: the group's, by processSendJobs).
    StoreTransaction ownTransaction(*store_);
    if (staged == nullptr && (transaction == nullptr || !transaction->isOpen())) {
        ownTransaction.begin();
        transaction = &ownTransaction;
    }

    // A ratchet step whose new state is not stored would hand the next
    // message the same key: a device whose state cannot be stored ends the
    // job before anything is sent. What stays in loaded is as stored, for a
    // later job of a group.
    std::string unstoredDevice;
    auto addKeys = [&](const std::list<std::string>* ids, const std::string& partner) {
        if (ids == nullptr) {
            return;
        }
        for (const auto& id : *ids) {
            if (!unstoredDevice.empty()) {
                return;
            }
            auto encryptedKey = std::make_unique<EncryptedKey>();
            encryptedKey->receiverDeviceId = id;
            std::unique_ptr<DuziConversation> conv;
            if (loaded != nullptr) {
                if (auto it = loaded->find({partner, id}); it != loaded->end()) {
                    conv = std::move(it->second);
                    loaded->erase(it);
                }
            }
            if (!conv) {
                conv = DuziConversation::loadConversation(ownUser_, partner, id, *store_);
            }
            if (!conv->isValid()) {
                continue;
            }
            if (buildOmemoKeyData(key, *conv, *encryptedKey, messageType) == SUCCESS) {
                if (conv->storeConversation(*store_) != SUCCESS) {
                    unstoredDevice = id;
                    return;
                }
                message->keys->push_back(std::move(encryptedKey));
                if (staged != nullptr && loaded != nullptr) {
                    (*loaded)[{partner, id}] = std::move(conv);
                }
            }
        }
    };
    addKeys(job.siblingDeviceIds.get(), ownUser_);
    addKeys(job.deviceIds.get(), job.text1);
    Utilities::wipeString(key);
    if (unstoredDevice.empty() && staged == nullptr && StoreTransaction::failed(transaction->commit())) {
        unstoredDevice = job.text1;
    }
    if (!unstoredDevice.empty()) {
        transaction->rollback();
        setErrorCode(DATABASE_ERROR);
        setErrorInfo(unstoredDevice);
        LOGGER(ERROR, __func__, " <-- Ratchet state not stored, nothing sent. Device id: ", unstoredDevice);
        return DATABASE_ERROR;
    }
    if (staged != nullptr) {
        // The message goes out once the group's commit has stored every
        // state.
        staged->message = std::move(message);
        staged->messageType = messageType;
        return SUCCESS;
    }

    code = xmppClient_->sendOmemoMessage(std::move(message), messageType);
    if (code != SUCCESS) {
        setErrorCode(code);
        setErrorInfo("Send message to XMPP server failed.");
    }
    return code;
}

int32_t AppInterfaceImpl::buildOmemoKeyData(const std::string& key, DuziConversation& conv,
                                            EncryptedKey& encryptedKey, uint32_t messageType)
{
    LOGGER(DEBUGGING, __func__, " --> ", messageType);
    OmemoHeader header;
    header.set_messagetype(messageType);
    RatchetData* ratchet = header.mutable_ratchet();
    RatchetEncrypted out;
    const int32_t code = DuziRatchet::encrypt(conv, key, std::string(), *ratchet, out, *store_);
    if (code != SUCCESS) {
        LOGGER(ERROR, __func__, " <-- Ratchet encryption failed. Code: ", code);
        return code;
    }
    conv.setEncryptionTime(Utilities::getIsoTimeUtc(static_cast<long>(currentTimeSeconds())));
    header.set_symmetrickey(out.encrypted);
    header.set_hmackey(out.mac);
    std::string serialized;
    if (serializeOmemoHeader(header, &serialized) != SUCCESS) {
        return GENERIC_ERROR;
    }
    encryptedKey.preKey = ratchet->ratchetmsgtype() == kRatchetPreKeyMessage;
    encryptedKey.keyData = encodeB64(serialized);
    Utilities::wipeString(serialized);
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

} // namespace duzi
