#pragma once
// The JSON models of the chat module: attachment descriptors and chunks,
// notifications with their five records, commands and synchronisation, and
// the received-message descriptor. Shape and rules: JsonModel.h. A new model
// has every field absent (HealthStatusModel.code: 800; PresenceDataModel:
// empty texts and `invalid`). Models have no locks: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/HealthCode.h"
#include "DazErerKit/JsonModel.h"

namespace dazererkit {

// --- attachments ---------------------------------------------------------

struct ChunkDescriptorEncryptionModel {
    std::optional<std::string> aesKey;
    std::optional<int64_t> chunkFileSize;
    std::optional<int64_t> chunkNumber;
    std::optional<std::string> filename;
    std::optional<std::string> hmac;
    std::optional<std::string> hmacKey;
    std::optional<std::string> ivCtr;
};

// The engine's chunk descriptor. `status` is a boolean: the engine's 0 reads
// false, a negative code leaves it absent.
struct ChunkArrayModel {
    std::optional<int64_t> chunkSize;
    std::optional<std::vector<ChunkDescriptorEncryptionModel>> chunks;
    std::optional<bool> status;
};

// The attachment descriptor of a chat message. Its keys "chunkSize" and
// "fileName" differ from the engine's "chunk_size" and "filename".
struct AttachmentDescriptorModel {
    std::optional<std::string> baseUriLocal;
    std::optional<std::string> baseUriRemote;
    std::optional<int64_t> chunkSize;
    std::optional<std::vector<ChunkDescriptorEncryptionModel>> chunks;
    std::optional<std::string> fileName;
    std::optional<std::string> fileType;
};

// init(arrayModel:baseUriLocal:baseUriRemote:fileType:): chunks and chunk size
// from the engine's descriptor; fileName stays absent.
AttachmentDescriptorModel attachmentDescriptorFromArray(const ChunkArrayModel& arrayModel,
                                                        std::optional<std::string> baseUriLocal,
                                                        std::optional<std::string> baseUriRemote,
                                                        std::optional<std::string> fileType);

struct ChunkDescriptorDecryptionModel {
    std::optional<int64_t> length;
    std::optional<int64_t> offset;
    std::optional<bool> status;
};

struct AttachmentErrorModel {
    std::optional<int64_t> status;
};

// --- notification records --------------------------------------------------

struct DeviceModel {
    std::optional<bool> devAdd;
    std::optional<std::string> devId;
};

struct DeviceListModel {
    std::optional<std::string> address;
    std::optional<std::string> addressFull;
    std::optional<std::vector<DeviceModel>> devices;
};

struct HealthStatusModel {
    std::optional<std::string> error;
    std::optional<std::string> reason;
    std::optional<std::string> type;
    int64_t code = 800;  // required: 800 whenever "code" is missing or no integer

    // The health code's case; unknown for a code without one (also 800).
    HealthCode healthCode() const;
};

// All four fields required; rewritten on every read.
struct PresenceDataModel {
    std::string address;
    std::string addressFull;
    PresenceTypeModel stPrType = PresenceTypeModel::invalid;
    std::string status;

    // The device of the presence: the last non-empty "/" piece of
    // addressFull; none when there is none ("", "/").
    std::optional<std::string> deviceID() const;
};

// One device of a contact with its capabilities. Its keys are its field
// names. presenceType: an integer 0 to 8 sets it, another integer clears it,
// anything else (text, missing) keeps it.
struct OmemoDeviceModel {
    std::optional<std::string> capNode;
    std::optional<std::string> capVer;
    std::optional<std::string> deviceID;
    std::optional<bool> hasOmemo;
    std::optional<PresenceTypeModel> presenceType;
};

struct RosterDataModel {
    std::optional<std::string> address;
    std::optional<std::string> addressFull;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> subsGroup;
    std::optional<std::vector<std::string>> subsRes;
    std::optional<int64_t> subsType;

