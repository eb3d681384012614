#pragma once
// The messaging library's numbers by name: result codes, health codes and
// the small flags the engine hands to the library. Codes the library defines
// are taken from it, so they cannot drift; the flags and states below that
// the library takes as plain integers are defined here.

#include <cstdint>

#include "dazerer/Constants.h"

namespace dazererkit {

struct DuziConstants {
    DuziConstants() = delete;

    // success results
    static constexpr int32_t SUCCESS = duzi::SUCCESS;
    static constexpr int32_t SUCCESS_NEW_CONTEXT = 1;
    static constexpr int32_t SUCCESS_DATA_REPAIRED = 2;

    // device scan flags
    static constexpr int32_t NO_SPECIFIC_ACTION = 0;
    static constexpr int32_t DEVICE_SCAN = 1;
    // check-and-repair tasks
    static constexpr int32_t CHECK_DATA_ONLY = 1;
    static constexpr int32_t CHECK_RESCAN_ONLY = 2;
    static constexpr int32_t CHECK_DATA_RESCAN = 3;
    // message types
    static constexpr int32_t MSG_NORMAL = duzi::MSG_NORMAL;
    static constexpr int32_t MSG_CMD = duzi::MSG_CMD;
    static constexpr int32_t MSG_SYNC = duzi::MSG_SYNC;
    static constexpr int32_t TRANSPORT_ID_NON_SECURE = static_cast<int32_t>(duzi::TRANSPORT_ID_NON_SECURE);
    static constexpr int32_t MAX_DEVICES_ACCOUNT = 10;
    // database lock states
    static constexpr int32_t DB_LOCK_DISABLED = 1;
    static constexpr int32_t DB_LOCK_ENABLED_FREE = 2;
    static constexpr int32_t DB_LOCK_ENABLED_SET_OWN = 3;
    static constexpr int32_t DB_LOCK_ENABLED_SET_OTHER = 4;
    // global presence states
    static constexpr int32_t GLOBAL_STATUS_UNKNOWN = 0;
    static constexpr int32_t GLOBAL_STATUS_ONLINE = 1;
    static constexpr int32_t GLOBAL_STATUS_AWAY = 2;
    static constexpr int32_t GLOBAL_STATUS_DND = 3;
    // phone presence states
    static constexpr int32_t GLOBAL_PHONE_UNKNOWN = 0;
    static constexpr int32_t GLOBAL_PHONE_FREE = 1;
    static constexpr int32_t GLOBAL_PHONE_CALL = 2;

