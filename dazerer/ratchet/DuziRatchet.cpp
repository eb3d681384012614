/*
 * Encrypts and decrypts messages with a double ratchet whose state lives in DuziConversation: a
 * root key, a sending and a receiving chain, and staged keys for messages not yet received.
 * encrypt steps the sending chain once per message and starts a new chain when decrypt has seen a
 * new ratchet key from the peer. decrypt checks the header, chooses the primary or a secondary
 * conversation, and hands over to decryptInternal, which sets up sessions for pre-key messages,
 * tries staged keys, and then advances the receiving chain. Chain state moves on only after a
 * message has authenticated and decrypted. encrypt does not store the conversation; its caller
 * must.
 */
#include "dazerer/ratchet/DuziRatchet.h"

#include "HmacSha256.h"

#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"
#include "dazerer/DerivationLabels.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Digest.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Hkdf.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/proto/RatchetData.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <cstdio>
#include <cstring>

namespace duzi {

namespace {

constexpr size_t KEY_LENGTH = 32;
constexpr size_t IV_LENGTH = 16;
constexpr size_t STAGED_KEY_LENGTH = 80;  // MK || IV || MAC key
constexpr size_t HKDF_PREFIX = 32;
// The highest header version decrypt accepts and encrypt writes.
constexpr int32_t SUPPORTED_VERSION = 1;

// Flat view of a received header; the strings borrow from the caller's header
// and ciphertext record.
struct parsedMessage_ {
    int32_t msgType = 0;
    int32_t curveType = 0;
    int32_t useVersion = 0;
    uint32_t flags = 0;
    int32_t maxVersion = 1;
    // Np is the message's number in the sender's current chain, counted from 0. PNp is how many
    // messages the sender's previous chain held, which tells the receiver how many keys of that
    // chain to stage.
    int32_t Np = 0;
    int32_t PNp = 0;
    uint32_t contextId = 0;
    uint64_t contextIdLong = 0;
    const std::string* ratchetKey = nullptr;
    const std::string* mac = nullptr;
    int32_t localPreKeyId = 0;
    int32_t localSignedPreKeyId = 0;
    // Stays null, like remoteIdKey, unless the message type is 2 or 3, so check isPreKeyType
    // before dereferencing either.
    const std::string* remotePreKey = nullptr;
    const std::string* remoteIdKey = nullptr;
    const std::string* preKeyHash = nullptr;
    const std::string* encrypted = nullptr;
};

// Wipes a secret byte string when it goes out of scope.
struct Wiper {
    std::string& s;
    ~Wiper() { Utilities::wipeString(s); }
};

// Both types carry the sender's identity and base key. Type 3 marks a re-keying and is left out of
// the collision handling in decrypt, which looks at type 2 alone.
bool isPreKeyType(int32_t type) { return type == 2 || type == 3; }

// The 32 raw bytes used in header fields and hashes, not the 33-byte encoded form with its type
// byte.
std::string rawPublic(const DhPublicKey& key) { return key.getPublicKey(); }

std::string sha256Of(const std::string& data)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    sha256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

// The message keys of a chain key (seed = HMAC(CK, "0") through HKDF) and,
// when next is given, the chain key after it (HMAC(CK, "1")), both from one
// key schedule of the chain key.
void deriveMk(const std::string& chainKey, std::string& mk, std::string& iv, std::string& macKey,
              std::string* next = nullptr)
{
    const HmacSha256 ck(reinterpret_cast<const uint8_t*>(chainKey.data()), chainKey.size());
    // The character '0', byte 0x30, not a zero byte. Both ends must feed the same byte or every
    // message key differs.
    const uint8_t zero = '0';
    uint8_t seed[SHA256_DIGEST_LENGTH];
    ck.mac(&zero, 1, nullptr, 0, seed);
    if (next != nullptr) {
        const uint8_t one = '1';
        uint8_t step[SHA256_DIGEST_LENGTH];
        ck.mac(&one, 1, nullptr, 0, step);
        // The old chain key is wiped before the new one is assigned, since assign may move to
        // another buffer and leave the old bytes behind.
        Utilities::wipeString(*next);
        next->assign(reinterpret_cast<const char*>(step), sizeof(step));
        Utilities::wipeMemory(step, sizeof(step));
    }
    uint8_t out[STAGED_KEY_LENGTH];
    HKDF::deriveSecrets(seed, sizeof(seed), labelBytes(MSG_KEY_DERIVE), MSG_KEY_DERIVE_LENGTH, out, sizeof(out),
                        HKDF_PREFIX);
    Utilities::wipeMemory(seed, sizeof(seed));
    const char* p = reinterpret_cast<const char*>(out);
    // Bytes 0 to 31 are the message key, 32 to 47 the IV and 48 to 79 the MAC key.
    mk.assign(p, KEY_LENGTH);
    iv.assign(p + KEY_LENGTH, IV_LENGTH);
    macKey.assign(p + KEY_LENGTH + IV_LENGTH, KEY_LENGTH);
    Utilities::wipeMemory(out, sizeof(out));
}

// One root key step: the agreement of the peer's ratchet key with our own private one is mixed
// with the current root key, giving the next root key and a fresh chain key. It reads conv but
// does not change it, so the caller decides when to commit. The sender runs it with a new DHRs and
// the receiver with the matching new DHRr; both reach the same agreement.
int32_t deriveRkCk(const DuziConversation& conv, std::string& newRk, std::string& newCk)
{
    if (!conv.hasDHRr() || !conv.hasDHRs() || conv.getRK().empty()) {
        return SESSION_NOT_INITED;
    }
    if (conv.getRK().size() != KEY_LENGTH) {
        LOGGER(ERROR, __func__, " <-- root key of wrong length");
        return CORRUPT_DATA;
    }
    uint8_t dh[KEY_LENGTH];
    const int32_t r = EcCurve::calculateAgreement(conv.getDHRr(), conv.getDHRs().getPrivateKey(), dh, sizeof(dh));
    if (r < 0) {
        LOGGER(ERROR, __func__, " <-- agreement computation failed");
        Utilities::wipeMemory(dh, sizeof(dh));
        return r;
    }
    uint8_t out[2 * KEY_LENGTH];
    HKDF::deriveSecrets(dh, sizeof(dh), reinterpret_cast<const uint8_t*>(conv.getRK().data()), KEY_LENGTH,
                        labelBytes(RATCHET_DERIVE), RATCHET_DERIVE_LENGTH, out, sizeof(out), HKDF_PREFIX);
    Utilities::wipeMemory(dh, sizeof(dh));
    newRk.assign(reinterpret_cast<const char*>(out), KEY_LENGTH);
    newCk.assign(reinterpret_cast<const char*>(out) + KEY_LENGTH, KEY_LENGTH);
    Utilities::wipeMemory(out, sizeof(out));
    return SUCCESS;
}

// Covers the message ciphertext followed by the supplement ciphertext, and none of the header. An
// empty supplement adds no bytes.
std::string macOver(const std::string& macKey, const std::string& cipher, const std::string& supplementCipher)
{
    uint8_t out[SHA256_DIGEST_LENGTH];
    hmacSha256(reinterpret_cast<const uint8_t*>(macKey.data()), macKey.size(),
               reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size(),
               reinterpret_cast<const uint8_t*>(supplementCipher.data()), supplementCipher.size(), out);
    std::string result(reinterpret_cast<const char*>(out), sizeof(out));
    Utilities::wipeMemory(out, sizeof(out));
    return result;
}

void createWireMessageVx(DuziConversation& conv, RatchetData& header, int32_t useVersion)
{
    // A0 exists from Alice's setup until a message decrypts on the receiving chain, so each
    // message before that is type 2 and can set up the session on its own, even if earlier ones
    // are lost.
    int32_t type = conv.hasA0() ? 2 : 1;
    if (type == 2 && conv.isPerformReKey()) {
        type = 3;
        // Cleared at once, so a re-key request marks a single message as type 3 and the next ones
        // are type 2 again.
        conv.setPerformReKey(false);
        LOGGER(INFO, "Prepare rekey message data.");
    }
    header.set_ratchetmsgtype(type);
    header.set_curvetype(Curve25519);
    header.set_useversion(useVersion);
    // Takes Ns before encrypt increments it: the first message of a chain has number 0.
    header.set_np(conv.getNs());
    header.set_pnp(conv.getPNs());
    header.set_ratchet(rawPublic(conv.getDHRs().getPublicKey()));
    if (type != 1) {
        header.set_bobprekeyid(conv.getPreKeyId());
        header.set_bobsignedprekeyid(conv.getSignedPreKeyId());
        header.set_remoteidkey(rawPublic(conv.getDHIs().getPublicKey()));
        header.set_remoteprekey(rawPublic(conv.getA0().getPublicKey()));
    }
}

int32_t parseWireMsgVx(const RatchetData& header, parsedMessage_& msg)
{
    msg.msgType = header.ratchetmsgtype();
    msg.curveType = header.curvetype();
    msg.useVersion = header.useversion();
    msg.flags = header.flags();
    msg.Np = header.np();
    msg.PNp = header.pnp();
    // These pointers refer into header, which must outlive msg. An unset protobuf string reads as
    // empty, so a missing key field is caught by the length check in keyFieldsWellFormed.
    msg.ratchetKey = &header.ratchet();
    if (isPreKeyType(msg.msgType)) {
        msg.localPreKeyId = header.bobprekeyid();
        msg.localSignedPreKeyId = header.bobsignedprekeyid();
        msg.remotePreKey = &header.remoteprekey();
        msg.remoteIdKey = &header.remoteidkey();
    }
    return 0;
}

bool isPublicKeyField(const std::string& field)
{
    // The length is tested first, so that the bit test does not read past a short field.
    return field.size() == KEY_LENGTH && EcCurve::isTopBitClear(reinterpret_cast<const uint8_t*>(field.data()));
}

// Every key field of a header must be exactly 32 raw bytes with bit 255
// clear: the fields are outside the MAC, and a key with that bit set agrees
// like the genuine one but compares and stores as another.
bool keyFieldsWellFormed(const parsedMessage_& msg)
{
    if (!isPublicKeyField(*msg.ratchetKey)) {
        return false;
    }
    if (isPreKeyType(msg.msgType)) {
        return isPublicKeyField(*msg.remotePreKey) && isPublicKeyField(*msg.remoteIdKey);
    }
    return true;
}

// Authenticates before anything is decrypted, so a wrong key or altered ciphertext ends at the
// MAC. expectFail changes only the log level, since trying staged keys normally misses several
// times.
int32_t decryptAndCheck(const std::string& mk, const std::string& iv, const std::string& cipher,
                        const std::string& supplementCipher, const std::string& macKey, const std::string& mac,
                        std::string& plaintext, std::string* supplements, bool expectFail)
{
    const std::string computed = macOver(macKey, cipher, supplementCipher);
    // The length test must come first: the comparison reads CHECKED_MAC_LENGTH bytes from mac,
    // which may be shorter.
    if (mac.size() < DuziRatchet::CHECKED_MAC_LENGTH ||
        !constantTimeEqual(computed.data(), mac.data(), DuziRatchet::CHECKED_MAC_LENGTH)) {
        if (expectFail) {
            LOGGER(INFO, __func__, " <-- MAC check failed - expected.");
        } else {
            LOGGER(ERROR, __func__, " <-- MAC check failed.");
        }
        return MAC_CHECK_FAILED;
    }
    int32_t r = aesCbcDecrypt(mk, iv, cipher, &plaintext);
    if (r != SUCCESS) {
        LOGGER(ERROR, __func__, " <-- Decrypt failed.");
        return r;
    }
    if (!checkAndRemovePadding(&plaintext)) {
        LOGGER(ERROR, __func__, " <-- Padding check failed.");
        Utilities::wipeString(plaintext);
        return MSG_PADDING_FAILED;
    }
    if (!supplementCipher.empty() && supplements != nullptr) {
        r = aesCbcDecrypt(mk, iv, supplementCipher, supplements);
        if (r != SUCCESS) {
            LOGGER(ERROR, __func__, " <-- Decrypt failed (supplements).");
            return r;
        }
        if (!checkAndRemovePadding(supplements)) {
            LOGGER(ERROR, __func__, " <-- Padding check failed (supplements).");
            Utilities::wipeString(*supplements);
            return SUP_PADDING_FAILED;
        }
    }
    return SUCCESS;
}

// Stages the keys of messages from..to-1, gives the keys of message `to` and
// the chain key after it. Refuses a gap above the per-chain bound before
// deriving anything.
int32_t stageSkippedMessageKeys(DuziConversation& conv, int32_t from, int32_t to, const std::string& chainKey,
                                std::string& nextChainKey, std::string& mk, std::string& iv, std::string& macKey)
{
    // Computed in 64 bits so the difference of two header-controlled numbers cannot overflow. For
    // from 3 and to 5 the count is 2: keys 3 and 4 are staged, the caller gets the keys of 5, and
    // nextChainKey belongs to 6. With from equal to to nothing is staged. Callers ensure that to
    // is not below from.
    const int64_t count = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    if (count > DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN) {
        LOGGER(ERROR, __func__, " <-- Too many skipped messages: ", count);
        return CORRUPT_DATA;
    }
    std::string ckp = chainKey;
    // Entries are appended to conv's own list, and decryptInternal drops them again if the message
    // fails.
    std::list<std::string>& staged = conv.getEmptyStagedMks();
    for (int64_t n = 0; n < count; ++n) {
        std::string m;
        std::string i;
        std::string k;
        std::string next;
        deriveMk(ckp, m, i, k, &next);
        // trySkippedMessageKeys cuts the entry apart by offset, so this order of message key, IV
        // and MAC key must stay.
        std::string entry = m + i + k;
        staged.push_back(std::move(entry));
        Utilities::wipeString(m);
        Utilities::wipeString(i);
        Utilities::wipeString(k);
        Utilities::wipeString(ckp);
        ckp = std::move(next);
    }
    deriveMk(ckp, mk, iv, macKey, &nextChainKey);
    Utilities::wipeString(ckp);
    LOGGER(INFO, __func__, " Number of new staged keys: ", count);
    return SUCCESS;
}

// Looks for the key of a late message by trying the MAC key of each stored entry; the message
// number in the header plays no part. A failed load with no entries also gives NO_STAGED_KEYS, and
// the caller then goes on with the receiving chain.
int32_t trySkippedMessageKeys(DuziConversation& conv, const std::string& cipher, const std::string& supplementCipher,
                              const std::string& mac, std::string& plaintext, std::string* supplements,
                              SQLiteStoreConv& store)
{
    std::list<std::string> keys;
    const int32_t loaded = conv.loadStagedMks(keys, store);
    if (keys.empty()) {
        if (loaded != SUCCESS) {
            LOGGER(ERROR, __func__, " <-- Error reading MK: ", conv.getErrorCode(), ", DB code: ",
                   conv.getSqlErrorCode());
        }
        DuziConversation::clearStagedMks(keys, store);
        LOGGER(INFO, __func__, " <-- No staged keys.");
        return NO_STAGED_KEYS;
    }
    int32_t result = NO_STAGED_KEYS;
    for (const auto& entry : keys) {
        // Shorter entries cannot be cut into all three parts.
        if (entry.size() < STAGED_KEY_LENGTH) {
            continue;
        }
        std::string mk = entry.substr(0, KEY_LENGTH);
        std::string iv = entry.substr(KEY_LENGTH, IV_LENGTH);
        std::string macKey = entry.substr(KEY_LENGTH + IV_LENGTH);
        Wiper w1{mk};
        Wiper w2{iv};
        Wiper w3{macKey};
        result = decryptAndCheck(mk, iv, cipher, supplementCipher, macKey, mac, plaintext, supplements, true);
        if (result == SUCCESS) {
            // A staged key serves one message. A second copy of that message finds no key here and
            // must get past the number check in decryptInternal.
            conv.deleteStagedMk(entry, store);
            break;
        }
    }
    DuziConversation::clearStagedMks(keys, store);
    LOGGER(DEBUGGING, __func__, " <-- ", result == SUCCESS ? "matching MK found" : "no matching stored MK found.");
    return result;
}

// Decrypts with one particular conversation. The root key, CKr and Nr change only once the message
// has decrypted; DHRr is replaced earlier because deriveRkCk reads it from conv, and is put back
// on failure. The session setup for a pre-key message is not undone here. On failure the reason is
// left in conv's error code and null is returned.
std::unique_ptr<std::string> decryptInternal(DuziConversation& conv, const parsedMessage_& msg,
                                             const std::string& supplementCipher, SQLiteStoreConv& store,
                                             std::string* supplements)
{
    conv.setVersionNumber(msg.maxVersion);
    if (isPreKeyType(msg.msgType)) {
        // The constructors receive bare pointers without a length; keyFieldsWellFormed has already
        // made sure each field holds 32 bytes.
        auto idKey = std::make_unique<const Ec255PublicKey>(reinterpret_cast<const uint8_t*>(msg.remoteIdKey->data()));
        auto baseKey =
            std::make_unique<const Ec255PublicKey>(reinterpret_cast<const uint8_t*>(msg.remotePreKey->data()));
        conv.setContextId(msg.contextId);
        const int32_t r = DuziPreKeyConnector::setupConversationBob(&conv, msg.localPreKeyId, msg.localSignedPreKeyId,
                                                                    std::move(idKey), std::move(baseKey), store);
        if (r < 0) {
            conv.setErrorCode(r);
            return nullptr;
        }
        // Checked only after a fresh setup. For a repeated message (r is 1) DHRs may already have
        // been replaced by a later ratchet pair, and the hash would no longer match.
        if (r == 0) {
            // The sender hashed the pre-key it used, its DHRr; here that must be the DHRs the
            // setup has just installed. A difference means the id in the header led to another key
            // than the sender had. An absent hash fails the length test and counts as wrong.
            const bool hashOk = msg.preKeyHash != nullptr && msg.preKeyHash->size() == SHA256_DIGEST_LENGTH &&
                                conv.hasDHRs() &&
                                constantTimeEqual(msg.preKeyHash->data(),
                                                  sha256Of(rawPublic(conv.getDHRs().getPublicKey())).data(),
                                                  SHA256_DIGEST_LENGTH);
            if (!hashOk) {
                LOGGER(ERROR, "decryptInternal", " Pre-key hash check failed");
                conv.setErrorCode(PRE_KEY_HASH_WRONG);
                return nullptr;
            }
        }
    }
    if (!conv.hasDHIr()) {
        conv.setErrorCode(SESSION_NOT_INITED);
        return nullptr;
    }
    conv.setVersionNumber(msg.maxVersion);

    uint64_t contextIdLong = msg.contextIdLong != 0 ? msg.contextIdLong : msg.contextId;
    // Zero on either side means no id is known and skips the check; only two different non-zero
    // ids are out of sync.
    if (conv.getContextId() != 0 && contextIdLong != 0 && conv.getContextId() != contextIdLong) {
        LOGGER(ERROR, "decryptInternal", " <-- Context ID mismatch, message ignored, data out of sync: ",
               conv.getContextId(), ", ", contextIdLong);
        conv.setErrorCode(CONTEXT_ID_MISMATCH);
        return nullptr;
    }

    const std::string& cipher = *msg.encrypted;
    auto plaintext = std::make_unique<std::string>();
    // Bytes beyond the checked length are cut off and not compared, while a shorter MAC stays
    // short and is refused in decryptAndCheck.
    const std::string mac = msg.mac->substr(0, DuziRatchet::CHECKED_MAC_LENGTH);

    // Must come before the ratchet test below: a late message from an earlier chain carries that
    // chain's old ratchet key and would look like the start of a new chain. A match here leaves
    // the chains, Nr and A0 as they are.
    if (trySkippedMessageKeys(conv, cipher, supplementCipher, mac, *plaintext, supplements, store) == SUCCESS) {
        return plaintext;
    }

    const bool newRatchet = !conv.hasDHRr() || rawPublic(conv.getDHRr()) != *msg.ratchetKey;
    LOGGER(INFO, "Decrypt message from: ", conv.getPartner().getName(), "/", conv.getDeviceId(), " Nr: ", conv.getNr(),
           " Np: ", msg.Np, " PNp: ", msg.PNp, " newR: ", newRatchet);

    // Keys staged by an attempt that fails are dropped again, so a caller
    // that stores this conversation anyway never keeps them.
    std::list<std::string>& staged = conv.getEmptyStagedMks();
    const size_t stagedBefore = staged.size();
    auto dropNewStaged = [&staged, stagedBefore]() {
        while (staged.size() > stagedBefore) {
            Utilities::wipeString(staged.back());
            staged.pop_back();
        }
    };

    std::string ckp;
    std::string mk;
    std::string iv;
    std::string macKey;
    Wiper w1{ckp};
    Wiper w2{mk};
    Wiper w3{iv};
    Wiper w4{macKey};

    if (!newRatchet) {
        // The number is outside the MAC. One below the chain's next expected
        // number whose staged key did not match (above) is a duplicate or a
        // replay; taking it would move Nr back and break the chain.
        if (msg.Np < conv.getNr()) {
            LOGGER(ERROR, "decryptInternal", " <-- Message number below the chain's next one, refused. Nr: ",
                   conv.getNr(), ", Np: ", msg.Np);
            conv.setErrorCode(MAC_CHECK_FAILED);
            return nullptr;
        }
        // With Nr 3 and Np 5, messages 3 and 4 are staged, 5 is decrypted, and Nr ends at 6. With
        // Np equal to Nr nothing is staged.
        int32_t r = stageSkippedMessageKeys(conv, conv.getNr(), msg.Np, conv.getCKr(), ckp, mk, iv, macKey);
        if (r == SUCCESS) {
            r = decryptAndCheck(mk, iv, cipher, supplementCipher, macKey, mac, *plaintext, supplements, false);
        }
        if (r != SUCCESS) {
            LOGGER(ERROR, "decryptInternal", " <-- Old ratchet, decrypt failed, staged MK not stored.");
            dropNewStaged();
            conv.setErrorCode(r);
            return nullptr;
        }
    } else {
        // Check both gaps first: nothing is derived for a header that
        // claims more skipped messages than one chain may stage.
        const int64_t oldGap = static_cast<int64_t>(msg.PNp) - conv.getNr();
        if (oldGap > DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN || msg.Np > DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN) {
            LOGGER(ERROR, "decryptInternal", " <-- Too many skipped messages, PNp: ", msg.PNp, ", Np: ", msg.Np);
            conv.setErrorCode(CORRUPT_DATA);
            return nullptr;
        }
        // Messages still missing from the old chain must be staged before its CKr is replaced, or
        // they could never be decrypted. With Nr 4 and PNp 6 these are numbers 4 and 5. The helper
        // also yields the keys of number 6, which that chain never sent, so they are wiped. Its
        // only failure, too large a gap, was ruled out above.
        if (conv.getNr() < msg.PNp && !conv.getCKr().empty()) {
            std::string unusedCk;
            std::string unusedMk;
            std::string unusedIv;
            std::string unusedMac;
            stageSkippedMessageKeys(conv, conv.getNr(), msg.PNp, conv.getCKr(), unusedCk, unusedMk, unusedIv,
                                    unusedMac);
            Utilities::wipeString(unusedCk);
            Utilities::wipeString(unusedMk);
            Utilities::wipeString(unusedIv);
            Utilities::wipeString(unusedMac);
        }
        // Remains null if there was no ratchet key before, and the rollback then removes the new
        // one again.
        std::unique_ptr<const DhPublicKey> oldDHRr;
        if (conv.hasDHRr()) {
            oldDHRr = std::make_unique<const Ec255PublicKey>(conv.getDHRr().getPublicKeyPointer());
        }
        conv.setDHRr(std::make_unique<const Ec255PublicKey>(reinterpret_cast<const uint8_t*>(msg.ratchetKey->data())));
        std::string rkp;
        Wiper w5{rkp};
        std::string ck0;
        Wiper w6{ck0};
        int32_t r = deriveRkCk(conv, rkp, ck0);
        if (r != SUCCESS) {
            conv.setDHRr(std::move(oldDHRr));
            dropNewStaged();
            conv.setErrorCode(r);
            LOGGER(ERROR, "decryptInternal", " <-- New ratchet, failed to derive RKp/CKp, staged MK not stored.");
            return nullptr;
        }
        // A new chain counts from 0, so Np 2 stages numbers 0 and 1.
        r = stageSkippedMessageKeys(conv, 0, msg.Np, ck0, ckp, mk, iv, macKey);
        if (r == SUCCESS) {
            r = decryptAndCheck(mk, iv, cipher, supplementCipher, macKey, mac, *plaintext, supplements, false);
        }
        if (r != SUCCESS) {
            conv.setDHRr(std::move(oldDHRr));
            // Drops the keys staged for the old chain as well: the ratchet step did not happen, so
            // that chain is still current and can derive them again.
            dropNewStaged();
            conv.setErrorCode(r);
            LOGGER(ERROR, "decryptInternal", " <-- New ratchet, failed to decrypt, new staged MK not stored.");
            return nullptr;
        }
        conv.setRK(rkp);
        // Tells the next encrypt to generate its own new ratchet pair and start a new sending
        // chain against the DHRr just taken.
        conv.setRatchetFlag(true);
    }
    conv.setCKr(ckp);
    conv.setNr(msg.Np + 1);
    // The peer has shown that it holds the session, so later messages go out as type 1 without the
    // pre-key fields.
    conv.setA0(nullptr);
    return plaintext;
}

// Breaks the tie when both sides set up a session at the same time. Each compares the same two
// identity keys, and memcmp compares unsigned bytes, so the two sides get opposite answers and one
// of them is master. Equal keys, or no own identity, give false.
bool localIdKeyGreater(const parsedMessage_& msg, const DuziConversation& conv, SQLiteStoreConv& store)
{
    auto local = DuziConversation::loadLocalConversation(conv.getLocalUser(), store);
    if (!local->isValid() || !local->hasDHIs() || msg.remoteIdKey == nullptr) {
        return false;
    }
    const std::string own = rawPublic(local->getDHIs().getPublicKey());
    return std::memcmp(own.data(), msg.remoteIdKey->data(), KEY_LENGTH) > 0;
}

std::unique_ptr<DuziConversation> getSecondaryConv(DuziConversation& conv, const parsedMessage_& msg,
                                                   SQLiteStoreConv& store)
{
    // Looked up by the pre-key id, so repeated type 2 messages from one setup reach the same
    // secondary conversation instead of creating another.
    std::string devId = conv.lookupSecondaryDevId(msg.localPreKeyId);
    if (devId.empty()) {
        uint8_t bytes[4];
        GoodRandom::getRandomData(bytes, sizeof(bytes));
        const uint32_t number = Utilities::load32(bytes) & 0x7FFFFFFFU;
        char suffix[32];
        // Pre-key id 26 and random number 255 give "_1a_ff". The longest suffix is two underscores
        // and 16 hex digits, which fits the buffer.
        std::snprintf(suffix, sizeof(suffix), "_%x_%x", static_cast<unsigned>(msg.localPreKeyId), number);
        devId = conv.getDeviceId() + suffix;
        conv.saveSecondaryAddress(devId, msg.localPreKeyId);
        LOGGER(INFO, "getSecondaryConv", " New secondary device id: ", devId);
    }
    return DuziConversation::loadConversation(conv.getLocalUser(), conv.getPartner().getName(), devId, store);
}

} // namespace

int32_t DuziRatchet::encrypt(DuziConversation& conv, const std::string& message, const std::string& supplements,
                             RatchetData& header, RatchetEncrypted& out, SQLiteStoreConv& /*store*/)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (conv.getRK().empty()) {
        conv.setErrorCode(SESSION_NOT_INITED);
        return SESSION_NOT_INITED;
    }
    const bool newR = conv.getRatchetFlag();
    if (newR) {
        // deriveRkCk reads the pair from conv, so the new one has to be in place first. Its public
        // half goes into the header and makes the receiver take the same step.
        conv.setDHRs(EcCurve::generateKeyPair(Curve25519));
        if (!conv.hasDHRs()) {
            return GENERIC_ERROR;
        }
        std::string rk;
        std::string ck;
        Wiper w1{rk};
        Wiper w2{ck};
        const int32_t r = deriveRkCk(conv, rk, ck);
        if (r != SUCCESS) {
            return r;
        }
        conv.setRK(rk);
        conv.setCKs(ck);
        // Ns must be saved before it is reset. After four messages PNs becomes 4, and a receiver
        // whose Nr is 2 knows to stage numbers 2 and 3.
        conv.setPNs(conv.getNs());
        conv.setNs(0);
        // Later messages stay on this chain until decrypt sees a new ratchet key and sets the flag
        // again.
        conv.setRatchetFlag(false);
    }
    if (!conv.hasDHRs() || conv.getCKs().empty()) {
        conv.setErrorCode(SESSION_NOT_INITED);
        return SESSION_NOT_INITED;
    }
    std::string mk;
    std::string iv;
    std::string macKey;
    Wiper w1{mk};
    Wiper w2{iv};
    Wiper w3{macKey};
    std::string nextCk;
    Wiper w4{nextCk};
    // The next chain key is held back in nextCk until the message is complete, so a failed
    // encryption leaves CKs and Ns where they were.
    deriveMk(conv.getCKs(), mk, iv, macKey, &nextCk);