    // The subscription kinds of the entry's state number (RFC 6121 states,
    // seen from the own side).
    enum class SubscriptionType { outgoingRequest, incomingRequest, outgoingSubscribed, incomingSubscribed, illegal };
    // 0 the empty list, 1 to 8 their kinds, absent or out of range [illegal].
    std::vector<SubscriptionType> subscriptionType() const;
};

// The case name of a subscription kind.
std::string desc(RosterDataModel::SubscriptionType kind);
// The case names of a list, joined by ", "; "" for the empty list.
std::string desc(const std::vector<RosterDataModel::SubscriptionType>& kinds);

struct RosterDataListModel {
    std::optional<std::vector<RosterDataModel>> rosterData;
};

struct RosterSubscriptionRequestModel {
    std::optional<std::string> address;
    std::optional<std::string> addressFull;
    std::optional<std::vector<std::string>> subsGroup;
    std::optional<std::string> subsMsg;
};

// A notification of the engine; several sub-records may be present.
struct ChatLibNotificationModel {
    std::shared_ptr<DeviceListModel> stDL;
    std::shared_ptr<HealthStatusModel> stHealth;
    std::shared_ptr<PresenceDataModel> stPres;
    std::shared_ptr<RosterDataListModel> stRL;
    std::shared_ptr<RosterSubscriptionRequestModel> stSR;
};

// --- commands and synchronisation -------------------------------------------

// `time` is always replaced on reading: absent unless "time" is a date text.
struct CommandDataModel {
    std::optional<std::string> command;
    std::optional<Date> time;
};

struct SynchronizeDataModel {
    std::optional<std::string> command;
    std::optional<std::string> info;
    std::optional<std::string> orField;  // key "or"
    std::optional<Date> time;
};

struct CommandOrSyncModel {
    std::shared_ptr<CommandDataModel> cmd;
    std::shared_ptr<SynchronizeDataModel> sync;
};

// --- messages ---------------------------------------------------------------

// The descriptor of one outgoing message; absent fields are left out.
struct SendMessageModel {
    std::optional<std::string> address;
    std::optional<std::string> content;
    std::optional<std::string> msgId;
    std::optional<bool> sec;
};

struct ReceiveMessageModel {
    std::optional<std::string> address;
    std::optional<std::string> addressCc;
    std::optional<std::string> addressCcFull;
    std::optional<std::string> addressFull;
    std::optional<std::string> content;
    std::optional<std::string> devId;
    std::optional<std::string> msgId;
    std::optional<int64_t> msgType;
    std::optional<bool> sec;
    std::optional<bool> sibling;
    std::optional<std::string> subject;
    std::optional<std::string> xmppId;

