#pragma once
// The key names and fixed texts of the messaging library's JSON interface.
// They must match the library's side character for character: keys the
// library names itself are taken from it; the others are the texts it reads
// and writes without a name of its own. "deviceId" and "dev_id" are two
// different keys; "code", "error" and "type" are the health record's keys.

#include <string_view>

#include "dazerer/Constants.h"
#include "dazerer/XmppConstants.h"

namespace dazererkit {

struct DuziJsonTags {
    DuziJsonTags() = delete;

    static constexpr std::string_view ADDRESS = duzi::ADDRESS;
    static constexpr std::string_view ADDRESS_FULL = duzi::ADDRESS_FULL;
    static constexpr std::string_view ADDRESS_CC = duzi::ADDRESS_CC;
    static constexpr std::string_view ADDRESS_FULL_CC = duzi::ADDRESS_FULL_CC;
    static constexpr std::string_view MESSAGE_TYPE = "msg_type";
    static constexpr std::string_view MESSAGE_ID = duzi::MESSAGE_ID;
    static constexpr std::string_view XMPP_ID = duzi::XMPP_ID;
    static constexpr std::string_view CONTENT = duzi::CONTENT;
    static constexpr std::string_view XMPP_CONTENT = duzi::XMPP_CONTENT;
    static constexpr std::string_view SUBJECT = duzi::SUBJECT;
    static constexpr std::string_view SECURE = duzi::SECURE;
    static constexpr std::string_view STATUS = duzi::STATUS;
    static constexpr std::string_view ST_PRESENCE = duzi::ST_PRESENCE;
    static constexpr std::string_view ST_DEV_LIST = duzi::ST_DEV_LIST;
    static constexpr std::string_view ST_ROSTER_LIST = duzi::ST_ROSTER_LIST;
    static constexpr std::string_view ST_SUBS_REQUEST = duzi::ST_SUBS_REQUEST;
    static constexpr std::string_view ST_HEALTH = duzi::ST_HEALTH;
    static constexpr std::string_view ST_PRESENCE_TYPE = duzi::ST_PRESENCE_TYPE;
    static constexpr std::string_view ST_PRESENCE_NODE = duzi::ST_PRESENCE_NODE;
    static constexpr std::string_view ST_PRESENCE_VER = duzi::ST_PRESENCE_VER;
    static constexpr std::string_view DEVICE_LIST = duzi::DEVICE_LIST;
    static constexpr std::string_view DEVICE_ID = duzi::DEVICE_ID;
    static constexpr std::string_view DEVICE_ADD = duzi::DEVICE_ADD;
    static constexpr std::string_view DEVICE_ID_ALT = "deviceId";
    static constexpr std::string_view DEVICE_NAME = "deviceName";
    static constexpr std::string_view DEVICE_CREATION = "creationTime";
    static constexpr std::string_view DEVICE_HW_ID = "hwIdentifier";
    static constexpr std::string_view STATUS_CODE = "status_code";
    static constexpr std::string_view STATUS_MSG = "status_msg";
    static constexpr std::string_view SQL_CODE = "sqlErrorCode";
    static constexpr std::string_view SUBS_ROSTER_DATA = duzi::SUBS_ROSTER_DATA;
    static constexpr std::string_view SUBS_NAME = duzi::SUBS_NAME;
    static constexpr std::string_view SUBS_TYPE = duzi::SUBS_TYPE;
    static constexpr std::string_view SUBS_GROUP = duzi::SUBS_GROUP;
    static constexpr std::string_view SUBS_RES = duzi::SUBS_RES;
    static constexpr std::string_view SUBS_MSG = duzi::SUBS_MSG;
    static constexpr std::string_view HEALTH_CODE = "code";
    static constexpr std::string_view HEALTH_SUB_CODE = "sub_code";
    static constexpr std::string_view HEALTH_REASON = "reason";
    static constexpr std::string_view HEALTH_ERROR = "error";
    static constexpr std::string_view HEALTH_TYPE = "type";
    static constexpr std::string_view SIBLING_DEVICE = duzi::SIBLING_DEVICE;
    static constexpr std::string_view CHUNKS = duzi::CHUNKS;
    static constexpr std::string_view OFFSET = duzi::OFFSET;
    static constexpr std::string_view CHUNK_NO = duzi::CHUNK_NO;
    static constexpr std::string_view CHUNK_SIZE = duzi::CHUNK_SIZE;
    static constexpr std::string_view CHUNK_FILE_SIZE = duzi::CHUNK_FILE_SIZE;
    static constexpr std::string_view FILENAME = duzi::FILENAME;
    static constexpr std::string_view DATA_LENGTH = duzi::DATA_LENGTH;
    static constexpr std::string_view FILE_TYPE = "fileType";
    static constexpr std::string_view URI_REMOTE = "baseUriRemote";
    static constexpr std::string_view URI_LOCAL = "baseUriLocal";
    static constexpr std::string_view AES_KEY = duzi::AES_KEY;
    static constexpr std::string_view HMAC_KEY = duzi::HMAC_KEY;
    static constexpr std::string_view HMAC = duzi::HMAC;
    static constexpr std::string_view IV_CTR = duzi::IV_CTR;

    static constexpr std::string_view ENCRYPTED_COMMAND = duzi::ENCRYPTED_COMMAND;
    static constexpr std::string_view ENCRYPTED_MESSAGE = duzi::ENCRYPTED_MESSAGE;
    // The library holds this one as a run-time text; a test checks they agree.
    static constexpr std::string_view XMPP_FUNCTION_FAILURE =
        "Function runs on gloox worker thread, or no JID, or server not connected.";
    static constexpr std::string_view PEP_ADDRESS_MISMATCH = duzi::PEP_ADDRESS_MISMATCH;
    static constexpr std::string_view PEP_READ_ERROR = duzi::PEP_READ_ERROR;
    static constexpr std::string_view PEP_ITEM_NOT_FOUND = duzi::PEP_ITEM_NOT_FOUND;
    static constexpr std::string_view PEP_NOT_IN_ROSTER = duzi::PEP_NOT_IN_ROSTER;
    static constexpr std::string_view PEP_WRONG_THREAD = duzi::PEP_WRONG_THREAD;
    static constexpr std::string_view PEP_INVALID_JID_MESSAGE = duzi::PEP_INVALID_JID_MESSAGE;
    static constexpr std::string_view PEP_NOT_CONNECTED = duzi::PEP_NOT_CONNECTED;
};

}  // namespace dazererkit
