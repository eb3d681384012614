// Encrypt plus decrypt of one 200-byte message in an established session:
// our double ratchet against libsignal-protocol-c (OpenSSL crypto provider).
// Two traffic patterns: one way (chain-key steps only) and alternating
// (every message turns the Diffie-Hellman ratchet).
//
// Both sides take the full per-message path on the same kind of storage, a
// keyed SQLCipher database (a private in-memory one, or files on tmpfs), and
// both have their crypto set up once:
// - libsignal: its crypto provider fetches OpenSSL's HMAC, SHA-512 and AES
//   objects once. session_cipher_encrypt loads the session record through
//   the session-store callbacks (one SELECT), runs the ratchet and stores the
//   serialised record (one INSERT OR REPLACE); the message goes to its wire
//   bytes and is parsed from them on the receiving side, where
//   session_cipher_decrypt loads, ratchets and stores the same way.
// - ours ("ours"): the sender loads the conversation from our ratchet store
//   (SQLiteStoreConv, one SELECT, the JSON record parsed), encrypts and
//   stores the record again before the message leaves; the header goes to
//   its protobuf bytes. The receiver parses the header, loads the
//   conversation, decrypts (the ratchet looks up and purges staged keys in
//   the store) and stores staged keys and conversation before the plaintext
//   is handed on. Each side runs in one transaction, as the engine's send
//   and receive jobs do.
// On files ("db file on tmpfs") both pay encrypted pages and the write-ahead
// log with its synced commit (the sync itself is free on tmpfs). One further
// figure of ours for context: the ratchet alone on conversations kept loaded
// ("state in memory", nothing loaded or stored).

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/StoreTransaction.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/proto/RatchetData.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal/key_helper.h>
#include <signal/protocol.h>
#include <signal/session_builder.h>
#include <signal/session_cipher.h>
#include <signal/session_pre_key.h>
#include <signal/signal_protocol.h>
#include <sqlcipher/sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMessageSize = 200;

const std::string& message()
{
    static const std::string m = [] {
        std::string s(kMessageSize, '\0');
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] = static_cast<char>('a' + i % 26);
        }
        return s;
    }();
    return m;
}

// ---------------------------------------------------------------- ours

namespace ours {

using namespace duzi;

class Party {
public:
    // An empty path: the store's private in-memory database.
    Party(std::string name, std::string deviceId, const std::string& dbPath)
        : name_(std::move(name)), deviceId_(std::move(deviceId))
    {
        store_.setKey(std::string(32, 'k'));
        ok_ = store_.openStore(dbPath) == 0;
        identity_ = EcCurve::generateKeyPair(Curve25519);
        auto local = DuziConversation::loadLocalConversation(name_, store_);
        local->setDHIs(std::make_unique<const DhKeyPair>(*identity_));
        local->setLocalDeviceId(deviceId_);
        ok_ = ok_ && local->storeConversation(store_) == 0;
        signedPreKey_ = PreKeys::generateSignedPreKey(identity_->getPrivateKey(), store_);
        ok_ = ok_ && signedPreKey_ != nullptr;
    }

    bool ok() const { return ok_; }

    int32_t startSessionWith(const Party& peer)
    {
        auto b = std::make_unique<KeyBundle>();
        b->identityKey = copy(peer.identity_->getPublicKey());
        b->signedPreKey = copy(peer.signedPreKey_->keyPair->getPublicKey());
        b->signature = std::make_unique<std::string>(*peer.signedPreKey_->signature);
        b->signedPreKeyId = peer.signedPreKey_->keyId;
        return DuziPreKeyConnector::setupConversationAlice(name_, peer.name_, peer.deviceId_, std::move(b), store_);
    }

    // Encrypts for peer; the wire header and body. With persist the state
    // is loaded before and stored after, else the loaded one is kept.
    bool send(const Party& peer, bool persist, const std::string& text, std::string& header, RatchetEncrypted& body)
    {
        StoreTransaction transaction(store_);
        if (!begin(transaction, persist)) {
            return false;
        }
        DuziConversation& conv = conversation(peer, persist);
        RatchetData data;
        if (DuziRatchet::encrypt(conv, text, std::string(), data, body, store_) != SUCCESS) {
            return false;
        }
        return (!persist || (conv.storeConversation(store_) == 0 && commit(transaction))) &&
               data.SerializeToString(&header);
    }

