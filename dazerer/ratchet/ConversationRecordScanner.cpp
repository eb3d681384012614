// The fast reader of a conversation record. It reads the record straight
// from the text into the fields, without building a JSON document, and gives
// up (returns false) on anything it does not read exactly as the general
// reader would: numbers that are not plain integers or do not fit, "\u"
// escapes beyond ASCII, repeated members, values of an unexpected kind,
// missing required members. The general reader then decides.
#include "ConversationRecordFields.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace duzi {

namespace {

constexpr int kMaxDepth = 16;

} // namespace

size_t utf8SequenceLength(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c == 0xE0) {
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    }
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (c == 0xED) {
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    }
    if (c == 0xF0) {
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c >= 0xF1 && c <= 0xF3) {
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c == 0xF4) {
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

namespace {

// Bytes that a string copies as they are: printable ASCII other than the
// quote and the backslash.
struct PlainBytes {
    bool byte[256];
    constexpr PlainBytes() : byte()
    {
        for (int c = 0x20; c < 0x80; ++c) {
            byte[c] = c != '"' && c != '\\';
        }
    }
};
constexpr PlainBytes kPlain;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Scanner {
public:
    explicit Scanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    bool take(char c)
    {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        return p_ == end_;
    }

    char peek()
    {
        skipSpace();
        return p_ < end_ ? *p_ : '\0';
    }

    // A JSON string, unescaped into out.
    bool string(std::string& out)
    {
        out.clear();
        if (!take('"')) {
            return false;
        }
        // Most strings (all base64 keys) hold nothing to unescape: find the
        // closing quote, check the span in one pass, take it whole.
        if (const void* quote = std::memchr(p_, '"', static_cast<size_t>(end_ - p_))) {
            const char* close = static_cast<const char*>(quote);
            // memchr found the first quote, so only the other bytes that
            // need care can be in the span; a branch-free pass vectorises.
            unsigned char special = 0;
            for (const char* q = p_; q < close; ++q) {
                const auto c = static_cast<unsigned char>(*q);
                special |= static_cast<unsigned char>((c < 0x20) | (c > 0x7F) | (c == '\\'));
            }
            if (special == 0) {
                out.assign(p_, static_cast<size_t>(close - p_));
                p_ = close + 1;
                return true;
            }
        }
        while (p_ < end_) {
            const char* run = p_;
            while (p_ < end_ && kPlain.byte[static_cast<unsigned char>(*p_)]) {
                ++p_;
            }
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) {
                return false;  // a raw control character is not JSON
            }
            if (c >= 0x80) {
                const size_t length =
                    utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_), static_cast<size_t>(end_ - p_));
                if (length == 0) {
                    return false;
                }
                out.append(p_, length);
                p_ += length;
                continue;
            }
            // A backslash.
            if (end_ - p_ < 2) {
                return false;
            }
            const char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (end_ - p_ < 4) {
                    return false;
                }
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int v = hexValue(p_[i]);
                    if (v < 0) {
                        return false;
                    }
                    code = code * 16 + v;
                }
                if (code >= 0x80) {
                    return false;  // left to the general reader
                }
                out += static_cast<char>(code);
                p_ += 4;
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // A plain JSON integer (no fraction, no exponent) as sign and magnitude.
    bool integer(bool& negative, uint64_t& magnitude)
    {
        skipSpace();
        negative = p_ < end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || *p_ < '0' || *p_ > '9') {
            return false;
        }
        if (*p_ == '0' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9') {
            return false;  // leading zero
        }
        magnitude = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                return false;
            }
            magnitude = magnitude * 10 + digit;
            ++p_;
        }
        return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }

    bool int32(int32_t& value)
    {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) {
            return false;
        }
        if (negative ? magnitude > 2147483648ULL : magnitude > 2147483647ULL) {
            return false;
        }
        value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
        return true;
    }

    bool int64(int64_t& value)
    {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) {
            return false;
        }
        constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (negative ? magnitude > kMax + 1 : magnitude > kMax) {
            return false;
        }
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    bool uint64(uint64_t& value)
    {
        bool negative = false;
        return integer(negative, value) && !negative;
    }

    bool literal(const char* word)
    {
        skipSpace();
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
            return false;
        }
        p_ += n;
        return true;
    }

    bool boolean(bool& value)
    {
        if (peek() == 't') {
            value = true;
            return literal("true");
        }
        value = false;
        return literal("false");
    }

    // Any value the scanner understands, read and dropped.
    bool skipValue(int depth)
    {
        if (depth > kMaxDepth) {
            return false;
        }
        switch (peek()) {
        case '"': return string(scratch_);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case '{': {
            ++p_;
            if (take('}')) {
                return true;
            }
            do {
                if (!string(scratch_) || !take(':') || !skipValue(depth + 1)) {
                    return false;
                }
            } while (take(','));
            return take('}');
        }
        case '[': {
            ++p_;
            if (take(']')) {
                return true;
            }
            do {
                if (!skipValue(depth + 1)) {
                    return false;
                }
            } while (take(','));
            return take(']');
        }
        default: {
            bool negative = false;
            uint64_t magnitude = 0;
            return integer(negative, magnitude);
        }
        }
    }

    // Reads the members of an object, calling onMember(name) with the
    // scanner placed at each value; the callback reads the value or skips it.
    template <typename OnMember>
    bool object(OnMember&& onMember)
    {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        std::string name;
        do {
            if (!string(name) || !take(':') || !onMember(std::string_view(name))) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

private:
    const char* p_;
    const char* end_;
    std::string scratch_;
};

// Marks a member as seen; false when it was seen before (the readers would
// not agree on which value counts).
bool firstTime(uint64_t& seen, int bit)
{
    const uint64_t mask = uint64_t{1} << bit;
    if ((seen & mask) != 0) {
        return false;
    }
    seen |= mask;
    return true;
}

bool keyPair(Scanner& s, ConversationRecordFields::KeyPairText& out)
{
    uint64_t seen = 0;
    out.present = true;
    const bool ok = s.object([&](std::string_view name) {
        if (name == "public") {
            return firstTime(seen, 0) && s.string(out.publicKey);
        }
        if (name == "private") {
            return firstTime(seen, 1) && s.string(out.privateKey);
        }
        return s.skipValue(1);
    });
    return ok && (seen & 1) != 0;
}

bool partner(Scanner& s, std::string& alias)
{
    uint64_t seen = 0;
    const bool ok = s.object([&](std::string_view name) {
        if (name == "alias") {
            return firstTime(seen, 0) && s.string(alias);
        }
        if (name == "name") {
            return firstTime(seen, 1) && s.skipValue(1);
        }
        return s.skipValue(1);
    });
    return ok && (seen & 1) != 0;
}

bool secondaries(Scanner& s, std::list<DuziConversation::SecondaryInfo>& out)
{
    if (!s.take('[')) {
        return false;
    }
    if (s.take(']')) {
        return true;
    }
    do {
        DuziConversation::SecondaryInfo info;
        uint64_t seen = 0;
        const bool ok = s.object([&](std::string_view name) {
            if (name == "deviceid") {
                return firstTime(seen, 0) && s.string(info.deviceId);
            }
            if (name == "prekeyid") {
                return firstTime(seen, 1) && s.int32(info.preKeyId);
            }
            if (name == "timestamp") {
                return firstTime(seen, 2) && s.int64(info.timestamp);
            }
            return s.skipValue(2);
        });
        if (!ok) {
            return false;
        }
        out.push_back(std::move(info));
    } while (s.take(','));
    return s.take(']');
}

// "ratchet": set unless it is the number 0; a value of another kind sets it.
bool ratchetFlag(Scanner& s, bool& flag)
{
    const char c = s.peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
        int64_t value = 0;
        if (!s.int64(value)) {
            return false;
        }
        flag = value != 0;
        return true;
    }
    flag = true;
    return s.skipValue(1);
}

