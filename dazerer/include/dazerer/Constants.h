#pragma once
// Result codes of the messaging library and the JSON keys shared by its parts.
// 0 is success, every error is negative.

#include <cstdint>

#include "dazerer/XmppConstants.h"

namespace duzi {

constexpr int32_t SUCCESS = 0;

// general
constexpr int32_t GENERIC_ERROR = -10;
constexpr int32_t VERSION_NOT_SUPPORTED = -11;
constexpr int32_t BUFFER_TOO_SMALL = -12;
constexpr int32_t NO_OWN_ID = -14;
constexpr int32_t NO_OT_KEY_FOUND = -17;
constexpr int32_t SESSION_NOT_INITED = -19;
constexpr int32_t CORRUPT_DATA = -21;
constexpr int32_t CONVERSATION_EXISTS = -22;
constexpr int32_t MAC_CHECK_FAILED = -23;
constexpr int32_t MSG_PADDING_FAILED = -24;
constexpr int32_t SUP_PADDING_FAILED = -25;
constexpr int32_t NO_STAGED_KEYS = -26;
constexpr int32_t NOT_INITIALIZED = -31;
constexpr int32_t DATA_MISSING = -32;
constexpr int32_t DATABASE_ERROR = -33;
constexpr int32_t WRONG_THREAD = -34;
constexpr int32_t PRE_KEY_HASH_WRONG = -35;
constexpr int32_t ILLEGAL_ARGUMENT = -36;
constexpr int32_t CONTEXT_ID_MISMATCH = -37;
constexpr int32_t NO_SIGNED_KEY_FOUND = -38;
constexpr int32_t NO_KEY_BUNDLE_XMPP_ERROR = -39;
constexpr int32_t NO_ID_BUNDLE = -40;
constexpr int32_t NO_DEVS_XMPP_ERROR = -41;
constexpr int32_t NO_SIGNED_KEY_IN_DB = -43;
constexpr int32_t NO_OT_KEYS_IN_DB = -44;
constexpr int32_t NO_OT_KEY_FOUND_BOB = -45;
constexpr int32_t NO_SIGNED_KEY_FOUND_BOB = -46;
constexpr int32_t DATABASE_ERROR_BOB = -47;
constexpr int32_t NO_ROSTER_AUTH = -49;
constexpr int32_t NOT_IN_ROSTER = -57;
constexpr int32_t PEP_INVALID_JID = -58;
constexpr int32_t NOT_CONNECTED = -59;
constexpr int32_t PEP_STATUS_ITEM_NOT_FOUND = -60;
constexpr int32_t GENERIC_PEP_ERROR = -61;
constexpr int32_t PEP_JID_MISSMATCH = -62;

// keys
constexpr int32_t PUBKEY_NO_SUCH_CURVE = -100;
constexpr int32_t PUBKEY_KEY_TYPE_MISMATCH = -101;
constexpr int32_t PUBKEY_SIGNING_FAILED = -102;
constexpr int32_t PUBKEY_PRE_KEY_VERIFY_FAILED = -103;
// A pre-key message names a device whose established session has another
// identity key; the message is refused and the session kept.
constexpr int32_t IDENTITY_KEY_CHANGED = -104;

// cipher
constexpr int32_t WRONG_BLK_SIZE = -300;
constexpr int32_t UNSUPPORTED_KEY_SIZE = -301;

// XMPP
constexpr int32_t XMPP_NO_JID_NAME = -501;
constexpr int32_t XMPP_CONNECTION_FAILED = -502;
constexpr int32_t XMPP_DISCONNECTED = -503;
constexpr int32_t XMPP_CANNOT_SEND = -504;
constexpr int32_t XMPP_NO_CARBON_COPY = -505;
constexpr int32_t XMPP_START_CLIENT_WRONG = -506;
constexpr int32_t XMPP_AUTH_FAILED = -507;

// health notifications
constexpr int32_t HEALTH_CODE_XMPP_DISCONNECTED = -801;
constexpr int32_t HEALTH_CODE_XMPP_HEARTBEAT = -802;
constexpr int32_t HEALTH_CODE_CARBON_COPY = -803;
constexpr int32_t HEALTH_CODE_QUERY_MSG = -804;
constexpr int32_t HEALTH_CODE_DEVICE_LIST_NODE = -805;
constexpr int32_t HEALTH_CODE_DEVICE_LIST_CREATE = -806;
constexpr int32_t HEALTH_CODE_DEVICE_LIST_READ = -807;
constexpr int32_t HEALTH_CODE_DISCO_ERROR = -808;
constexpr int32_t HEALTH_CODE_STATUS_NODE = -809;
constexpr int32_t HEALTH_CODE_STATUS_READ = -810;
constexpr int32_t HEALTH_CODE_STATUS_CREATE = -811;
constexpr int32_t HEALTH_CODE_KEY_BUNDLE_NODE = -812;
constexpr int32_t HEALTH_CODE_KEY_BUNDLE_ITEM = -813;
constexpr int32_t HEALTH_CODE_XMPP_DISCONNECT_DONE = -814;
constexpr int32_t HEALTH_CODE_XMPP_CONNECT_DONE = -815;
constexpr int32_t HEALTH_CODE_XMPP_THREAD_FAILED = -816;
constexpr int32_t HEALTH_CODE_XMPP_AUTH_FAILED = -817;
constexpr int32_t HEALTH_CODE_KEY_BUNDLE_READ = -818;

// REST key server
constexpr int32_t REST_NOT_AVAILABLE = -930;
constexpr int32_t REST_HTTP_400 = -931;
constexpr int32_t REST_HTTP_401 = -932;
constexpr int32_t REST_HTTP_403 = -933;
constexpr int32_t REST_HTTP_404 = -934;

// JSON key of the health-status record handed to the application.
inline constexpr const char* ST_HEALTH = "st_health";

} // namespace duzi

