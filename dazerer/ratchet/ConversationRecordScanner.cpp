// The fast reader of a conversation record. It reads the record straight
// from the text into the fields, without building a JSON document, and gives
// up (returns false) on anything it does not read exactly as the general
// reader would: numbers that are not plain integers or do not fit, "\u"
// escapes beyond ASCII, repeated members, values of an unexpected kind,
// missing required members. The general reader then decides.
#include "ConversationRecordFields.h"

#include <string_view>

#include "dazerer/util/JsonScanner.h"

namespace duzi {

namespace {

constexpr int kMaxDepth = 16;

bool keyPair(JsonScanner& s, ConversationRecordFields::KeyPairText& out)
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

bool partner(JsonScanner& s, std::string& alias)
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

bool secondaries(JsonScanner& s, std::list<DuziConversation::SecondaryInfo>& out)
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
bool ratchetFlag(JsonScanner& s, bool& flag)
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
bool reKeyFlag(JsonScanner& s, bool& flag)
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

bool readMember(JsonScanner& s, int member, ConversationRecordFields& f)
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
    JsonScanner s(text, kMaxDepth);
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