// "performRekey_": a boolean, or a number that is set when not 0.
bool reKeyFlag(Scanner& s, bool& flag)
{
    const char c = s.peek();
    if (c == 't' || c == 'f') {
        return s.boolean(flag);
    }
    int64_t value = 0;
    if (!s.int64(value)) {
        return false;
    }
    flag = value != 0;
    return true;
}

enum Member : int {
    kA0, kCKr, kCKs, kDHIr, kDHIs, kDHRr, kDHRs, kNr, kNs, kPNs, kRK, kAlicePreKey, kContextId,
    kDeviceCreationTime, kDeviceId, kDeviceName, kHwIdentifier, kIdentityKeyChanged, kLocalDeviceId, kLocalUser,
    kPartner, kPerformRekey, kPreKeyId, kRatchet, kSecondaries, kSignedPreKeyId, kTimestampDecryption,
    kTimestampEncryption, kVerifiedState, kVersionNumber, kMemberCount
};

// Names in the order the writer puts them (ascending bytes).
constexpr std::string_view kNames[kMemberCount] = {
    "A0", "CKr", "CKs", "DHIr", "DHIs", "DHRr", "DHRs", "Nr", "Ns", "PNs", "RK", "alicePreKey", "contextId",
    "deviceCreationTime", "deviceId", "deviceName", "hwIdentifier", "identityKeyChanged", "localDeviceId", "localUser",
    "partner", "performRekey_", "preKeyId", "ratchet", "secondaries", "signedPreKeyId", "timestampDecryption_",
    "timestampEncryption_", "verifiedState", "versionNumber",
};