    // general and protocol errors
    static constexpr int32_t GENERIC_ERROR = duzi::GENERIC_ERROR;
    static constexpr int32_t VERSION_NOT_SUPPORTED = duzi::VERSION_NOT_SUPPORTED;
    static constexpr int32_t BUFFER_TOO_SMALL = duzi::BUFFER_TOO_SMALL;
    static constexpr int32_t NO_OWN_ID = duzi::NO_OWN_ID;
    static constexpr int32_t JS_FIELD_MISSING = duzi::JS_FIELD_MISSING;
    static constexpr int32_t NO_DEVS_FOUND = duzi::NO_DEVS_FOUND;
    static constexpr int32_t NO_OT_KEY_FOUND = duzi::NO_OT_KEY_FOUND;
    static constexpr int32_t SESSION_NOT_INITED = duzi::SESSION_NOT_INITED;
    static constexpr int32_t OLD_MESSAGE = duzi::OLD_MESSAGE;
    static constexpr int32_t CORRUPT_DATA = duzi::CORRUPT_DATA;
    static constexpr int32_t CONVERSATION_EXISTS = duzi::CONVERSATION_EXISTS;
    static constexpr int32_t MAC_CHECK_FAILED = duzi::MAC_CHECK_FAILED;
    static constexpr int32_t MSG_PADDING_FAILED = duzi::MSG_PADDING_FAILED;
    static constexpr int32_t SUP_PADDING_FAILED = duzi::SUP_PADDING_FAILED;
    static constexpr int32_t NO_STAGED_KEYS = duzi::NO_STAGED_KEYS;
    static constexpr int32_t RECEIVE_ID_WRONG = duzi::RECEIVE_ID_WRONG;
    static constexpr int32_t SENDER_ID_WRONG = duzi::SENDER_ID_WRONG;
    static constexpr int32_t RECV_DATA_LENGTH = duzi::RECV_DATA_LENGTH;
    static constexpr int32_t WRONG_RECV_DEV_ID = duzi::WRONG_RECV_DEV_ID;
    static constexpr int32_t NOT_INITIALIZED = duzi::NOT_INITIALIZED;
    static constexpr int32_t DATA_MISSING = duzi::DATA_MISSING;
    static constexpr int32_t DATABASE_ERROR = duzi::DATABASE_ERROR;
    static constexpr int32_t WRONG_THREAD = duzi::WRONG_THREAD;
    static constexpr int32_t PRE_KEY_HASH_WRONG = duzi::PRE_KEY_HASH_WRONG;
    static constexpr int32_t ILLEGAL_ARGUMENT = duzi::ILLEGAL_ARGUMENT;
    static constexpr int32_t CONTEXT_ID_MISMATCH = duzi::CONTEXT_ID_MISMATCH;
    static constexpr int32_t NO_SIGNED_KEY_FOUND = duzi::NO_SIGNED_KEY_FOUND;
    static constexpr int32_t NO_KEY_BUNDLE_XMPP_ERROR = duzi::NO_KEY_BUNDLE_XMPP_ERROR;
    static constexpr int32_t NO_ID_BUNDLE = duzi::NO_ID_BUNDLE;
    static constexpr int32_t NO_DEVS_XMPP_ERROR = duzi::NO_DEVS_XMPP_ERROR;
    static constexpr int32_t NO_KEY_DATA_FOR_DEV = duzi::NO_KEY_DATA_FOR_DEV;
    static constexpr int32_t NO_SIGNED_KEY_IN_DB = duzi::NO_SIGNED_KEY_IN_DB;
    static constexpr int32_t NO_OT_KEYS_IN_DB = duzi::NO_OT_KEYS_IN_DB;
    static constexpr int32_t NO_OT_KEY_FOUND_BOB = duzi::NO_OT_KEY_FOUND_BOB;
    static constexpr int32_t NO_SIGNED_KEY_FOUND_BOB = duzi::NO_SIGNED_KEY_FOUND_BOB;
    static constexpr int32_t DATABASE_ERROR_BOB = duzi::DATABASE_ERROR_BOB;
    static constexpr int32_t NO_VALID_OMEMO_DEVICE = duzi::NO_VALID_OMEMO_DEVICE;
    static constexpr int32_t NO_ROSTER_AUTH = duzi::NO_ROSTER_AUTH;
    static constexpr int32_t PEP_GLOBAL_UNKNOWN = duzi::PEP_GLOBAL_UNKNOWN;
    static constexpr int32_t DEVICE_NOT_REST = duzi::DEVICE_NOT_REST;
    static constexpr int32_t DEVICE_NOT_XMPP = duzi::DEVICE_NOT_XMPP;
    static constexpr int32_t DEVICE_NOT_REPAIRED = duzi::DEVICE_NOT_REPAIRED;
    static constexpr int32_t DUPLICATE_MESSAGE_RECEIVED = duzi::DUPLICATE_MESSAGE_RECEIVED;
    static constexpr int32_t MESSAGE_HANDLING_TIMEOUT = duzi::MESSAGE_HANDLING_TIMEOUT;
    static constexpr int32_t NOT_IN_ROSTER = duzi::NOT_IN_ROSTER;
    static constexpr int32_t PEP_INVALID_JID = duzi::PEP_INVALID_JID;
    static constexpr int32_t NOT_CONNECTED = duzi::NOT_CONNECTED;
    static constexpr int32_t PEP_STATUS_ITEM_NOT_FOUND = duzi::PEP_STATUS_ITEM_NOT_FOUND;
    static constexpr int32_t GENERIC_PEP_ERROR = duzi::GENERIC_PEP_ERROR;
    static constexpr int32_t PEP_JID_MISSMATCH = duzi::PEP_JID_MISSMATCH;