    bool receive(const Party& peer, bool persist, const std::string& header, const RatchetEncrypted& body,
                 std::string& plain)
    {
        RatchetData data;
        if (!data.ParseFromString(header)) {
            return false;
        }
        StoreTransaction transaction(store_);
        if (!begin(transaction, persist)) {
            return false;
        }
        DuziConversation& conv = conversation(peer, persist);
        std::unique_ptr<DuziConversation> secondary;
        auto text = DuziRatchet::decrypt(&conv, data, store_, body, nullptr, secondary);
        if (!text || (persist && (conv.storeStagedMks(store_) != 0 || conv.storeConversation(store_) != 0 ||
                                  !commit(transaction)))) {
            return false;
        }
        plain = std::move(*text);
        return true;
    }

private:
    // As the engine's send and receive jobs do, each side runs in one of the
    // store's transactions (rolled back unless committed): the state is
    // loaded, the staged keys read and the new state stored, then committed
    // before the message leaves or the plaintext is handed on.
    static bool begin(StoreTransaction& transaction, bool persist)
    {
        return !persist || !StoreTransaction::failed(transaction.begin());
    }
    static bool commit(StoreTransaction& transaction) { return !StoreTransaction::failed(transaction.commit()); }

    DuziConversation& conversation(const Party& peer, bool reload)
    {
        if (reload || !conv_) {
            conv_ = DuziConversation::loadConversation(name_, peer.name_, peer.deviceId_, store_);
        }
        return *conv_;
    }

    static std::unique_ptr<const DhPublicKey> copy(const DhPublicKey& key)
    {
        return std::make_unique<const Ec255PublicKey>(key.getPublicKeyPointer());
    }

    std::string name_;
    std::string deviceId_;
    SQLiteStoreConv store_;
    std::unique_ptr<const DhKeyPair> identity_;
    std::unique_ptr<PreKeys::PreKeyData> signedPreKey_;
    std::unique_ptr<DuziConversation> conv_;  // the one partner's, between messages
    bool ok_ = false;
};

// Where our side keeps its state between messages.
enum class StateKind {
    // The store's in-memory SQLCipher database: every message loads and
    // stores the state, as the library's send and receive paths do.
    StoreInMemory,
    // The same on SQLCipher database files on tmpfs: page encryption and
    // the journal are paid as on a device, the disk's sync is not.
    StoreFileOnTmpfs,
    // The loaded states are kept and nothing is stored: the ratchet alone.
    Loaded,
};

// A private folder on tmpfs (the temporary folder where there is none),
// removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ratchet-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // A path in the folder, or empty when the folder could not be made.
    std::string file(const char* name) const { return path_.empty() ? std::string() : path_ + "/" + name; }

private:
    std::string path_;
};

template <StateKind kind>
class Session {
public:
    static constexpr bool persist = kind != StateKind::Loaded;

    Session()
        : alice_("alice@calvoria.test", "11", dbPath("alice.db")), bob_("bob@calvoria.test", "22", dbPath("bob.db"))
    {
        ok_ = (kind != StateKind::StoreFileOnTmpfs || !folder_.file("x").empty()) && alice_.ok() && bob_.ok() &&
              alice_.startSessionWith(bob_) == SUCCESS && exchange(true) && exchange(false);
    }

    bool ok() const { return ok_; }

    // One message, encrypted by one side and decrypted by the other.
    bool exchange(bool fromAlice)
    {
        Party& from = fromAlice ? alice_ : bob_;
        Party& to = fromAlice ? bob_ : alice_;
        header_.clear();
        if (!from.send(to, persist, message(), header_, body_) || !to.receive(from, persist, header_, body_, plain_)) {
            return false;
        }
        return plain_ == message();
    }

private:
    std::string dbPath(const char* name) const
    {
        return kind == StateKind::StoreFileOnTmpfs ? folder_.file(name) : std::string();
    }

    TempFolder folder_;  // declared first, so removed after the stores are closed
    Party alice_;
    Party bob_;
    std::string header_;
    duzi::RatchetEncrypted body_;
    std::string plain_;
    bool ok_ = false;
};

} // namespace ours

// ---------------------------------------------------------------- libsignal

