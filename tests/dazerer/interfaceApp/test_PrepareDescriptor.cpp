// The application's message descriptor reads the same whether the direct
// reader or the general JSON reader takes it: null members, repeated members,
// escapes and members of no meaning, through the engine's own preparation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineHub.h"
#include "dazerer/Constants.h"

namespace preparedescriptortest {

using namespace duzi;
using enginehub::EngineHub;

TEST(PrepareDescriptor, MembersReadAsTheGeneralReaderReadsThem)
{
    EngineHub hub;
    auto& alice = hub.addDevice("alice@hub", "1001");
    hub.addDevice("bob@hub", "2001");
    struct Case {
        std::string descriptor;
        int32_t code;
        std::string info;
    };
    const std::vector<Case> cases = {
        {R"({"address":null,"msg_id":"x","sec":true})", JS_FIELD_MISSING, "address"},
        // A repeated member counts with its last value.
        {R"({"address":"bob@hub","msg_id":"x","msg_id":"","sec":true})", JS_FIELD_MISSING, "msg_id"},
        {R"({"address":"bob@hub","msg_id":"","msg_id":"x","sec":true})", SUCCESS, "2001"},
        {R"({"address":"bob@hub","msg_id":"x","sec":false,"sec":true})", SUCCESS, "2001"},
        // Escapes, within ASCII and beyond it.
        {R"({"address":"bob\u0040hub","msg_id":"x","sec":true})", SUCCESS, "2001"},
        {R"({"address":"b\u00f6b@hub","msg_id":"x","sec":true})", NO_DEVS_FOUND,
         "No OMEMO device in XMPP OMEMO device list for user: b\xc3\xb6" "b@hub"},
        // Members of no meaning, of every kind.
        {R"({"extra":[1,2.5,{"a":null}],"address":"bob@hub","n":-3e2,"msg_id":"x","sec":true,"content":null})",
         SUCCESS, "2001"},
        {R"({"address":"bob@hub","msg_id":"x","sec":true,"subject":5})", GENERIC_ERROR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        int32_t code = 1;
        auto list = alice.engine().prepareMessage(c.descriptor, "", "", MSG_NORMAL, &code);
        EXPECT_EQ(c.code, code);
        if (code == SUCCESS) {
            ASSERT_EQ(1u, list->size());
            EXPECT_EQ(c.info, list->front()->receiverInfo);
            EXPECT_EQ(1, alice.engine().removePreparedMessages(AppInterfaceImpl::extractTransportIds(*list)));
        } else if (!c.info.empty()) {
            EXPECT_EQ(c.info, alice.engine().getErrorInfo());
        }
    }
}

} // namespace preparedescriptortest