    int32_t r = aesCbcEncrypt(mk, iv, message, &out.encrypted);
    if (r != SUCCESS) {
        LOGGER(ERROR, __func__, " <-- Encryption failed.");
        return r;
    }
    // Removes supplements left in a reused out object; the MAC below covers whatever this field
    // holds.
    out.encryptedSupplements.clear();
    if (!supplements.empty()) {
        r = aesCbcEncrypt(mk, iv, supplements, &out.encryptedSupplements);
        if (r != SUCCESS) {
            LOGGER(ERROR, __func__, " <-- Encryption failed (supplements).");
            return r;
        }
    }
    Utilities::wipeString(mk);
    Utilities::wipeString(iv);
    out.mac = macOver(macKey, out.encrypted, out.encryptedSupplements);
    Utilities::wipeString(macKey);

    // The version number is the highest one the peer has announced. A peer at 3 still gets 1, our
    // own limit; 0 or less, as when none is known, also becomes 1.
    int32_t useVersion = conv.getVersionNumber() < SUPPORTED_VERSION ? conv.getVersionNumber() : SUPPORTED_VERSION;
    if (useVersion <= 0) {
        useVersion = SUPPORTED_VERSION;
    }
    createWireMessageVx(conv, header, useVersion);
    header.set_maxversion(SUPPORTED_VERSION);
    header.set_contextidlong(conv.getContextId());
    // With A0 set, DHRr is the pre-key taken from the peer's bundle; the hash lets the peer
    // confirm that it found the same key under the id.
    if (conv.hasA0() && conv.hasDHRr()) {
        header.set_prekeyhash(sha256Of(rawPublic(conv.getDHRr())));
    }
    LOGGER(DEBUGGING, "Encrypt message to: ", conv.getPartner().getName(), "/", conv.getDeviceId(),
           " Nr: ", conv.getNr(), " Np: ", conv.getNs(), " PNp: ", conv.getPNs(), " newR: ", newR);
    // Advanced last, after the header has taken the current Ns. Moving the chain key on means the
    // next message gets fresh keys.
    conv.setNs(conv.getNs() + 1);
    conv.setCKs(nextCk);
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

// Returns null on failure, with the reason in conv's error code unless conv itself is null.
// secondaryOut is set only when a secondary conversation was involved, and the caller then owns
// it.
std::unique_ptr<std::string> DuziRatchet::decrypt(DuziConversation* conv, const RatchetData& header,
                                                  SQLiteStoreConv& store, const RatchetEncrypted& rec,
                                                  std::string* supplementsOut,
                                                  std::unique_ptr<DuziConversation>& secondaryOut)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (conv == nullptr) {
        return nullptr;
    }
    parsedMessage_ msg;
    if (header.useversion() > SUPPORTED_VERSION) {
        conv->setErrorCode(VERSION_NOT_SUPPORTED);
        return nullptr;
    }
    msg.maxVersion = header.maxversion();
    msg.contextId = header.contextid();
    msg.contextIdLong = header.contextidlong();
    msg.preKeyHash = &header.prekeyhash();
    parseWireMsgVx(header, msg);