namespace sig {

// ---- crypto provider over OpenSSL EVP

int randomBytes(uint8_t* data, size_t len, void*)
{
    return RAND_bytes(data, static_cast<int>(len)) == 1 ? 0 : SG_ERR_UNKNOWN;
}

// Everything the provider needs from OpenSSL is fetched once, as our side
// keeps its own primitives ready: the HMAC context with its digest set (each
// MAC duplicates it and only sets the key), the SHA-512 digest, the AES
// ciphers and one cipher context that every operation re-initialises.
struct OpenSslObjects {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* hmacTemplate = nullptr;
    EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    EVP_CIPHER* cbc[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
    EVP_CIPHER* ctr[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-192-CTR", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr)};
    EVP_CIPHER_CTX* cipherCtx = EVP_CIPHER_CTX_new();

    OpenSslObjects()
    {
        hmacTemplate = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (hmacTemplate != nullptr && EVP_MAC_CTX_set_params(hmacTemplate, params) != 1) {
            EVP_MAC_CTX_free(hmacTemplate);
            hmacTemplate = nullptr;
        }
    }
    ~OpenSslObjects()
    {
        EVP_CIPHER_CTX_free(cipherCtx);
        for (EVP_CIPHER* c : cbc) {
            EVP_CIPHER_free(c);
        }
        for (EVP_CIPHER* c : ctr) {
            EVP_CIPHER_free(c);
        }
        EVP_MD_free(sha512);
        EVP_MAC_CTX_free(hmacTemplate);
        EVP_MAC_free(mac);
    }
    OpenSslObjects(const OpenSslObjects&) = delete;
    OpenSslObjects& operator=(const OpenSslObjects&) = delete;
};

OpenSslObjects& openSsl()
{
    static OpenSslObjects objects;
    return objects;
}

int hmacInit(void** context, const uint8_t* key, size_t keyLen, void*)
{
    EVP_MAC_CTX* ctx = openSsl().hmacTemplate ? EVP_MAC_CTX_dup(openSsl().hmacTemplate) : nullptr;
    if (!ctx) {
        return SG_ERR_NOMEM;
    }
    if (EVP_MAC_init(ctx, key, keyLen, nullptr) != 1) {
        EVP_MAC_CTX_free(ctx);
        return SG_ERR_UNKNOWN;
    }
    *context = ctx;
    return 0;
}

int hmacUpdate(void* context, const uint8_t* data, size_t len, void*)
{
    return EVP_MAC_update(static_cast<EVP_MAC_CTX*>(context), data, len) == 1 ? 0 : SG_ERR_UNKNOWN;
}

int hmacFinal(void* context, signal_buffer** output, void*)
{
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX*>(context), mac, &len, sizeof(mac)) != 1) {
        return SG_ERR_UNKNOWN;
    }
    *output = signal_buffer_create(mac, len);
    return *output ? 0 : SG_ERR_NOMEM;
}

void hmacCleanup(void* context, void*)
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(context));
}

int sha512Init(void** context, void*)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) {
        return SG_ERR_NOMEM;
    }
    if (EVP_DigestInit_ex2(ctx, openSsl().sha512, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return SG_ERR_UNKNOWN;
    }
    *context = ctx;
    return 0;
}

int sha512Update(void* context, const uint8_t* data, size_t len, void*)
{
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), data, len) == 1 ? 0 : SG_ERR_UNKNOWN;
}

// Finishes the digest and readies the context for the next one.
int sha512Final(void* context, signal_buffer** output, void*)
{
    auto* ctx = static_cast<EVP_MD_CTX*>(context);
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, md, &len) != 1 || EVP_DigestInit_ex2(ctx, openSsl().sha512, nullptr) != 1) {
        return SG_ERR_UNKNOWN;
    }
    *output = signal_buffer_create(md, len);
    return *output ? 0 : SG_ERR_NOMEM;
}

void sha512Cleanup(void* context, void*)
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

const EVP_CIPHER* aesCipher(int cipher, size_t keyLen)
{
    const bool cbc = cipher == SG_CIPHER_AES_CBC_PKCS5;
    if (!cbc && cipher != SG_CIPHER_AES_CTR_NOPADDING) {
        return nullptr;
    }
    const int index = keyLen == 16 ? 0 : keyLen == 24 ? 1 : keyLen == 32 ? 2 : -1;
    if (index < 0) {
        return nullptr;
    }
    return cbc ? openSsl().cbc[index] : openSsl().ctr[index];
}

int aesRun(bool encrypt, signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen, const uint8_t* iv,
           size_t ivLen, const uint8_t* in, size_t inLen)
{
    const EVP_CIPHER* evp = aesCipher(cipher, keyLen);
    if (!evp || ivLen != 16 || inLen > static_cast<size_t>(INT32_MAX) - 32) {
        return SG_ERR_INVAL;
    }
    EVP_CIPHER_CTX* ctx = openSsl().cipherCtx;
    if (!ctx || EVP_CipherInit_ex2(ctx, evp, key, iv, encrypt ? 1 : 0, nullptr) != 1) {
        return SG_ERR_UNKNOWN;
    }
    EVP_CIPHER_CTX_set_padding(ctx, cipher == SG_CIPHER_AES_CBC_PKCS5 ? 1 : 0);
    uint8_t stackOut[1024];
    std::vector<uint8_t> heapOut;
    uint8_t* out = stackOut;
    if (inLen + 16 > sizeof(stackOut)) {
        heapOut.resize(inLen + 16);
        out = heapOut.data();
    }
    int len = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(inLen)) != 1 ||
        EVP_CipherFinal_ex(ctx, out + len, &tail) != 1) {
        return SG_ERR_UNKNOWN;
    }
    *output = signal_buffer_create(out, static_cast<size_t>(len + tail));
    return *output ? 0 : SG_ERR_NOMEM;
}

