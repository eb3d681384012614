// Texts of the library codes, kept in one table for the engine and for the
// engine-less lookup.
#include "dazerer/interfaceApp/ErrorCodes.h"

#include <utility>

#include "dazerer/Constants.h"

namespace duzi {

namespace {

// Turns numeric library codes into readable texts. A constant table pairs each listed code with
// its text, and one function copies the rows into a map supplied by the caller. The lookup
// function fills a map of its own that way, searches it for one code and returns the text by
// value, with a fixed fallback for codes that have no row. Nothing here changes after start-up:
// the table is read-only and the lookup keeps no state between calls, so the calls need no set
// order. A new text needs just a new row, since both functions work from the table.
struct CodeText {
    // The rows are brace-initialised by position, so this member has to stay ahead of the text. It
    // is also the key in the filled map, which is why two rows with equal values compete for one
    // entry even when their constants have different names.
    int32_t code;
    const char* text;
};

// In range order: general, keys, identity, cipher, XMPP, attachments, health,
// REST. The one-time key names share -906 and -907 (and their texts) with the
// signed-key names.
constexpr CodeText kCodeTexts[] = {
        {GENERIC_ERROR, "Generic error code, unspecified error"},
        {VERSION_NOT_SUPPORTED, "Unsupported protocol version"},
        {BUFFER_TOO_SMALL, "Buffer too small to store some data"},
        {NO_OWN_ID, "Found no own identity (crypto context data in database)"},
        {JS_FIELD_MISSING, "Missing a required JSON field"},
        {NO_DEVS_FOUND, "No registered OMEMO devices found for a user"},
        {NO_OT_KEY_FOUND, "No one-time pre-key data in bundle (Alice role)"},
        {SESSION_NOT_INITED, "Ratchet session not initialized"},
        {OLD_MESSAGE, "Message too old to decrypt"},
        {CORRUPT_DATA, "Some data is inconsistent or corrupt."},
        {CONVERSATION_EXISTS, "Conversation exists while tyring to setup new one"},
        {MAC_CHECK_FAILED, "HMAC check of encrypted message failed"},
        {MSG_PADDING_FAILED, "Incorrect padding of decrypted message"},
        {SUP_PADDING_FAILED, "Incorrect padding of decrypted supplementary data"},
        {NO_STAGED_KEYS, "Not a real error, just to report that no staged keys available"},
        {RECEIVE_ID_WRONG, "Receiver's long term id key hash mismatch"},
        {SENDER_ID_WRONG, "Sender''s long term id key hash mismatch"},
        {RECV_DATA_LENGTH, "Expected length of data does not match received length"},
        {WRONG_RECV_DEV_ID, "Expected device id does not match actual device id"},
        {NOT_INITIALIZED, "Library/app interface not initialized"},
        {DATA_MISSING, "Some data for a function is missing"},
        {DATABASE_ERROR, "SQLCipher/SQLite returned an error code"},
        {WRONG_THREAD, "Function called from chat worker thread"},
        {PRE_KEY_HASH_WRONG, "Pre-key check failed during setup of new conversation or re-keying"},
        {ILLEGAL_ARGUMENT, "Value of an argument is illegal/out of range"},
        {CONTEXT_ID_MISMATCH, "DUZI ratchet data is probably out of sync"},
        {NO_SIGNED_KEY_FOUND, "signed pre-key id exists in bundle but no key data in key bundle from server (Alice role)"},
        {NO_KEY_BUNDLE_XMPP_ERROR, "No key bundle, read failure due to XMPP error"},
        {NO_ID_BUNDLE, "No long term identity key in bundle from XMPP server"},
        {NO_DEVS_XMPP_ERROR, "No devices list, read failure due to XMPP error"},
        {NO_KEY_DATA_FOR_DEV, "OMEMO header does not contain ratchet data for the device (RID)"},
        {NO_SIGNED_KEY_IN_DB, "No signed pre-key data in local database"},
        {NO_OT_KEYS_IN_DB, "No one-time keys in local database"},
        {NO_OT_KEY_FOUND_BOB, "Offered one-time pre-key not found in Bob's local key bundles (Bob role)"},
        {NO_SIGNED_KEY_FOUND_BOB, "Offered signed pre-key not found in Bob's local key bundle (Bob role)"},
        {DATABASE_ERROR_BOB, "SQLCipher/SQLite returned an error code while reading Bob's local key bundle"},
        {NO_VALID_OMEMO_DEVICE, "Send message function could not find a valid Omemo device"},
        {NO_ROSTER_AUTH, "No roster entry for user or no permission (presence subscription)"},
        {PEP_GLOBAL_UNKNOWN, "Global PEP status still unknown after load/set - not properly initialized or read failure"},
        {DEVICE_NOT_REST, "Own device id not found on REST server"},
        {DEVICE_NOT_XMPP, "Own device id not found on XMPP server"},
        {DEVICE_NOT_REPAIRED, "Could not repair device data on servers"},
        {DUPLICATE_MESSAGE_RECEIVED, "A Duplicate was detected when handling a received Mmessage"},
        {MESSAGE_HANDLING_TIMEOUT, "Message Handling in limited mode ran into a timeout"},
        {NOT_IN_ROSTER, "Cannot load Pep State from User not in Roster"},
        {PEP_INVALID_JID, "Cannot Load Pep State from malformed jid"},
        {NOT_CONNECTED, "Cannot load Pep state while not connected"},
        {PEP_STATUS_ITEM_NOT_FOUND, "Could not load PEP State Item from Server. Not found."},
        {GENERIC_PEP_ERROR, "Unknown Error loading PEP State"},
        {PEP_JID_MISSMATCH, "Loaded PEP state was not from Target jid"},
        {PUBKEY_NO_SUCH_CURVE, "Curve not supported"},
        {PUBKEY_KEY_TYPE_MISMATCH, "Private and public key use different curves"},
        {PUBKEY_SIGNING_FAILED, "Could not sign a pre-key"},
        {PUBKEY_PRE_KEY_VERIFY_FAILED, "Could not verify a signed pre-key"},
        {IDENTITY_KEY_TYPE_MISMATCH, "Their identity key and our identity key use different curve types"},
        {WRONG_BLK_SIZE, "The IV or other data length did not match the cipher's block size"},
        {UNSUPPORTED_KEY_SIZE, "Key size not supported for this cipher"},
        {XMPP_ERROR_BASE, "XMPP base error code: -500 generic error"},
        {XMPP_NO_JID_NAME, "No JID name set before starting the XMPP client"},
        {XMPP_CONNECTION_FAILED, "Connection to XMPP server failed"},
        {XMPP_DISCONNECTED, "XMPP server disconnected"},
        {XMPP_CANNOT_SEND, "Cannot send message. Usually some wrong data (address or so)"},
        {XMPP_NO_CARBON_COPY, "Enable Carbon Copy failed"},
        {XMPP_START_CLIENT_WRONG, "Start client called without stopping client"},
        {XMPP_AUTH_FAILED, "Connection to XMPP server failed, authentication error"},
        {ATTACHMENT_ERROR_BASE, "Attachement base error code: -600 generic error"},
        {ATTACHMENT_DESCRIPTOR_CORRUPT, "Not all necessary information available in descriptor"},
        {ATTACHMENT_HMAC_MISMATCH, "Chunk HMAC check failed, processing aborted"},
        {ATTACHMENT_CHUNK_FILE, "Chunk file not accessible, to small, etc"},
        {ATTACHMENT_CHUNK_CORRUPT, "Chunk file corrupt, data read failed during encryption or decryption"},
        {ATTACHMENT_INDATA_CORRUPT, "Attachment data (input file) is empty or not accessible"},
        {HEALTH_CODE_ERROR_BASE, "Health base error code: -800 generic error"},
        {HEALTH_CODE_XMPP_DISCONNECTED, "XMPP connection/server unexpected disconnect"},
        {HEALTH_CODE_XMPP_HEARTBEAT, "XMPP client -> server heartbeat problem"},
        {HEALTH_CODE_CARBON_COPY, "Enable carbon copy failed."},
        {HEALTH_CODE_QUERY_MSG, "Failed to query messages."},
        {HEALTH_CODE_DEVICE_LIST_NODE, "Creation of device list node failed."},
        {HEALTH_CODE_DEVICE_LIST_CREATE, "Failed to create/update an Omemo device list."},
        {HEALTH_CODE_DEVICE_LIST_READ, "Failed to read Omemo device list."},
        {HEALTH_CODE_DISCO_ERROR, ""},
        {HEALTH_CODE_STATUS_NODE, "Creation of global status node failed."},
        {HEALTH_CODE_STATUS_READ, "Failed to read global status."},
        {HEALTH_CODE_STATUS_CREATE, "Failed to create/update global status code."},
        {HEALTH_CODE_KEY_BUNDLE_NODE, "Creation of Pep key bundle node failed."},
        {HEALTH_CODE_KEY_BUNDLE_ITEM, "Publishing of Pep key bundle item failed."},
        {HEALTH_CODE_XMPP_DISCONNECT_DONE, "Disconnect done as requested from app"},
        {HEALTH_CODE_XMPP_CONNECT_DONE, "Connect to XMPP server done"},
        {HEALTH_CODE_XMPP_THREAD_FAILED, "Cannot create a new XMPP receiver thread"},
        {HEALTH_CODE_XMPP_AUTH_FAILED, "XMPP authentication failed"},
        {HEALTH_CODE_KEY_BUNDLE_READ, "Read of Pep key bundle failed."},
        {HEALTH_CODE_SIGNED_KEY_INFO, "Info about signed pre-key to setup conversation (Bob)."},
        {REST_CODE_ERROR_BASE, "REST service base error code: -900 generic error"},
        {REST_DUPLICATE_DEVICE, "REST server already has a device with this id, try another device id"},
        {REST_JSON_PARSE_ERROR, "REST sent some illegal JSON that lead to a parse error"},
        {REST_JSON_IDENTITY_MISSING, "Key bundle does not contain a long term identity key"},
        {REST_JSON_SIGNED_AND_OT_KEY_MISSING, "Signed and one-time keys missing in key bundle"},
        {REST_JSON_SIGNATURE_MISSING, "Signed key does not have a signature in key bundle"},
        {REST_JSON_SIGNATURE_KEY_MISSING, "Signed key does not have key data in key bundle"},
        {REST_JSON_SIGNATURE_ID_MISSING, "Signed key does not have a key id in key bundle"},
        {REST_NOT_AVAILABLE, "No REST server available at all, either callback is null or some error happened"},
        {REST_HTTP_400, "REST Server returned a 400"},
        {REST_HTTP_401, "REST Server returned a 401"},
        {REST_HTTP_403, "REST Server returned a 403"},
        {REST_HTTP_404, "REST Server returned a 404"},
};

} // namespace

// Adds the table's rows to whatever the caller's map already holds; it does not clear the map
// first. The map is the caller's, and so is any locking it needs while it is being filled. The
// rows are copied in one by one, so the cost grows with the table, and a caller that looks up
// texts often does better to fill one map and keep it than to fill it anew each time.
void _errorMapInitilize(ErrorCodeMap& map)
{
    // Walks the table from top to bottom, so row order matters just where two rows carry the same
    // code. In a map with unique keys, emplace leaves an existing entry alone: the upper row's
    // text stays, the lower one is dropped without a message, and a text the caller put in
    // beforehand survives as well. For the same reason a second run over the same map changes
    // nothing.
    for (const auto& entry : kCodeTexts) {
        map.emplace(entry.code, entry.text);
    }
}

// Answers from the table alone, so it works before an engine exists or after it is gone. For
// example, VERSION_NOT_SUPPORTED matches its row and gives "Unsupported protocol version". SUCCESS
// has no row, so a caller that passes it gets the fallback text and should test for success
// beforehand.
std::string mapErrorCodeToStringStatic(int32_t code)
{
    // Local on purpose of the lookup: each call has its own map, so concurrent calls share nothing
    // but the constant table and need no lock. The price is that the whole map is built and thrown
    // away for a single text, which suits an occasional error report better than a busy loop.
    ErrorCodeMap map;
    // Has to run before the search, because the map starts out empty and every code would
    // otherwise end in the fallback.
    _errorMapInitilize(map);
    // Using find keeps a miss distinguishable from a hit; operator[] would insert an empty text
    // for an unlisted code, and the fallback would never be reached.
    const auto found = map.find(code);
    // The end check comes first because the end iterator must not be dereferenced. The result is a
    // string of its own, so it stays valid after the local map is destroyed on return. The
    // "(Static)" suffix marks an answer that came from this lookup.
    return found != map.end() ? found->second : std::string("Unknown error code. (Static)");
}

} // namespace duzi
