#pragma once
// Texts of the XMPP client: the refusal log text, the JSON keys of its
// notifications, and the namespaces of its stanza extensions and PEP nodes.
#include <string>

namespace duzi {

// Logged at warning level by operations that refuse to run.
inline const std::string XMPP_FUNCTION_FAILURE =
    "Function runs on gloox worker thread, or no JID, or server not connected.";

// JSON keys of the roster, subscription and presence notifications.
inline constexpr const char* ADDRESS = "address";
inline constexpr const char* ADDRESS_FULL = "address_full";
inline constexpr const char* SUBS_NAME = "name";
inline constexpr const char* SUBS_TYPE = "subs_type";
inline constexpr const char* SUBS_GROUP = "subs_group";
inline constexpr const char* SUBS_RES = "subs_res";
inline constexpr const char* SUBS_MSG = "subs_msg";
inline constexpr const char* ST_SUBS_REQUEST = "st_s_r";
inline constexpr const char* ST_ROSTER_LIST = "st_r_l";
inline constexpr const char* SUBS_ROSTER_DATA = "roster_data";
inline constexpr const char* ST_PRESENCE = "st_pres";
inline constexpr const char* ST_PRESENCE_TYPE = "st_pr_type";
inline constexpr const char* STATUS = "status";
inline constexpr const char* ST_PRESENCE_NODE = "st_pr_node";
inline constexpr const char* ST_PRESENCE_VER = "st_pr_ver";

// Resource suffix of a client in limited mode; removed from reported JIDs.
inline constexpr const char* LIMITED_MODE_POSTFIX = "_lim0";
inline constexpr const char* LIMIT_POSTFIX = LIMITED_MODE_POSTFIX;

// JSON keys of the message descriptor handed to Transport::receiveMessage.
inline constexpr const char* ADDRESS_CC = "address_cc";
inline constexpr const char* ADDRESS_FULL_CC = "address_full_cc";
inline constexpr const char* MESSAGE_ID = "msg_id";
inline constexpr const char* XMPP_ID = "xmpp_id";
inline constexpr const char* SIBLING_DEVICE = "sibling";
inline constexpr const char* SECURE = "sec";
inline constexpr const char* CONTENT = "content";
inline constexpr const char* SUBJECT = "subject";
inline constexpr const char* XMPP_CONTENT = "xmpp_content";
inline constexpr const char* OMEMO_SRC_ID = "o_src_id";
inline constexpr const char* OMEMO_IV = "o_iv";
inline constexpr const char* OMEMO_KEYS = "o_keys";
inline constexpr const char* OMEMO_PRE = "o_pre";
inline constexpr const char* OMEMO_RID = "o_rid";
inline constexpr const char* OMEMO_KEY_DATA = "o_k_d";

// The device-list status of a contact (Transport::notify with device check).
inline constexpr const char* ST_DEV_LIST = "st_d_l";
inline constexpr const char* DEVICE_LIST = "devices";
inline constexpr const char* DEVICE_ADD = "dev_add";
inline constexpr const char* DEVICE_ID = "dev_id";

// Texts of a global-status record that could not be loaded.
inline constexpr const char* PEP_WRONG_THREAD = "PEP: Trying to Call PEP load in Wrong Thread.";
inline constexpr const char* PEP_INVALID_JID_MESSAGE = "PEP: Invalid Username to load PEP State.";
inline constexpr const char* PEP_NOT_CONNECTED = "PEP: Not Connected to Server";
inline constexpr const char* PEP_NOT_IN_ROSTER = "PEP: Not in roster or no presence subscription.";
inline constexpr const char* PEP_ITEM_NOT_FOUND = "PEP: item not found on server.";
inline constexpr const char* PEP_READ_ERROR = "PEP: Error while reading global status.";
inline constexpr const char* PEP_ADDRESS_MISMATCH = "PEP: address mismatch.";

// Plain fallback bodies of OMEMO messages.
inline constexpr const char* ENCRYPTED_COMMAND = "Encrypted command";
inline constexpr const char* ENCRYPTED_MESSAGE = "Encrypted message";

// OMEMO (XEP-0384 version 0.3) and the node names formed from it.
inline const std::string OMEMO_BASIC_NS = "eu.siacs.conversations.axolotl";
inline const std::string OMEMO_DEVICE_LIST_NS = OMEMO_BASIC_NS + ".devicelist";
inline const std::string OMEMO_DEVICE_LIST_NOTIFY_NS = OMEMO_DEVICE_LIST_NS + "+notify";
inline const std::string OMEMO_BUNDLE_NS = OMEMO_BASIC_NS + ".bundles";

inline const std::string XMLNS_OMEMO = OMEMO_BASIC_NS;
// The node and element namespace of the users' global status.
inline const std::string GLOBAL_STATUS_PEP_NS = "urn:duzi:global-status:0";
inline const std::string XMLNS_STORE_HINT = "urn:xmpp:hints";
// Message archive management. The servers in use answer only version 2 of
// the protocol (version 1 queries get service-unavailable), so this is the
// version-2 namespace.
inline const std::string XMLNS_STORE_XEP313_1 = "urn:xmpp:mam:2";
// Result set management (XEP-0059): the archive's paging.
inline const std::string XMLNS_RSM = "http://jabber.org/protocol/rsm";

} // namespace duzi