int aesEncrypt(signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen, const uint8_t* iv, size_t ivLen,
               const uint8_t* plain, size_t plainLen, void*)
{
    return aesRun(true, output, cipher, key, keyLen, iv, ivLen, plain, plainLen);
}

int aesDecrypt(signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen, const uint8_t* iv, size_t ivLen,
               const uint8_t* cipherText, size_t cipherLen, void*)
{
    return aesRun(false, output, cipher, key, keyLen, iv, ivLen, cipherText, cipherLen);
}

signal_crypto_provider openSslProvider()
{
    signal_crypto_provider p{};
    p.random_func = randomBytes;
    p.hmac_sha256_init_func = hmacInit;
    p.hmac_sha256_update_func = hmacUpdate;
    p.hmac_sha256_final_func = hmacFinal;
    p.hmac_sha256_cleanup_func = hmacCleanup;
    p.sha512_digest_init_func = sha512Init;
    p.sha512_digest_update_func = sha512Update;
    p.sha512_digest_final_func = sha512Final;
    p.sha512_digest_cleanup_func = sha512Cleanup;
    p.encrypt_func = aesEncrypt;
    p.decrypt_func = aesDecrypt;
    return p;
}

// ---- in-memory stores of one device

using Bytes = std::vector<uint8_t>;
using Address = std::pair<std::string, int32_t>;

// libsignal's session records in a database of the same kind as ours:
// SQLCipher, keyed, in memory or in a file with the write-ahead log and
// synchronous FULL; a load is one SELECT and a store one INSERT OR REPLACE,
// on statements prepared once.
class SessionDb {
public:
    explicit SessionDb(const std::string& path)
    {
        if (sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            return;
        }
        const std::string key(32, 'k');
        sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
        ok_ = exec("PRAGMA journal_mode=WAL;") && exec("PRAGMA synchronous=FULL;") &&
              exec("CREATE TABLE sessions (name VARCHAR NOT NULL, deviceId INTEGER NOT NULL, record BLOB, "
                   "PRIMARY KEY(name, deviceId));") &&
              prepare(select_, "SELECT record FROM sessions WHERE name=?1 AND deviceId=?2;") &&
              prepare(upsert_, "INSERT OR REPLACE INTO sessions (name, deviceId, record) VALUES (?1, ?2, ?3);") &&
              prepare(devices_, "SELECT deviceId FROM sessions WHERE name=?1;") &&
              prepare(remove_, "DELETE FROM sessions WHERE name=?1 AND deviceId=?2;") &&
              prepare(removeAll_, "DELETE FROM sessions WHERE name=?1;");
    }
    ~SessionDb()
    {
        for (sqlite3_stmt* st : {select_, upsert_, devices_, remove_, removeAll_}) {
            sqlite3_finalize(st);
        }
        sqlite3_close(db_);
    }
    SessionDb(const SessionDb&) = delete;
    SessionDb& operator=(const SessionDb&) = delete;

    bool ok() const { return ok_; }

