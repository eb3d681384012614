// The code table: every name with its value and text, the engine's and the
// engine-less lookup, and the fixed texts for codes without an entry.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "dazerer/Constants.h"
#include "dazerer/interfaceApp/ErrorCodes.h"

namespace {

using namespace duzi;

// Pins the error code table from outside: the rows repeat every number and text as literals, so a
// change in the header or in the table shows up as a mismatch here. One test walks the rows
// through the engine's lookup and the engine-less one and then counts a freshly filled map. A
// second asks both lookups for numbers that have no row, and a third fills tables that already
// hold entries. The tests share only the constant rows, so they can run in any order.
struct CodeRow {
    // Takes the constant as the header defines it, while the next field repeats the number by
    // hand; the two are compared in the first test.
    int32_t name;
    int32_t value;
    // Points to a string literal, which lives as long as the program, so a row owns nothing. It
    // may be empty, as for -808, but is not null in any row.
    const char* text;
};

// Every name of the table; -906 and -907 appear under both of their names.
const CodeRow kRows[] = {
    {GENERIC_ERROR, -10, "Generic error code, unspecified error"},
    {VERSION_NOT_SUPPORTED, -11, "Unsupported protocol version"},
    {BUFFER_TOO_SMALL, -12, "Buffer too small to store some data"},
    {NO_OWN_ID, -14, "Found no own identity (crypto context data in database)"},
    {JS_FIELD_MISSING, -15, "Missing a required JSON field"},
    {NO_DEVS_FOUND, -16, "No registered OMEMO devices found for a user"},
    {NO_OT_KEY_FOUND, -17, "No one-time pre-key data in bundle (Alice role)"},
    {SESSION_NOT_INITED, -19, "Ratchet session not initialized"},
    {OLD_MESSAGE, -20, "Message too old to decrypt"},
    {CORRUPT_DATA, -21, "Some data is inconsistent or corrupt."},
    {CONVERSATION_EXISTS, -22, "Conversation exists while tyring to setup new one"},
    {MAC_CHECK_FAILED, -23, "HMAC check of encrypted message failed"},
    {MSG_PADDING_FAILED, -24, "Incorrect padding of decrypted message"},
    {SUP_PADDING_FAILED, -25, "Incorrect padding of decrypted supplementary data"},
    {NO_STAGED_KEYS, -26, "Not a real error, just to report that no staged keys available"},
    {RECEIVE_ID_WRONG, -27, "Receiver's long term id key hash mismatch"},
    {SENDER_ID_WRONG, -28, "Sender''s long term id key hash mismatch"},
    {RECV_DATA_LENGTH, -29, "Expected length of data does not match received length"},
    {WRONG_RECV_DEV_ID, -30, "Expected device id does not match actual device id"},
    {NOT_INITIALIZED, -31, "Library/app interface not initialized"},
    {DATA_MISSING, -32, "Some data for a function is missing"},
    {DATABASE_ERROR, -33, "SQLCipher/SQLite returned an error code"},
    {WRONG_THREAD, -34, "Function called from chat worker thread"},
    {PRE_KEY_HASH_WRONG, -35, "Pre-key check failed during setup of new conversation or re-keying"},
    {ILLEGAL_ARGUMENT, -36, "Value of an argument is illegal/out of range"},
    {CONTEXT_ID_MISMATCH, -37, "DUZI ratchet data is probably out of sync"},
    {NO_SIGNED_KEY_FOUND, -38, "signed pre-key id exists in bundle but no key data in key bundle from server (Alice role)"},
    {NO_KEY_BUNDLE_XMPP_ERROR, -39, "No key bundle, read failure due to XMPP error"},
    {NO_ID_BUNDLE, -40, "No long term identity key in bundle from XMPP server"},
    {NO_DEVS_XMPP_ERROR, -41, "No devices list, read failure due to XMPP error"},
    {NO_KEY_DATA_FOR_DEV, -42, "OMEMO header does not contain ratchet data for the device (RID)"},
    {NO_SIGNED_KEY_IN_DB, -43, "No signed pre-key data in local database"},
    {NO_OT_KEYS_IN_DB, -44, "No one-time keys in local database"},
    {NO_OT_KEY_FOUND_BOB, -45, "Offered one-time pre-key not found in Bob's local key bundles (Bob role)"},
    {NO_SIGNED_KEY_FOUND_BOB, -46, "Offered signed pre-key not found in Bob's local key bundle (Bob role)"},
    {DATABASE_ERROR_BOB, -47, "SQLCipher/SQLite returned an error code while reading Bob's local key bundle"},
    {NO_VALID_OMEMO_DEVICE, -48, "Send message function could not find a valid Omemo device"},
    {NO_ROSTER_AUTH, -49, "No roster entry for user or no permission (presence subscription)"},
    {PEP_GLOBAL_UNKNOWN, -50, "Global PEP status still unknown after load/set - not properly initialized or read failure"},
    {DEVICE_NOT_REST, -52, "Own device id not found on REST server"},
    {DEVICE_NOT_XMPP, -53, "Own device id not found on XMPP server"},
    {DEVICE_NOT_REPAIRED, -54, "Could not repair device data on servers"},
    {DUPLICATE_MESSAGE_RECEIVED, -55, "A Duplicate was detected when handling a received Mmessage"},
    {MESSAGE_HANDLING_TIMEOUT, -56, "Message Handling in limited mode ran into a timeout"},
    {NOT_IN_ROSTER, -57, "Cannot load Pep State from User not in Roster"},
    {PEP_INVALID_JID, -58, "Cannot Load Pep State from malformed jid"},
    {NOT_CONNECTED, -59, "Cannot load Pep state while not connected"},
    {PEP_STATUS_ITEM_NOT_FOUND, -60, "Could not load PEP State Item from Server. Not found."},
    {GENERIC_PEP_ERROR, -61, "Unknown Error loading PEP State"},
    {PEP_JID_MISSMATCH, -62, "Loaded PEP state was not from Target jid"},
    {PUBKEY_NO_SUCH_CURVE, -100, "Curve not supported"},
    {PUBKEY_KEY_TYPE_MISMATCH, -101, "Private and public key use different curves"},
    {PUBKEY_SIGNING_FAILED, -102, "Could not sign a pre-key"},
    {PUBKEY_PRE_KEY_VERIFY_FAILED, -103, "Could not verify a signed pre-key"},
    {IDENTITY_KEY_TYPE_MISMATCH, -200, "Their identity key and our identity key use different curve types"},
    {WRONG_BLK_SIZE, -300, "The IV or other data length did not match the cipher's block size"},
    {UNSUPPORTED_KEY_SIZE, -301, "Key size not supported for this cipher"},
    {XMPP_ERROR_BASE, -500, "XMPP base error code: -500 generic error"},
    {XMPP_NO_JID_NAME, -501, "No JID name set before starting the XMPP client"},
    {XMPP_CONNECTION_FAILED, -502, "Connection to XMPP server failed"},
    {XMPP_DISCONNECTED, -503, "XMPP server disconnected"},
    {XMPP_CANNOT_SEND, -504, "Cannot send message. Usually some wrong data (address or so)"},
    {XMPP_NO_CARBON_COPY, -505, "Enable Carbon Copy failed"},
    {XMPP_START_CLIENT_WRONG, -506, "Start client called without stopping client"},
    {XMPP_AUTH_FAILED, -507, "Connection to XMPP server failed, authentication error"},
    {ATTACHMENT_ERROR_BASE, -600, "Attachement base error code: -600 generic error"},
    {ATTACHMENT_DESCRIPTOR_CORRUPT, -601, "Not all necessary information available in descriptor"},
    {ATTACHMENT_HMAC_MISMATCH, -602, "Chunk HMAC check failed, processing aborted"},
    {ATTACHMENT_CHUNK_FILE, -603, "Chunk file not accessible, to small, etc"},
    {ATTACHMENT_CHUNK_CORRUPT, -604, "Chunk file corrupt, data read failed during encryption or decryption"},
    {ATTACHMENT_INDATA_CORRUPT, -605, "Attachment data (input file) is empty or not accessible"},
    {HEALTH_CODE_ERROR_BASE, -800, "Health base error code: -800 generic error"},
    {HEALTH_CODE_XMPP_DISCONNECTED, -801, "XMPP connection/server unexpected disconnect"},
    {HEALTH_CODE_XMPP_HEARTBEAT, -802, "XMPP client -> server heartbeat problem"},
    {HEALTH_CODE_CARBON_COPY, -803, "Enable carbon copy failed."},
    {HEALTH_CODE_QUERY_MSG, -804, "Failed to query messages."},
    {HEALTH_CODE_DEVICE_LIST_NODE, -805, "Creation of device list node failed."},
    {HEALTH_CODE_DEVICE_LIST_CREATE, -806, "Failed to create/update an Omemo device list."},
    {HEALTH_CODE_DEVICE_LIST_READ, -807, "Failed to read Omemo device list."},
    {HEALTH_CODE_DISCO_ERROR, -808, ""},
    {HEALTH_CODE_STATUS_NODE, -809, "Creation of global status node failed."},
    {HEALTH_CODE_STATUS_READ, -810, "Failed to read global status."},
    {HEALTH_CODE_STATUS_CREATE, -811, "Failed to create/update global status code."},
    {HEALTH_CODE_KEY_BUNDLE_NODE, -812, "Creation of Pep key bundle node failed."},
    {HEALTH_CODE_KEY_BUNDLE_ITEM, -813, "Publishing of Pep key bundle item failed."},
    {HEALTH_CODE_XMPP_DISCONNECT_DONE, -814, "Disconnect done as requested from app"},
    {HEALTH_CODE_XMPP_CONNECT_DONE, -815, "Connect to XMPP server done"},
    {HEALTH_CODE_XMPP_THREAD_FAILED, -816, "Cannot create a new XMPP receiver thread"},
    {HEALTH_CODE_XMPP_AUTH_FAILED, -817, "XMPP authentication failed"},
    {HEALTH_CODE_KEY_BUNDLE_READ, -818, "Read of Pep key bundle failed."},
    {HEALTH_CODE_SIGNED_KEY_INFO, -819, "Info about signed pre-key to setup conversation (Bob)."},
    {REST_CODE_ERROR_BASE, -900, "REST service base error code: -900 generic error"},
    {REST_DUPLICATE_DEVICE, -901, "REST server already has a device with this id, try another device id"},
    {REST_JSON_PARSE_ERROR, -902, "REST sent some illegal JSON that lead to a parse error"},
    {REST_JSON_IDENTITY_MISSING, -903, "Key bundle does not contain a long term identity key"},
    {REST_JSON_SIGNED_AND_OT_KEY_MISSING, -904, "Signed and one-time keys missing in key bundle"},
    {REST_JSON_SIGNATURE_MISSING, -905, "Signed key does not have a signature in key bundle"},
    {REST_JSON_SIGNATURE_KEY_MISSING, -906, "Signed key does not have key data in key bundle"},
    {REST_JSON_OT_KEY_MISSING, -906, "Signed key does not have key data in key bundle"},
    {REST_JSON_SIGNATURE_ID_MISSING, -907, "Signed key does not have a key id in key bundle"},
    {REST_JSON_OT_ID_MISSING, -907, "Signed key does not have a key id in key bundle"},
    {REST_NOT_AVAILABLE, -930, "No REST server available at all, either callback is null or some error happened"},
    {REST_HTTP_400, -931, "REST Server returned a 400"},
    {REST_HTTP_401, -932, "REST Server returned a 401"},
    {REST_HTTP_403, -933, "REST Server returned a 403"},
    {REST_HTTP_404, -934, "REST Server returned a 404"},
};

// Adds nothing to the fixture but a suite name. GoogleTest builds a new fixture object for each
// test, so no test sees an engine made by another.
class ErrorCodesTest : public enginetest::EngineFixture {};

// A mismatch does not end the loop, since EXPECT checks go on after a failure; one run therefore
// lists all the rows that differ.
TEST_F(ErrorCodesTest, EveryNameHasItsValueAndText)
{
    auto engine = makeEngine(false);
    // Has to move together with the rows: a new name needs a row and a higher count here. The
    // count is of names, not of distinct numbers.
    EXPECT_EQ(std::size(kRows), 106u);
    for (const auto& row : kRows) {
        // All rows pass through the same three checks, so a failure message needs the number to
        // show which row it came from. For -906 and -907 the number fits two rows.
        SCOPED_TRACE(row.value);
        // The lookups below go by the literal number, so this is the check that ties the
        // constant's name to it.
        EXPECT_EQ(row.name, row.value);
        EXPECT_EQ(engine->mapErrorCodeToString(row.value), row.text);
        EXPECT_EQ(mapErrorCodeToStringStatic(row.value), row.text);
    }
    // Starts empty, so its size after the call is the number of entries the fill itself put in.
    ErrorCodeMap map;
    _errorMapInitilize(map);
    // 106 names less the two second names for -906 and -907 leave 104 keys. The loop above can't
    // notice an entry that has no row; this count does.
    EXPECT_EQ(map.size(), 104u);
}

TEST_F(ErrorCodesTest, CodesWithoutEntryGiveTheUnknownTexts)
{
    auto engine = makeEngine(false);
    // -13, -18 and -51 are gaps inside the run from -10 to -62, -104 lies just past -103, and
    // -1000 is below the lowest row, -934. 19 and 101 are listed codes without their sign: a
    // lookup that ignored the sign would find -19 and -101 and return their texts.
    for (int32_t code : {0, -13, -18, -51, -104, 1, 19, 101, -1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(engine->mapErrorCodeToString(code), "Unknown error code.");
        // The two lookups agree on listed codes but differ here, so the suffix tells which of them
        // gave the answer.
        EXPECT_EQ(mapErrorCodeToStringStatic(code), "Unknown error code. (Static)");
    }
    // The empty text is an entry, not an unknown code.
    EXPECT_EQ(engine->mapErrorCodeToString(HEALTH_CODE_DISCO_ERROR), "");
    // The lookup receives only the number -906 and cannot tell the two names apart, so the
    // one-time key name yields the text that speaks of the signed key.
    EXPECT_EQ(engine->mapErrorCodeToString(REST_JSON_OT_KEY_MISSING),
              "Signed key does not have key data in key bundle");
}

TEST_F(ErrorCodesTest, FillingAgainKeepsTheTableAndWritesNothing)
{
    ErrorCodeMap map;
    // The entry has to be there before the fill: it shows whether filling inserts only absent keys
    // or overwrites present ones.
    map.emplace(NOT_INITIALIZED, "kept");
    _errorMapInitilize(map);
    EXPECT_EQ(map.at(NOT_INITIALIZED), "kept");
    // -31 is itself one of the 104 keys, so the fill adds 103 to the one already present; 105
    // would mean a key outside the table.
    EXPECT_EQ(map.size(), 104u);

    // Created before the engine, so that the lines written while the engine is made are captured
    // too.
    enginetest::LogCapture log;
    auto engine = makeEngine(false);
    EXPECT_EQ(log.count("errorMapInitialized size:104"), 1u);
    // Shows that the engine's single fill began with an empty table. The search text must match
    // the logged line exactly, including its missing space.
    EXPECT_EQ(log.count("errorMapInitializesize before:0"), 1u);
    // Baseline for the second call; it has to be read after the engine is made and before the
    // call.
    const size_t lines = log.lines().size();
    engine->errorMapInitialize();
    // Searches without the number, so a second fill would be counted whatever size it logged.
    EXPECT_EQ(log.count("errorMapInitialized size:"), 1u);
    EXPECT_EQ(log.lines().size(), lines + 1);  // only its entry trace
    // The engine has its own table: the "kept" entry went into the local map and does not appear
    // here.
    EXPECT_EQ(engine->mapErrorCodeToString(NOT_INITIALIZED), "Library/app interface not initialized");
}

} // namespace