    if (rec.encrypted.empty()) {
        conv->setErrorCode(CORRUPT_DATA);
        return nullptr;
    }
    msg.encrypted = &rec.encrypted;
    msg.mac = &rec.mac;
    if (!keyFieldsWellFormed(msg)) {
        LOGGER(ERROR, __func__, " <-- Header key field malformed.");
        conv->setErrorCode(CORRUPT_DATA);
        return nullptr;
    }
    // The numbers are signed in the header and later serve as loop bounds and as the next Nr.
    if (msg.Np < 0 || msg.PNp < 0) {
        LOGGER(ERROR, __func__, " <-- Negative message number in header.");
        conv->setErrorCode(CORRUPT_DATA);
        return nullptr;
    }

    std::unique_ptr<DuziConversation> secondary;
    DuziConversation* target = conv;
    // Both sides have sent a setup: ours is still unanswered, since A0 is set, and the peer's has
    // arrived. The side with the greater identity key keeps its own session as primary and puts
    // the peer's into a secondary. The other side goes on with conv, where the peer's setup
    // replaces its own.
    if (msg.msgType == 2 && conv->hasA0() && localIdKeyGreater(msg, *conv, store)) {
        // The secondary session is new, so the device's pinned key is checked
        // against the primary conversation.
        const Ec255PublicKey remoteId(reinterpret_cast<const uint8_t*>(msg.remoteIdKey->data()));
        const int32_t pinned = DuziPreKeyConnector::checkPinnedIdentity(*conv, remoteId, store);
        if (pinned != SUCCESS) {
            conv->setErrorCode(pinned);
            return nullptr;
        }
        LOGGER(WARNING, __func__, " Collision detected, this is master");
        secondary = getSecondaryConv(*conv, msg, store);
        target = secondary.get();
    }
    auto plaintext = decryptInternal(*target, msg, rec.encryptedSupplements, store, supplementsOut);
    if (!plaintext) {
        // A pre-key is spent only with a stored state of a message that
        // decrypted.
        target->consumePreKeyOnStore(0);
    }

    // A plain message does not say which session it belongs to, so when the primary fails the
    // secondaries are tried in turn until one decrypts it or the list ends.
    if (msg.msgType == 1 && !plaintext) {
        for (int32_t index = 0;; ++index) {
            auto candidate = conv->getSecondaryRatchet(index, store);
            if (!candidate) {
                break;
            }
            LOGGER(INFO, __func__, " Using secondary ratchet context to decrypt message, idx: ", index + 1);
            plaintext = decryptInternal(*candidate, msg, rec.encryptedSupplements, store, supplementsOut);
            if (plaintext) {
                secondary = std::move(candidate);
                break;
            }
        }
    }
    if (secondary) {
        if (!plaintext) {
            // The caller looks at the primary conversation for the reason of a failure, so the
            // secondary's code is copied there.
            conv->setErrorCode(secondary->getErrorCode());
        }
        // The creation time of the signed pre-key used is moved to the primary and zeroed in the
        // secondary, so it is reported once.
        conv->signedPreKeyCreated(secondary->signedPreKeyCreated());
        secondary->signedPreKeyCreated(0);
        secondaryOut = std::move(secondary);
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return plaintext;
}

} // namespace duzi