int memberIndex(std::string_view name, int hint)
{
    // Records come in the writer's order: the next name is almost always
    // the one after the last.
    if (hint < kMemberCount && kNames[hint] == name) {
        return hint;
    }
    for (int i = 0; i < kMemberCount; ++i) {
        if (kNames[i] == name) {
            return i;
        }
    }
    return -1;
}

bool readMember(Scanner& s, int member, ConversationRecordFields& f)
{
    switch (member) {
    case kA0: return keyPair(s, f.A0);
    case kCKr: return s.string(f.receivingChainKey);
    case kCKs: return s.string(f.sendingChainKey);
    case kDHIr: return s.string(f.DHIr);
    case kDHIs: return keyPair(s, f.DHIs);
    case kDHRr: return s.string(f.DHRr);
    case kDHRs: return keyPair(s, f.DHRs);
    case kNr: return s.int32(f.Nr);
    case kNs: return s.int32(f.Ns);
    case kPNs: return s.int32(f.PNs);
    case kRK: return s.string(f.rootKey);
    case kAlicePreKey: return s.string(f.alicePreKey);
    case kContextId: return s.uint64(f.contextId);
    case kDeviceCreationTime: return s.string(f.deviceCreationTime);
    case kDeviceId: return s.string(f.deviceId);
    case kDeviceName: return s.string(f.deviceName);
    case kHwIdentifier: return s.string(f.hwIdentifier);
    case kIdentityKeyChanged: return s.boolean(f.identityKeyChanged);
    case kLocalDeviceId: return s.string(f.localDeviceId);
    case kLocalUser: return s.skipValue(1);  // the loader's local user holds
    case kPartner: return partner(s, f.alias);
    case kPerformRekey: return reKeyFlag(s, f.performReKey);
    case kPreKeyId: return s.int32(f.preKeyId);
    case kRatchet: return ratchetFlag(s, f.ratchetFlag);
    case kSecondaries: return secondaries(s, f.secondaries);
    case kSignedPreKeyId: return s.int32(f.signedPreKeyId);
    case kTimestampDecryption: return s.string(f.decryptionTime);
    case kTimestampEncryption: return s.string(f.encryptionTime);
    case kVerifiedState: return s.int32(f.verifiedState);
    case kVersionNumber: return s.int32(f.versionNumber);
    default: return false;
    }
}

} // namespace

bool scanConversationRecord(const std::string& text, ConversationRecordFields& f)
{
    Scanner s(text);
    uint64_t seen = 0;
    int next = 0;
    const bool ok = s.object([&](std::string_view name) {
        const int member = memberIndex(name, next);
        if (member < 0) {
            return s.skipValue(1);  // members of no meaning here are ignored
        }
        next = member + 1;
        return firstTime(seen, member) && readMember(s, member, f);
    });
    if (!ok || !s.atEnd()) {
        return false;
    }
    for (const int member : {kNr, kNs, kPNs, kPreKeyId, kSignedPreKeyId, kContextId, kVersionNumber,
                             kIdentityKeyChanged, kPartner}) {
        if ((seen & (uint64_t{1} << member)) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace duzi