    // key and cipher errors
    static constexpr int32_t PUBKEY_NO_SUCH_CURVE = duzi::PUBKEY_NO_SUCH_CURVE;
    static constexpr int32_t PUBKEY_KEY_TYPE_MISMATCH = duzi::PUBKEY_KEY_TYPE_MISMATCH;
    static constexpr int32_t PUBKEY_SIGNING_FAILED = duzi::PUBKEY_SIGNING_FAILED;
    static constexpr int32_t PUBKEY_PRE_KEY_VERIFY_FAILED = duzi::PUBKEY_PRE_KEY_VERIFY_FAILED;
    static constexpr int32_t IDENTITY_KEY_TYPE_MISMATCH = duzi::IDENTITY_KEY_TYPE_MISMATCH;
    static constexpr int32_t WRONG_BLK_SIZE = duzi::WRONG_BLK_SIZE;
    static constexpr int32_t UNSUPPORTED_KEY_SIZE = duzi::UNSUPPORTED_KEY_SIZE;

    // transport errors
    static constexpr int32_t XMPP_ERROR_BASE = duzi::XMPP_ERROR_BASE;
    static constexpr int32_t XMPP_NO_JID_NAME = duzi::XMPP_NO_JID_NAME;
    static constexpr int32_t XMPP_CONNECTION_FAILED = duzi::XMPP_CONNECTION_FAILED;
    static constexpr int32_t XMPP_DISCONNECTED = duzi::XMPP_DISCONNECTED;
    static constexpr int32_t XMPP_CANNOT_SEND = duzi::XMPP_CANNOT_SEND;
    static constexpr int32_t XMPP_NO_CARBON_COPY = duzi::XMPP_NO_CARBON_COPY;
    static constexpr int32_t XMPP_START_CLIENT_WRONG = duzi::XMPP_START_CLIENT_WRONG;
    static constexpr int32_t XMPP_AUTH_FAILED = duzi::XMPP_AUTH_FAILED;

    // attachment errors
    static constexpr int32_t ATTACHMENT_ERROR_BASE = duzi::ATTACHMENT_ERROR_BASE;
    static constexpr int32_t ATTACHMENT_DESCRIPTOR_CORRUPT = duzi::ATTACHMENT_DESCRIPTOR_CORRUPT;
    static constexpr int32_t ATTACHMENT_HMAC_MISMATCH = duzi::ATTACHMENT_HMAC_MISMATCH;
    static constexpr int32_t ATTACHMENT_CHUNK_FILE = duzi::ATTACHMENT_CHUNK_FILE;
    static constexpr int32_t ATTACHMENT_CHUNK_CORRUPT = duzi::ATTACHMENT_CHUNK_CORRUPT;
    static constexpr int32_t ATTACHMENT_INDATA_CORRUPT = duzi::ATTACHMENT_INDATA_CORRUPT;