namespace duzi {

// attachments: chunked encryption and chunk checks
constexpr int32_t ATTACHMENT_ERROR_BASE = -600;
constexpr int32_t ATTACHMENT_DESCRIPTOR_CORRUPT = -601;
constexpr int32_t ATTACHMENT_HMAC_MISMATCH = -602;
constexpr int32_t ATTACHMENT_CHUNK_FILE = -603;
constexpr int32_t ATTACHMENT_CHUNK_CORRUPT = -604;
constexpr int32_t ATTACHMENT_INDATA_CORRUPT = -605;

// JSON keys of the chunk descriptor, its entries and the decryption result.
inline constexpr const char* CHUNKS = "chunks";
inline constexpr const char* CHUNK_SIZE = "chunk_size";
inline constexpr const char* CHUNK_NO = "chunk_number";
inline constexpr const char* CHUNK_FILE_SIZE = "chunk_file_size";
inline constexpr const char* FILENAME = "filename";
inline constexpr const char* AES_KEY = "aes_key";
inline constexpr const char* HMAC_KEY = "hmac_key";
inline constexpr const char* HMAC = "hmac";
inline constexpr const char* IV_CTR = "iv_ctr";
inline constexpr const char* OFFSET = "offset";
inline constexpr const char* DATA_LENGTH = "length";
// STATUS ("status") is shared with the XMPP notifications: XmppConstants.h.

} // namespace duzi

namespace duzi {

// Texts of the attachment codes; null for any other code.
inline const char* attachmentErrorText(int32_t code)
{
    switch (code) {
    case ATTACHMENT_ERROR_BASE: return "Attachement base error code: -600 generic error";
    case ATTACHMENT_DESCRIPTOR_CORRUPT: return "Not all necessary information available in descriptor";
    case ATTACHMENT_HMAC_MISMATCH: return "Chunk HMAC check failed, processing aborted";
    case ATTACHMENT_CHUNK_FILE: return "Chunk file not accessible, to small, etc";
    case ATTACHMENT_CHUNK_CORRUPT: return "Chunk file corrupt, data read failed during encryption or decryption";
    case ATTACHMENT_INDATA_CORRUPT: return "Attachment data (input file) is empty or not accessible";
    default: return nullptr;
    }
}

} // namespace duzi

namespace duzi {

// Codes of the engine (application interface, command queue, device checks,
// REST key server) that the parts above do not name yet. The chat module keeps
// a table of the same names with the same values.
constexpr int32_t JS_FIELD_MISSING = -15;
constexpr int32_t NO_DEVS_FOUND = -16;
constexpr int32_t OLD_MESSAGE = -20;
constexpr int32_t RECEIVE_ID_WRONG = -27;
constexpr int32_t SENDER_ID_WRONG = -28;
constexpr int32_t RECV_DATA_LENGTH = -29;
constexpr int32_t WRONG_RECV_DEV_ID = -30;
constexpr int32_t NO_KEY_DATA_FOR_DEV = -42;
constexpr int32_t NO_VALID_OMEMO_DEVICE = -48;
constexpr int32_t PEP_GLOBAL_UNKNOWN = -50;
constexpr int32_t DEVICE_NOT_REST = -52;
constexpr int32_t DEVICE_NOT_XMPP = -53;
constexpr int32_t DEVICE_NOT_REPAIRED = -54;
constexpr int32_t DUPLICATE_MESSAGE_RECEIVED = -55;
constexpr int32_t MESSAGE_HANDLING_TIMEOUT = -56;

constexpr int32_t IDENTITY_KEY_TYPE_MISMATCH = -200;

constexpr int32_t XMPP_ERROR_BASE = -500;

constexpr int32_t HEALTH_CODE_ERROR_BASE = -800;
constexpr int32_t HEALTH_CODE_SIGNED_KEY_INFO = -819;

constexpr int32_t REST_CODE_ERROR_BASE = -900;
constexpr int32_t REST_DUPLICATE_DEVICE = -901;
constexpr int32_t REST_JSON_PARSE_ERROR = -902;
constexpr int32_t REST_JSON_IDENTITY_MISSING = -903;
constexpr int32_t REST_JSON_SIGNED_AND_OT_KEY_MISSING = -904;
constexpr int32_t REST_JSON_SIGNATURE_MISSING = -905;
// The one-time key names share the values of the signed-key names.
constexpr int32_t REST_JSON_SIGNATURE_KEY_MISSING = -906;
constexpr int32_t REST_JSON_OT_KEY_MISSING = -906;
constexpr int32_t REST_JSON_SIGNATURE_ID_MISSING = -907;
constexpr int32_t REST_JSON_OT_ID_MISSING = -907;

// Message types, carried in the low four bits of a transport id.
constexpr int32_t MSG_NORMAL = 0;
constexpr int32_t MSG_CMD = 1;
constexpr int32_t MSG_SYNC = 2;

// Transport id of a plain message that was sent at once, never parked.
constexpr uint64_t TRANSPORT_ID_NON_SECURE = 256;

} // namespace duzi