    // 1 with the record, 0 when there is none, else an error.
    int load(const Address& a, signal_buffer** record)
    {
        Reset r{select_};
        bind(select_, a);
        const int rc = sqlite3_step(select_);
        if (rc == SQLITE_DONE) {
            return 0;
        }
        if (rc != SQLITE_ROW) {
            return SG_ERR_UNKNOWN;
        }
        *record = signal_buffer_create(static_cast<const uint8_t*>(sqlite3_column_blob(select_, 0)),
                                       static_cast<size_t>(sqlite3_column_bytes(select_, 0)));
        return *record ? 1 : SG_ERR_NOMEM;
    }
    int store(const Address& a, const uint8_t* record, size_t len)
    {
        Reset r{upsert_};
        bind(upsert_, a);
        sqlite3_bind_blob(upsert_, 3, record, static_cast<int>(len), SQLITE_STATIC);
        return sqlite3_step(upsert_) == SQLITE_DONE ? 0 : SG_ERR_UNKNOWN;
    }
    bool contains(const Address& a)
    {
        Reset r{select_};
        bind(select_, a);
        return sqlite3_step(select_) == SQLITE_ROW;
    }
    std::vector<int32_t> devices(const std::string& name)
    {
        Reset r{devices_};
        sqlite3_bind_text(devices_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        std::vector<int32_t> ids;
        while (sqlite3_step(devices_) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int(devices_, 0));
        }
        return ids;
    }
    int remove(const Address& a)
    {
        Reset r{remove_};
        bind(remove_, a);
        return sqlite3_step(remove_) == SQLITE_DONE ? sqlite3_changes(db_) : SG_ERR_UNKNOWN;
    }
    int removeAll(const std::string& name)
    {
        Reset r{removeAll_};
        sqlite3_bind_text(removeAll_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        return sqlite3_step(removeAll_) == SQLITE_DONE ? sqlite3_changes(db_) : SG_ERR_UNKNOWN;
    }

private:
    struct Reset {
        sqlite3_stmt* st;
        ~Reset()
        {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    };
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool prepare(sqlite3_stmt*& st, const char* sql)
    {
        return sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK;
    }
    static void bind(sqlite3_stmt* st, const Address& a)
    {
        sqlite3_bind_text(st, 1, a.first.data(), static_cast<int>(a.first.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 2, a.second);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* devices_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* removeAll_ = nullptr;
    bool ok_ = false;
};

struct Stores {
    std::unique_ptr<SessionDb> sessions;
    std::map<uint32_t, Bytes> preKeys;
    std::map<uint32_t, Bytes> signedPreKeys;
    std::map<Address, Bytes> identities;
    Bytes identityPublic;
    Bytes identityPrivate;
    uint32_t registrationId = 0;
};

Stores& of(void* userData) { return *static_cast<Stores*>(userData); }
Address key(const signal_protocol_address* a) { return {std::string(a->name, a->name_len), a->device_id}; }
Bytes bytes(const uint8_t* data, size_t len) { return Bytes(data, data + len); }

int loadBuffer(const std::map<uint32_t, Bytes>& map, uint32_t id, signal_buffer** record)
{
    const auto it = map.find(id);
    if (it == map.end()) {
        return SG_ERR_INVALID_KEY_ID;
    }
    *record = signal_buffer_create(it->second.data(), it->second.size());
    return *record ? SG_SUCCESS : SG_ERR_NOMEM;
}

signal_protocol_session_store sessionStore(Stores& s)
{
    signal_protocol_session_store st{};
    st.load_session_func = [](signal_buffer** record, signal_buffer**, const signal_protocol_address* a, void* u) {
        return of(u).sessions->load(key(a), record);
    };
    st.get_sub_device_sessions_func = [](signal_int_list** out, const char* name, size_t len, void* u) {
        signal_int_list* list = signal_int_list_alloc();
        if (!list) {
            return SG_ERR_NOMEM;
        }
        for (const int32_t id : of(u).sessions->devices(std::string(name, len))) {
            signal_int_list_push_back(list, id);
        }
        *out = list;
        return static_cast<int>(signal_int_list_size(list));
    };
    st.store_session_func = [](const signal_protocol_address* a, uint8_t* record, size_t len, uint8_t*, size_t,
                               void* u) { return of(u).sessions->store(key(a), record, len); };
    st.contains_session_func = [](const signal_protocol_address* a, void* u) {
        return of(u).sessions->contains(key(a)) ? 1 : 0;
    };
    st.delete_session_func = [](const signal_protocol_address* a, void* u) { return of(u).sessions->remove(key(a)); };
    st.delete_all_sessions_func = [](const char* name, size_t len, void* u) {
        return of(u).sessions->removeAll(std::string(name, len));
    };
    st.user_data = &s;
    return st;
}

signal_protocol_pre_key_store preKeyStore(Stores& s)
{
    signal_protocol_pre_key_store st{};
    st.load_pre_key = [](signal_buffer** record, uint32_t id, void* u) { return loadBuffer(of(u).preKeys, id, record); };
    st.store_pre_key = [](uint32_t id, uint8_t* record, size_t len, void* u) {
        of(u).preKeys[id] = bytes(record, len);
        return 0;
    };
    st.contains_pre_key = [](uint32_t id, void* u) { return of(u).preKeys.count(id) ? 1 : 0; };
    st.remove_pre_key = [](uint32_t id, void* u) {
        of(u).preKeys.erase(id);
        return 0;
    };
    st.user_data = &s;
    return st;
}

signal_protocol_signed_pre_key_store signedPreKeyStore(Stores& s)
{
    signal_protocol_signed_pre_key_store st{};
    st.load_signed_pre_key = [](signal_buffer** record, uint32_t id, void* u) {
        return loadBuffer(of(u).signedPreKeys, id, record);
    };
    st.store_signed_pre_key = [](uint32_t id, uint8_t* record, size_t len, void* u) {
        of(u).signedPreKeys[id] = bytes(record, len);
        return 0;
    };
    st.contains_signed_pre_key = [](uint32_t id, void* u) { return of(u).signedPreKeys.count(id) ? 1 : 0; };
    st.remove_signed_pre_key = [](uint32_t id, void* u) {
        of(u).signedPreKeys.erase(id);
        return 0;
    };
    st.user_data = &s;
    return st;
}

signal_protocol_identity_key_store identityStore(Stores& s)
{
    signal_protocol_identity_key_store st{};
    st.get_identity_key_pair = [](signal_buffer** pub, signal_buffer** priv, void* u) {
        const Stores& self = of(u);
        *pub = signal_buffer_create(self.identityPublic.data(), self.identityPublic.size());
        *priv = signal_buffer_create(self.identityPrivate.data(), self.identityPrivate.size());
        return *pub && *priv ? 0 : SG_ERR_NOMEM;
    };
    st.get_local_registration_id = [](void* u, uint32_t* id) {
        *id = of(u).registrationId;
        return 0;
    };
    st.save_identity = [](const signal_protocol_address* a, uint8_t* data, size_t len, void* u) {
        if (data) {
            of(u).identities[key(a)] = bytes(data, len);
        } else {
            of(u).identities.erase(key(a));
        }
        return 0;
    };
    // Trust on first use: unknown or unchanged identities are trusted.
    st.is_trusted_identity = [](const signal_protocol_address* a, uint8_t* data, size_t len, void* u) {
        const auto& m = of(u).identities;
        const auto it = m.find(key(a));
        return it == m.end() || it->second == bytes(data, len) ? 1 : 0;
    };
    st.user_data = &s;
    return st;
}

// ---- RAII for the library's objects

struct Unref {
    void operator()(void* p) const { signal_type_unref(static_cast<signal_type_base*>(p)); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

struct BufferFree {
    void operator()(signal_buffer* b) const { signal_buffer_free(b); }
};
using Buffer = std::unique_ptr<signal_buffer, BufferFree>;

Bytes copied(signal_buffer* b)
{
    Buffer owned(b);
    return b ? bytes(signal_buffer_data(b), signal_buffer_len(b)) : Bytes();
}

Bytes serializedPublic(const ec_public_key* k)
{
    signal_buffer* b = nullptr;
    return ec_public_key_serialize(&b, k) == 0 ? copied(b) : Bytes();
}

Bytes serializedPrivate(const ec_private_key* k)
{
    signal_buffer* b = nullptr;
    return ec_private_key_serialize(&b, k) == 0 ? copied(b) : Bytes();
}

class Device {
public:
    Device(signal_context* global, std::string name, int32_t deviceId, const std::string& dbPath)
        : name_(std::move(name)), address_{name_.c_str(), name_.size(), deviceId}
    {
        stores_.sessions = std::make_unique<SessionDb>(dbPath);
        if (!stores_.sessions->ok()) {
            return;
        }
        ratchet_identity_key_pair* identity = nullptr;
        signal_protocol_store_context* store = nullptr;
        if (signal_protocol_key_helper_generate_identity_key_pair(&identity, global) != 0 ||
            signal_protocol_key_helper_generate_registration_id(&stores_.registrationId, 0, global) != 0 ||
            signal_protocol_store_context_create(&store, global) != 0) {
            return;
        }
        identity_.reset(identity);
        store_.reset(store);
        stores_.identityPublic = serializedPublic(ratchet_identity_key_pair_get_public(identity));
        stores_.identityPrivate = serializedPrivate(ratchet_identity_key_pair_get_private(identity));
        const auto session = sessionStore(stores_);
        const auto preKeys = preKeyStore(stores_);
        const auto signedPreKeys = signedPreKeyStore(stores_);
        const auto identities = identityStore(stores_);
        ok_ = signal_protocol_store_context_set_session_store(store, &session) == 0 &&
              signal_protocol_store_context_set_pre_key_store(store, &preKeys) == 0 &&
              signal_protocol_store_context_set_signed_pre_key_store(store, &signedPreKeys) == 0 &&
              signal_protocol_store_context_set_identity_key_store(store, &identities) == 0;
    }

    bool ok() const { return ok_; }
    const signal_protocol_address* address() const { return &address_; }
    signal_protocol_store_context* store() const { return store_.get(); }

    // This device's bundle: identity, one signed and one one-time pre-key,
    // the private halves kept in its own stores.
    Ref<session_pre_key_bundle> bundle(signal_context* global)
    {
        signal_protocol_key_helper_pre_key_list_node* list = nullptr;
        session_signed_pre_key* signedKey = nullptr;
        if (!ok_ || signal_protocol_key_helper_generate_pre_keys(&list, 1, 1, global) != 0) {
            return nullptr;
        }
        std::unique_ptr<signal_protocol_key_helper_pre_key_list_node,
                        decltype(&signal_protocol_key_helper_key_list_free)>
            listOwner(list, signal_protocol_key_helper_key_list_free);
        if (signal_protocol_key_helper_generate_signed_pre_key(&signedKey, identity_.get(), 1, 0, global) != 0) {
            return nullptr;
        }
        Ref<session_signed_pre_key> signedOwner(signedKey);
        session_pre_key* oneTime = signal_protocol_key_helper_key_list_element(list);
        if (signal_protocol_pre_key_store_key(store_.get(), oneTime) != 0 ||
            signal_protocol_signed_pre_key_store_key(store_.get(), signedKey) != 0) {
            return nullptr;
        }
        session_pre_key_bundle* bundle = nullptr;
        if (session_pre_key_bundle_create(&bundle, stores_.registrationId, address_.device_id,
                                          session_pre_key_get_id(oneTime),
                                          ec_key_pair_get_public(session_pre_key_get_key_pair(oneTime)),
                                          session_signed_pre_key_get_id(signedKey),
                                          ec_key_pair_get_public(session_signed_pre_key_get_key_pair(signedKey)),
                                          session_signed_pre_key_get_signature(signedKey),
                                          session_signed_pre_key_get_signature_len(signedKey),
                                          ratchet_identity_key_pair_get_public(identity_.get())) != 0) {
            return nullptr;
        }
        return Ref<session_pre_key_bundle>(bundle);
    }

private:
    struct StoreFree {
        void operator()(signal_protocol_store_context* s) const { signal_protocol_store_context_destroy(s); }
    };

    std::string name_;
    signal_protocol_address address_;
    Stores stores_;
    Ref<ratchet_identity_key_pair> identity_;
    std::unique_ptr<signal_protocol_store_context, StoreFree> store_;
    bool ok_ = false;
};

template <bool onFile>
class Session {
public:
    Session()
    {
        if (onFile && folder_.file("x").empty()) {
            return;
        }
        signal_context* global = nullptr;
        const signal_crypto_provider provider = openSslProvider();
        if (signal_context_create(&global, nullptr) != 0) {
            return;
        }
        global_.reset(global);
        if (signal_context_set_crypto_provider(global, &provider) != 0) {
            return;
        }
        alice_ = std::make_unique<Device>(global, "alice@calvoria.test", 11, onFile ? folder_.file("alice.db") : "");
        bob_ = std::make_unique<Device>(global, "bob@calvoria.test", 22, onFile ? folder_.file("bob.db") : "");
        auto bundle = bob_->bundle(global);
        session_builder* builder = nullptr;
        if (!alice_->ok() || !bundle || session_builder_create(&builder, alice_->store(), bob_->address(), global) != 0) {
            return;
        }
        const int built = session_builder_process_pre_key_bundle(builder, bundle.get());
        session_builder_free(builder);
        session_cipher* aliceCipher = nullptr;
        session_cipher* bobCipher = nullptr;
        if (built != 0 || session_cipher_create(&aliceCipher, alice_->store(), bob_->address(), global) != 0) {
            return;
        }
        aliceCipher_.reset(aliceCipher);
        if (session_cipher_create(&bobCipher, bob_->store(), alice_->address(), global) != 0) {
            return;
        }
        bobCipher_.reset(bobCipher);
        // Alice's first message carries the pre-key; Bob's answer completes the session.
        ok_ = exchange(true) && exchange(false);
    }

    bool ok() const { return ok_; }

    bool exchange(bool fromAlice)
    {
        session_cipher* from = fromAlice ? aliceCipher_.get() : bobCipher_.get();
        session_cipher* to = fromAlice ? bobCipher_.get() : aliceCipher_.get();
        ciphertext_message* encrypted = nullptr;
        const std::string& text = message();
        if (session_cipher_encrypt(from, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &encrypted) != 0) {
            return false;
        }
        Ref<ciphertext_message> encryptedOwner(encrypted);
        signal_buffer* wire = ciphertext_message_get_serialized(encrypted);
        signal_buffer* plain = nullptr;
        int rc = SG_ERR_UNKNOWN;
        if (ciphertext_message_get_type(encrypted) == CIPHERTEXT_PREKEY_TYPE) {
            pre_key_signal_message* in = nullptr;
            if (pre_key_signal_message_deserialize(&in, signal_buffer_data(wire), signal_buffer_len(wire),
                                                   global_.get()) == 0) {
                Ref<pre_key_signal_message> inOwner(in);
                rc = session_cipher_decrypt_pre_key_signal_message(to, in, nullptr, &plain);
            }
        } else {
            signal_message* in = nullptr;
            if (signal_message_deserialize(&in, signal_buffer_data(wire), signal_buffer_len(wire), global_.get()) ==
                0) {
                Ref<signal_message> inOwner(in);
                rc = session_cipher_decrypt_signal_message(to, in, nullptr, &plain);
            }
        }
        Buffer plainOwner(plain);
        return rc == 0 && plain && signal_buffer_len(plain) == text.size() &&
               std::memcmp(signal_buffer_data(plain), text.data(), text.size()) == 0;
    }

private:
    struct ContextFree {
        void operator()(signal_context* c) const { signal_context_destroy(c); }
    };
    struct CipherFree {
        void operator()(session_cipher* c) const { session_cipher_free(c); }
    };

    ours::TempFolder folder_;  // removed after the databases are closed
    // Declared first so it goes last: everything below was made in it.
    std::unique_ptr<signal_context, ContextFree> global_;
    std::unique_ptr<Device> alice_;
    std::unique_ptr<Device> bob_;
    std::unique_ptr<session_cipher, CipherFree> aliceCipher_;
    std::unique_ptr<session_cipher, CipherFree> bobCipher_;
    bool ok_ = false;
};

} // namespace sig

// ---------------------------------------------------------------- benchmarks

// alternating: each message answers the previous one, so both sides turn
// the Diffie-Hellman ratchet on every message.
template <typename SessionT>
void roundTrip(benchmark::State& state, bool alternating)
{
    SessionT session;
    if (!session.ok()) {
        state.SkipWithError("session set-up failed");
        return;
    }
    bool fromAlice = true;
    for (auto _ : state) {
        if (!session.exchange(fromAlice)) {
            state.SkipWithError("message did not make the round trip");
            return;
        }
        if (alternating) {
            fromAlice = !fromAlice;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

const char* const kPatterns[] = {"one_way", "alternating"};

// Prints the usual table, then messages per second of both and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the mean speaks for a benchmark, else its one run.
        for (const auto& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.error_occurred || rate == run.counters.end()) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                rate_[name] = rate->second.value;
                fromMean_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && fromMean_.count(name) == 0) {
                rate_[name] = rate->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nencrypt + decrypt of a %zu-byte message, messages per second (CPU time)\n", kMessageSize);
        std::printf("%-34s %12s %12s %8s\n", "pattern", "ours", "libsignal", "ratio");
        for (const char* pattern : kPatterns) {
            const struct {
                const char* ours;
                const char* theirs;
                const char* suffix;
            } variants[] = {
                {"ours", "libsignal", ""},
                {"ours_db_file_tmpfs", "libsignal_db_file_tmpfs", ", db file on tmpfs"},
                {"ours_state_in_memory", "libsignal", ", ours state in memory"},
            };
            for (const auto& variant : variants) {
                const auto ours = rate_.find(std::string("ratchet_") + pattern + "/" + variant.ours);
                const auto theirs = rate_.find(std::string("ratchet_") + pattern + "/" + variant.theirs);
                const char* suffix = variant.suffix;
                if (ours == rate_.end() || theirs == rate_.end() || theirs->second <= 0) {
                    continue;
                }
                const std::string label = std::string(pattern) + suffix;
                std::printf("%-34s %12.0f %12.0f %8.2f\n", label.c_str(), ours->second, theirs->second,
                            ours->second / theirs->second);
            }
        }
        std::printf("(ratio = ours / libsignal; target: at least 1.00. Both sides load, ratchet and store the\n"
                    " session per message in a keyed SQLCipher database in memory; \"db file on tmpfs\": both\n"
                    " on database files. \"ours state in memory\": our ratchet alone, no load or store, for\n"
                    " context only.)\n");
    }

private:
    std::map<std::string, double> rate_;
    std::set<std::string> fromMean_;
};

} // namespace

int main(int argc, char** argv)
{
    // The library's default level; lines go nowhere without a callback.
    duzi::setDuziLogLevel(5);

    for (const char* pattern : kPatterns) {
        const bool alternating = std::string(pattern) == "alternating";
        const std::string name = std::string("ratchet_") + pattern;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), roundTrip<ours::Session<ours::StateKind::StoreInMemory>>,
                                     alternating)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/ours_db_file_tmpfs").c_str(),
                                     roundTrip<ours::Session<ours::StateKind::StoreFileOnTmpfs>>, alternating)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/ours_state_in_memory").c_str(),
                                     roundTrip<ours::Session<ours::StateKind::Loaded>>, alternating)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/libsignal").c_str(), roundTrip<sig::Session<false>>, alternating)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/libsignal_db_file_tmpfs").c_str(), roundTrip<sig::Session<true>>,
                                     alternating)
            ->Unit(benchmark::kMicrosecond);
    }

    // Unless the command line says otherwise, each benchmark runs three
    // times in a random order among the others and the ratio takes the
    // means: the speed of a shared machine drifts over a run, and one pass
    // of each in a fixed order put that drift into the ratio.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [flag](const char* arg) { return std::strncmp(arg, flag, std::strlen(flag)) == 0; });
    };
    if (!given("--benchmark_repetitions")) {
        args.push_back(repetitions.data());
    }
    if (!given("--benchmark_enable_random_interleaving")) {
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
