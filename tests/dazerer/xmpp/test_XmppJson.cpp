// JSON notifications (roster item and list, subscription request, presence)
// and the texts of stanza errors, IQ and presence types.
#include <gtest/gtest.h>

#include <gloox/capabilities.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include "XmppJson.h"
#include "dazerer/ChatMainImpl.h"

using namespace duzi;

namespace {
// Resources come from presence, which gloox sets through a protected call.
struct Item : gloox::RosterItem {
    using gloox::RosterItem::RosterItem;
    using gloox::RosterItem::setPresence;
};
} // namespace

// nlohmann::json sorts object keys, so the expected text lists them alphabetically whatever order
// the code fills them in. Missing groups and resources come out as empty arrays, not as null or
// absent keys, and an item whose subscription was never set has type 0.
TEST(RosterJson, ItemWithoutGroupsAndResources)
{
    gloox::RosterItem item("bob@example.org", "Bob");
    nlohmann::json json = nlohmann::json::object();
    fillRosterItemJson(json, item);
    EXPECT_EQ(R"({"address":"bob@example.org","address_full":"bob@example.org","name":"Bob","subs_group":[],)"
              R"("subs_res":[],"subs_type":0})",
              compactJson(json));
}

// subs_type is the number of gloox's subscription state: "both" gives 8, and "none" with a pending
// "subscribe" request gives 1. Groups keep the order in which they were set, so "work" stands
// before "friends". The resource name keeps its _lim0 suffix here, unlike the addresses in the
// subscription and presence notifications.
TEST(RosterJson, ListWithGroupsResourcesAndSubscriptionStates)
{
    Item both("ann@example.org", "");
    both.setSubscription("both", "");
    both.setGroups({"work", "friends"});
    both.setPresence("laptop_lim0", gloox::Presence::Available);
    gloox::RosterItem pendingTo("cid@example.org", "Cid");
    pendingTo.setSubscription("none", "subscribe");
    // The roster is a map from address to plain pointer. It sorts the entries by address and
    // doesn't own the items, which have to outlive the call.
    gloox::Roster roster{{"ann@example.org", &both}, {"cid@example.org", &pendingTo}};
    EXPECT_EQ(R"({"st_r_l":{"roster_data":[)"
              R"({"address":"ann@example.org","address_full":"ann@example.org","name":"","subs_group":["work",)"
              R"("friends"],"subs_res":["laptop_lim0"],"subs_type":8},)"
              R"({"address":"cid@example.org","address_full":"cid@example.org","name":"Cid","subs_group":[],)"
              R"("subs_res":[],"subs_type":1}]}})",
              rosterListJson(roster));
    // An empty roster still gives the full envelope with an empty array.
    EXPECT_EQ(R"({"st_r_l":{"roster_data":[]}})", rosterListJson(gloox::Roster()));
}

// The suffix is cut from the resource in address_full, so phone_lim0 becomes phone; address is the
// bare JID and has no resource to begin with.
TEST(SubscriptionJson, LimitedModeSuffixIsRemoved)
{
    EXPECT_EQ(R"({"st_s_r":{"address":"eve@example.org","address_full":"eve@example.org/phone",)"
              R"("subs_msg":"let me in"}})",
              subscriptionRequestJson(gloox::JID("eve@example.org/phone_lim0"), "let me in"));
}