    // The time in msgId (a time-based UUID), whole seconds; absent when msgId
    // is absent or no UUID text. Computed on every call.
    std::optional<Date> date() const;
};

// --- tables -----------------------------------------------------------------

template <> struct ModelTable<ChunkDescriptorEncryptionModel> {
    using M = ChunkDescriptorEncryptionModel;
    static constexpr auto fields = std::make_tuple(
        modelField("aes_key", &M::aesKey), modelField("chunk_file_size", &M::chunkFileSize),
        modelField("chunk_number", &M::chunkNumber), modelField("filename", &M::filename),
        modelField("hmac", &M::hmac), modelField("hmac_key", &M::hmacKey), modelField("iv_ctr", &M::ivCtr));
};
template <> struct ModelTable<ChunkArrayModel> {
    using M = ChunkArrayModel;
    static constexpr auto fields = std::make_tuple(
        modelField("chunk_size", &M::chunkSize), modelField("chunks", &M::chunks), modelField("status", &M::status));
};
template <> struct ModelTable<AttachmentDescriptorModel> {
    using M = AttachmentDescriptorModel;
    static constexpr auto fields = std::make_tuple(
        modelField("baseUriLocal", &M::baseUriLocal), modelField("baseUriRemote", &M::baseUriRemote),
        modelField("chunkSize", &M::chunkSize), modelField("chunks", &M::chunks),
        modelField("fileName", &M::fileName), modelField("fileType", &M::fileType));
};
template <> struct ModelTable<ChunkDescriptorDecryptionModel> {
    using M = ChunkDescriptorDecryptionModel;
    static constexpr auto fields = std::make_tuple(
        modelField("length", &M::length), modelField("offset", &M::offset), modelField("status", &M::status));
};
template <> struct ModelTable<AttachmentErrorModel> {
    using M = AttachmentErrorModel;
    static constexpr auto fields = std::make_tuple(modelField("status", &M::status));
};
template <> struct ModelTable<DeviceModel> {
    using M = DeviceModel;
    static constexpr auto fields = std::make_tuple(modelField("dev_add", &M::devAdd), modelField("dev_id", &M::devId));
};
template <> struct ModelTable<DeviceListModel> {
    using M = DeviceListModel;
    static constexpr auto fields = std::make_tuple(
        modelField("address", &M::address), modelField("address_full", &M::addressFull),
        modelField("devices", &M::devices));
};
template <> struct ModelTable<HealthStatusModel> {
    using M = HealthStatusModel;
    static constexpr auto fields = std::make_tuple(
        modelField("error", &M::error), modelField("reason", &M::reason), modelField("type", &M::type),
        modelField("code", &M::code));
};
template <> struct ModelTable<PresenceDataModel> {
    using M = PresenceDataModel;
    static constexpr auto fields = std::make_tuple(
        modelField("st_pr_type", &M::stPrType), modelField("address", &M::address),
        modelField("address_full", &M::addressFull), modelField("status", &M::status));
};
template <> struct ModelTable<OmemoDeviceModel> {
    using M = OmemoDeviceModel;
    static constexpr auto fields = std::make_tuple(
        modelField("capNode", &M::capNode), modelField("capVer", &M::capVer), modelField("deviceID", &M::deviceID),
        modelField("hasOmemo", &M::hasOmemo), modelField("presenceType", &M::presenceType));
};
template <> struct ModelTable<RosterDataModel> {
    using M = RosterDataModel;
    static constexpr auto fields = std::make_tuple(
        modelField("address", &M::address), modelField("address_full", &M::addressFull),
        modelField("name", &M::name), modelField("subs_group", &M::subsGroup), modelField("subs_res", &M::subsRes),
        modelField("subs_type", &M::subsType));
};
template <> struct ModelTable<RosterDataListModel> {
    using M = RosterDataListModel;
    static constexpr auto fields = std::make_tuple(modelField("roster_data", &M::rosterData));
};
template <> struct ModelTable<RosterSubscriptionRequestModel> {
    using M = RosterSubscriptionRequestModel;
    static constexpr auto fields = std::make_tuple(
        modelField("address", &M::address), modelField("address_full", &M::addressFull),
        modelField("subs_group", &M::subsGroup), modelField("subs_msg", &M::subsMsg));
};
template <> struct ModelTable<ChatLibNotificationModel> {
    using M = ChatLibNotificationModel;
    static constexpr auto fields = std::make_tuple(
        modelField("st_d_l", &M::stDL), modelField("st_health", &M::stHealth), modelField("st_pres", &M::stPres),
        modelField("st_r_l", &M::stRL), modelField("st_s_r", &M::stSR));
};
template <> struct ModelTable<CommandDataModel> {
    using M = CommandDataModel;
    static constexpr auto fields = std::make_tuple(modelField("command", &M::command), modelField("time", &M::time));
};
template <> struct ModelTable<SynchronizeDataModel> {
    using M = SynchronizeDataModel;
    static constexpr auto fields = std::make_tuple(
        modelField("command", &M::command), modelField("info", &M::info), modelField("or", &M::orField),
        modelField("time", &M::time));
};
template <> struct ModelTable<CommandOrSyncModel> {
    using M = CommandOrSyncModel;
    static constexpr auto fields = std::make_tuple(modelField("cmd", &M::cmd), modelField("sync", &M::sync));
};
template <> struct ModelTable<SendMessageModel> {
    using M = SendMessageModel;
    static constexpr auto fields = std::make_tuple(
        modelField("address", &M::address), modelField("content", &M::content), modelField("msg_id", &M::msgId),
        modelField("sec", &M::sec));
};
template <> struct ModelTable<ReceiveMessageModel> {
    using M = ReceiveMessageModel;
    static constexpr auto fields = std::make_tuple(
        modelField("address", &M::address), modelField("address_cc", &M::addressCc),
        modelField("address_full_cc", &M::addressCcFull), modelField("address_full", &M::addressFull),
        modelField("content", &M::content), modelField("dev_id", &M::devId), modelField("msg_id", &M::msgId),
        modelField("msg_type", &M::msgType), modelField("sec", &M::sec), modelField("sibling", &M::sibling),
        modelField("subject", &M::subject), modelField("xmpp_id", &M::xmppId));
};

} // namespace dazererkit