    // health codes
    static constexpr int32_t HEALTH_CODE_ERROR_BASE = duzi::HEALTH_CODE_ERROR_BASE;
    static constexpr int32_t HEALTH_CODE_XMPP_DISCONNECTED = duzi::HEALTH_CODE_XMPP_DISCONNECTED;
    static constexpr int32_t HEALTH_CODE_XMPP_HEARTBEAT = duzi::HEALTH_CODE_XMPP_HEARTBEAT;
    static constexpr int32_t HEALTH_CODE_CARBON_COPY = duzi::HEALTH_CODE_CARBON_COPY;
    static constexpr int32_t HEALTH_CODE_QUERY_MSG = duzi::HEALTH_CODE_QUERY_MSG;
    static constexpr int32_t HEALTH_CODE_DEVICE_LIST_NODE = duzi::HEALTH_CODE_DEVICE_LIST_NODE;
    static constexpr int32_t HEALTH_CODE_DEVICE_LIST_CREATE = duzi::HEALTH_CODE_DEVICE_LIST_CREATE;
    static constexpr int32_t HEALTH_CODE_DEVICE_LIST_READ = duzi::HEALTH_CODE_DEVICE_LIST_READ;
    static constexpr int32_t HEALTH_CODE_DISCO_ERROR = duzi::HEALTH_CODE_DISCO_ERROR;
    static constexpr int32_t HEALTH_CODE_STATUS_NODE = duzi::HEALTH_CODE_STATUS_NODE;
    static constexpr int32_t HEALTH_CODE_STATUS_READ = duzi::HEALTH_CODE_STATUS_READ;
    static constexpr int32_t HEALTH_CODE_STATUS_CREATE = duzi::HEALTH_CODE_STATUS_CREATE;
    static constexpr int32_t HEALTH_CODE_KEY_BUNDLE_NODE = duzi::HEALTH_CODE_KEY_BUNDLE_NODE;
    static constexpr int32_t HEALTH_CODE_KEY_BUNDLE_ITEM = duzi::HEALTH_CODE_KEY_BUNDLE_ITEM;
    static constexpr int32_t HEALTH_CODE_XMPP_DISCONNECT_DONE = duzi::HEALTH_CODE_XMPP_DISCONNECT_DONE;
    static constexpr int32_t HEALTH_CODE_XMPP_CONNECT_DONE = duzi::HEALTH_CODE_XMPP_CONNECT_DONE;
    static constexpr int32_t HEALTH_CODE_XMPP_THREAD_FAILED = duzi::HEALTH_CODE_XMPP_THREAD_FAILED;
    static constexpr int32_t HEALTH_CODE_XMPP_AUTH_FAILED = duzi::HEALTH_CODE_XMPP_AUTH_FAILED;
    static constexpr int32_t HEALTH_CODE_KEY_BUNDLE_READ = duzi::HEALTH_CODE_KEY_BUNDLE_READ;
    static constexpr int32_t HEALTH_CODE_SIGNED_KEY_INFO = duzi::HEALTH_CODE_SIGNED_KEY_INFO;

    // key-server errors
    static constexpr int32_t REST_CODE_ERROR_BASE = duzi::REST_CODE_ERROR_BASE;
    static constexpr int32_t REST_DUPLICATE_DEVICE = duzi::REST_DUPLICATE_DEVICE;
    static constexpr int32_t REST_JSON_PARSE_ERROR = duzi::REST_JSON_PARSE_ERROR;
    static constexpr int32_t REST_JSON_IDENTITY_MISSING = duzi::REST_JSON_IDENTITY_MISSING;
    static constexpr int32_t REST_JSON_SIGNED_AND_OT_KEY_MISSING = duzi::REST_JSON_SIGNED_AND_OT_KEY_MISSING;
    static constexpr int32_t REST_JSON_SIGNATURE_MISSING = duzi::REST_JSON_SIGNATURE_MISSING;
    static constexpr int32_t REST_JSON_SIGNATURE_KEY_MISSING = duzi::REST_JSON_SIGNATURE_KEY_MISSING;
    static constexpr int32_t REST_JSON_OT_KEY_MISSING = duzi::REST_JSON_OT_KEY_MISSING;
    static constexpr int32_t REST_JSON_SIGNATURE_ID_MISSING = duzi::REST_JSON_SIGNATURE_ID_MISSING;
    static constexpr int32_t REST_JSON_OT_ID_MISSING = duzi::REST_JSON_OT_ID_MISSING;
    static constexpr int32_t REST_NOT_AVAILABLE = duzi::REST_NOT_AVAILABLE;
    static constexpr int32_t REST_HTTP_400 = duzi::REST_HTTP_400;
    static constexpr int32_t REST_HTTP_401 = duzi::REST_HTTP_401;
    static constexpr int32_t REST_HTTP_403 = duzi::REST_HTTP_403;
    static constexpr int32_t REST_HTTP_404 = duzi::REST_HTTP_404;
};

// The library's presence numbers are the ones the presence values carry.
static_assert(DuziConstants::GLOBAL_PHONE_FREE == 1 && DuziConstants::GLOBAL_PHONE_CALL == 2);
// The library accepts the non-secure transport id as a 32-bit value.
static_assert(duzi::TRANSPORT_ID_NON_SECURE == 256);

}  // namespace dazererkit
