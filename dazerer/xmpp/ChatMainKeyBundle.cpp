// OMEMO key bundles on PEP: one node per device (the bundle namespace, ":"
// and the device id) with one item "omemo-key-bundle" holding a "Bundle" of
// the signed pre-key, its signature, the identity key and the one-time
// pre-keys, each key in its 33-byte encoded form as base64.
#include <gloox/tag.h>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/util/Base64.h"

namespace duzi {

namespace {

// Device id "7" gives the namespace followed by ":7". itemsResult recognises bundle nodes by this
// leading namespace, so it has to stay in front.
std::string bundleNode(const std::string& deviceId)
{
    return OMEMO_BUNDLE_NS + ":" + deviceId;
}

// Base64 turns 3 bytes into 4 characters: a 33-byte key needs 44, and 192 bytes would need 256 of
// the 260 in the buffer. The returned length, not a terminator, ends the string.
std::string base64(const std::string& bytes)
{
    char text[260] = {};
    const size_t length =
        b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text, sizeof(text));
    return std::string(text, length);
}

// Builds the payload for publishPepItem. Tags constructed with a parent belong to it, so the
// returned root owns the whole tree and the caller owns the root. signedPreKey.keyPair must not be
// null; updateKeyBundle checks that beforehand.
gloox::Tag* createBundle(const DhPublicKey& identityKey, const PreKeys::PreKeyData& signedPreKey,
                         const PreKeys::PreKeyList& oneTimePreKeys)
{
    auto* bundle = new gloox::Tag("Bundle", "xmlns", OMEMO_BASIC_NS);
    auto* signedKey =
        new gloox::Tag(bundle, "signedPreKeyPublic", base64(signedPreKey.keyPair->getPublicKey().serialize()));
    signedKey->addAttribute("signedPreKeyId", std::to_string(signedPreKey.keyId));
    // A record without signature gives an empty element.
    new gloox::Tag(bundle, "signedPreKeySignature", signedPreKey.signature ? base64(*signedPreKey.signature) : "");
    new gloox::Tag(bundle, "identityKey", base64(identityKey.serialize()));
    auto* preKeys = new gloox::Tag(bundle, "prekeys");
    for (const auto& key : oneTimePreKeys) {
        // Entries without a key pair are left out, so the published list can be shorter than the
        // given one, or empty.
        if (!key || !key->keyPair) {
            continue;
        }
        auto* element = new gloox::Tag(preKeys, "preKeyPublic", base64(key->keyPair->getPublicKey().serialize()));
        element->addAttribute("preKeyId", std::to_string(key->keyId));
    }
    return bundle;
}

} // namespace

// Waits for the server twice, first for the node and then for the item, so it cannot run on the
// receive thread. The key pointers are only read and stay with the caller.
bool ChatMainImpl::updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                                   std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                                   std::unique_ptr<PreKeys::PreKeyList>& preKeys)
{
    LOGGER(WARNING, "updateKeyBundle", " -->");
    const gloox::JID own(getJidName());
    if (!usable("updateKeyBundle", &own)) {
        return false;
    }
    if (!signedPreKey || !signedPreKey->keyPair || !preKeys) {
        LOGGER(ERROR, "updateKeyBundle", "Missing key data");
        return false;
    }
    const std::string node = bundleNode(deviceId);
    // An existing node counts as success here, which lets the same device publish its bundle again
    // and again.
    if (auto error = ensurePepNode(node)) {
        createAndSendHealthStatus(HEALTH_CODE_KEY_BUNDLE_NODE, GENERIC_ERROR, "Creation of Pep key bundle node failed.",
                                  getStanzaErrorName(error->error()), getStanzaErrorTypeName(error->type()));
        return false;
    }
    // The fixed item id makes a new bundle replace the old one. A changing id could leave two
    // items on the node, which itemsResult reports as a conflict to readers.
    auto result = publishPepItem(gloox::JID(), node, "omemo-key-bundle",
                                 createBundle(identityKey, *signedPreKey, *preKeys));
    if (result->error) {
        createAndSendHealthStatus(HEALTH_CODE_KEY_BUNDLE_ITEM, GENERIC_ERROR, "Publishing of Pep key bundle item failed.",
                                  getStanzaErrorName(result->error->error()),
                                  getStanzaErrorTypeName(result->error->type()));
        return false;
    }
    LOGGER(DEBUGGING, "updateKeyBundle", " <-- ", result->requestId, ", bundleId: ", node);
    return true;
}

// The bundle is null whenever the code is not SUCCESS. ILLEGAL_ARGUMENT covers each refusal by
// usable: a bad JID, a missing connection or a call on the receive thread.
std::tuple<std::unique_ptr<KeyProvisioning::KeyBundleOmemo>, int> ChatMainImpl::readKeyBundle(
    const std::string& user, const std::string& deviceId)
{
    LOGGER(DEBUGGING, "readKeyBundle", " -->");
    const gloox::JID jid(user);
    if (!usable("readKeyBundle", &jid)) {
        return {nullptr, ILLEGAL_ARGUMENT};
    }
    const std::string node = bundleNode(deviceId);
    auto result = requestPepItems(jid, node);
    if (!result->error) {
        LOGGER(DEBUGGING, "readKeyBundle", " <-- ", result->requestId);
        return {std::move(result->keyBundle), SUCCESS};
    }
    const std::string condition = getStanzaErrorName(result->error->error());
    const std::string type = getStanzaErrorTypeName(result->error->type());
    // itemsResult sets this condition when the node holds more than one item, so two bundles end
    // as CORRUPT_DATA. Other errors, an incomplete bundle among them, end as
    // NO_KEY_BUNDLE_XMPP_ERROR.
    if (result->error->error() == gloox::StanzaErrorConflict) {
        createAndSendHealthStatus(HEALTH_CODE_KEY_BUNDLE_READ, CORRUPT_DATA,
                                  "Data corrupt - to many entries in PEP bundle.", condition, type);
        return {nullptr, CORRUPT_DATA};
    }
    createAndSendHealthStatus(HEALTH_CODE_KEY_BUNDLE_READ, NO_KEY_BUNDLE_XMPP_ERROR, "XMPP error reading key bundle.",
                              condition, type);
    return {nullptr, NO_KEY_BUNDLE_XMPP_ERROR};
}

// Null means the node was deleted. Errors go back to the caller without a health status, unlike in
// the two methods above.
std::unique_ptr<gloox::Error> ChatMainImpl::removeKeyBundleFromServer(const std::string& deviceId)
{
    LOGGER(DEBUGGING, "removeKeyBundleFromServer", " -->");
    const gloox::JID own(getJidName());
    if (!usable("removeKeyBundleFromServer", &own)) {
        return std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
    }
    // The lambda may capture by reference because pepRequest runs it before returning. The answer
    // arrives in handleNodeDeletion, which ends the wait.
    auto result = pepRequest([&](gloox::PubSub::Manager& manager) {
        return manager.deleteNode(own.bareJID(), bundleNode(deviceId), this);
    });
    if (result->error) {
        return std::move(result->error);
    }
    LOGGER(DEBUGGING, "removeKeyBundleFromServer", " <-- ", result->requestId);
    return nullptr;
}

} // namespace duzi