// st_pr_type is gloox's presence number: Available 0, Away 2, Unavailable 5. The status key is
// present even when empty, while st_pr_node and st_pr_ver appear only if the presence carries
// capabilities.
TEST(PresenceJson, TypesStatusAndCapabilities)
{
    struct Case {
        gloox::Presence::PresenceType type;
        std::string from;
        std::string status;
        bool caps;
        std::string json;
    };
    const std::vector<Case> cases = {
        {gloox::Presence::Available, "ann@example.org/desk", "", false,
         R"({"st_pres":{"address":"ann@example.org","address_full":"ann@example.org/desk","st_pr_type":0,)"
         R"("status":""}})"},
        {gloox::Presence::Away, "ann@example.org/desk_lim0", "lunch", false,
         R"({"st_pres":{"address":"ann@example.org","address_full":"ann@example.org/desk","st_pr_type":2,)"
         R"("status":"lunch"}})"},
        {gloox::Presence::Unavailable, "ann@example.org/desk", "bye", false,
         R"({"st_pres":{"address":"ann@example.org","address_full":"ann@example.org/desk","st_pr_type":5,)"
         R"("status":"bye"}})"},
        {gloox::Presence::Available, "ann@example.org/desk", "", true,
         R"({"st_pres":{"address":"ann@example.org","address_full":"ann@example.org/desk","st_pr_node":)"
         R"("https://example.org/client","st_pr_type":0,"st_pr_ver":"QgayPKawpkPSDYmwT/WM94uAlu0=","status":""}})"},
    };
    for (const auto& c : cases) {
        gloox::Presence presence(c.type, gloox::JID("me@example.org"), c.status);
        // The constructor takes the recipient, so the sender has to be set separately; both
        // address fields in the JSON are taken from it.
        presence.setFrom(gloox::JID(c.from));
        if (c.caps) {
            // Capabilities reads its values from a tag and needs the name c, this namespace, node
            // and ver to count as valid. It copies the strings, so the tag may live on the stack,
            // whereas the presence takes ownership of the extension added below.
            gloox::Tag caps("c", "xmlns", "http://jabber.org/protocol/caps");
            caps.addAttribute("hash", "sha-1");
            caps.addAttribute("node", "https://example.org/client");
            caps.addAttribute("ver", "QgayPKawpkPSDYmwT/WM94uAlu0=");
            presence.addExtension(new gloox::Capabilities(&caps));
        }
        EXPECT_EQ(c.json, *createPresenceDescriptor(presence)) << c.from;
    }
}

// Probes the lookups mostly at their edges. For stanza errors 0 and 24 are the ends of the valid
// range, so 25 and -1 must give the fallback text instead of reading past the table; for error
// types 5 is the last valid number and 6 the first invalid one. The presence texts mix lower case
// and capitals, and number 8 gives an empty string.
TEST(XmppTexts, ErrorTypeAndPresenceNames)
{
    EXPECT_EQ("StanzaErrorBadRequest", getStanzaErrorName(0));
    EXPECT_EQ("StanzaErrorRemoteServerNotFound", getStanzaErrorName(gloox::StanzaErrorRemoteServerNotFound));
    EXPECT_EQ("StanzaErrorUndefined", getStanzaErrorName(24));
    EXPECT_EQ("Unknown Stanza error number.", getStanzaErrorName(25));
    EXPECT_EQ("Unknown Stanza error number.", getStanzaErrorName(-1));
    EXPECT_EQ("StanzaErrorTypeCancel", getStanzaErrorTypeName(gloox::StanzaErrorTypeCancel));
    EXPECT_EQ("StanzaErrorTypeUndefined", getStanzaErrorTypeName(5));
    EXPECT_EQ("Unknown stanza error type", getStanzaErrorTypeName(6));
    EXPECT_EQ("get", iqTypeString(gloox::IQ::Get));
    EXPECT_EQ("error", iqTypeString(gloox::IQ::Error));
    EXPECT_EQ("invalid", iqTypeString(gloox::IQ::Invalid));
    EXPECT_EQ("available", showString(0));
    EXPECT_EQ("xa", showString(4));
    EXPECT_EQ("Unavailable", showString(5));
    EXPECT_EQ("Error", showString(7));
    EXPECT_EQ("", showString(8));
}

// Calls the client before any connection exists. Each call has to return its error code, null or
// an empty result without touching a session.
TEST(ClientWithoutConnection, RefusesAndReportsEmptyResults)
{
    ChatMainImpl client(nullptr);
    EXPECT_EQ(XMPP_NO_JID_NAME, client.startClient());
    // The name is stored and can be read back, yet with an empty second argument startClient()
    // refuses with the same code as before.
    client.setJidName("ann@example.org/desk", "");
    EXPECT_EQ(XMPP_NO_JID_NAME, client.startClient());
    EXPECT_EQ("ann@example.org/desk", client.getJidName());
    EXPECT_EQ(ChatMain::DONT_CONNECT, client.getServerConnectionState());
    // The pointer itself is valid even without a roster; only the list behind it is empty.
    EXPECT_TRUE(client.getRosterListNames()->empty());
    EXPECT_EQ(NOT_INITIALIZED, client.processReceivedRawXml("<presence from='a@b/c'/>"));
    EXPECT_EQ(nullptr, client.getRosterItem("bob@example.org"));
    EXPECT_EQ(nullptr, client.getDiscoInfo("example.org"));
    EXPECT_EQ(GENERIC_ERROR, client.checkAndSetOwnRosterEntry());
    EXPECT_FALSE(client.queryMessages(0));
    // Stopping, disconnecting and reconnecting have to be harmless without a session; the state
    // afterwards shows that the reconnect started nothing.
    client.stopClient(true);
    client.disconnectClient();
    client.reConnectClient();
    EXPECT_EQ(ChatMain::DONT_CONNECT, client.getServerConnectionState());
}
