// The local PBX's directory as the program reads it: its REST routes on the
// HTTPS test server answer a global phone-book search by what was asked
// (the program sends the searched text as "simpleSearchExpression") and
// give each user a speed dial of the other two users, each with a chat
// address for the presence; each user's private phone book keeps what is
// created, changed and deleted there, and each speed dial the keys saved
// to it; every answer decodes as the program's records.

#include <gtest/gtest.h>

#include <algorithm>

#include "LocalPbx.h"
#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"
#include "VelistoRestConnector/dto/PrivatePhoneBookDTOs.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "testsupport/HttpRequest.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace {

class LocalPbxDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        ca_ = std::move(*ca);
        auto server = testsupport::RestTestServer::start(*ca_, {});
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        const auto routes = localpbx::localPbxRoutes(5060, server_->port());
        ASSERT_FALSE(routes.empty());
        ASSERT_TRUE(server_->setRoutesJson(routes));
    }

    // The body of a request for `pathAndQuery` below the API, as `login`
    // asks, answered with `status`.
    std::string ask(const std::string& method, const std::string& pathAndQuery, const std::string& login,
                    const std::string& body = {}, long status = 200) {
        testsupport::HttpRequest request;
        request.method = method;
        request.url = server_->baseUrl() + "/velistorestservice/api/v1/" + pathAndQuery;
        request.caFile = server_->caFile();
        request.headers = {{"Authorization", "bearer " + login + "-access"}, {"Content-Type", "application/json"}};
        request.body = body;
        auto response = testsupport::performHttpRequest(request);
        EXPECT_TRUE(response) << response.error();
        if (!response) return {};
        EXPECT_EQ(response->status, status) << method << " " << pathAndQuery;
        return response->body;
    }
    std::string get(const std::string& pathAndQuery, const std::string& login) { return ask("GET", pathAndQuery, login); }
    // "first last" of each entry of `login`'s private phone book.
    std::vector<std::string> privateBook(const std::string& login) {
        const auto entries = velisto::decodeList<velisto::PhoneBookPrivateResponseDTO>(get("phonebook-private", login));
        EXPECT_TRUE(entries);
        std::vector<std::string> names;
        if (entries)
            for (const auto& entry : entries.value()) names.push_back(entry.firstName + " " + entry.lastName);
        return names;
    }

    std::unique_ptr<testsupport::TestCa> ca_;
    std::unique_ptr<testsupport::RestTestServer> server_;
};

TEST_F(LocalPbxDirectory, TheGlobalPhoneBookAnswersTheSearchedText) {
    const struct {
        std::string query;
        std::vector<std::string> found;  // "first last", in the PBX's order
    } rows[] = {
        {"Ben", {"Ben Berg"}},
        {"berg", {"Ben Berg"}},                       // case folded
        {"202", {"Ben Berg"}},                        // a number finds its owner
        {"%C3%84rztehaus", {}},                       // nothing holds it: an empty list
        {"Hamburg", {"Dora Diaz"}},                   // any text of the entry
        {"", {"Ann Adler", "Ben Berg", "Cem Coskun", "Dora Diaz", "Emil Engel", "Frida Fuchs"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        const auto body = get("phonebook-global?simpleSearchExpression=" + row.query, "ann");
        velisto::SkippedEntries skipped;
        const auto entries = velisto::decodeList<velisto::PhoneBookGlobalResponseDTO>(body, &skipped);
        ASSERT_TRUE(entries) << body;
        EXPECT_EQ(skipped.skipped, 0u);
        std::vector<std::string> names;
        for (const auto& entry : entries.value()) names.push_back(entry.firstName + " " + entry.lastName);
        EXPECT_EQ(names, row.found);
    }
}

TEST_F(LocalPbxDirectory, EachUsersSpeedDialHoldsTheOtherTwoWithTheirChatAddresses) {
    for (const auto& user : localpbx::localPbxUsers()) {
        SCOPED_TRACE(user.login);
        const auto body = get("settings/provisioned/quick-diallings", user.login);
        const auto keys = velisto::decodeList<velisto::QuickDiallingResponseDTO>(body);
        ASSERT_TRUE(keys) << body;
        std::vector<std::string> colleagues;
        for (const auto& key : keys.value()) {
            if (!key.internal) continue;
            colleagues.push_back(key.caption + " " + key.phoneNumber + " " + key.imAddress);
        }
        std::vector<std::string> expected;
        for (const auto& other : localpbx::localPbxUsers())
            if (other.login != user.login)
                expected.push_back(other.displayName + " " + other.number + " " + other.login + "@localhost");
        EXPECT_EQ(colleagues, expected);
        std::vector<std::int64_t> ids;
        for (const auto& key : keys.value()) ids.push_back(key.buttonId);
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "each key has its own button";
    }
}

// The program's save of a new contact, its change and its removal, as the
// PBX answers them: each answer is the stored entry the program decodes,
// and the list read after shows the change; another user's book is apart.
TEST_F(LocalPbxDirectory, APrivateContactCreatedChangedAndDeletedStaysSoInTheOwnersBookOnly) {
    const auto seeded = privateBook("ann");
    velisto::PhoneBookPrivateRequestDTO contact;
    contact.firstName = "Ida";
    contact.lastName = "Iversen";
    contact.phoneNumbers = {{true, "+49 30 5557777", velisto::PhoneBookNumberTypeModel::mobile}};
    const auto created = velisto::decode<velisto::PhoneBookPrivateResponseDTO>(
        ask("POST", "phonebook-private", "ann", velisto::encode(contact).value()));
    ASSERT_TRUE(created);
    auto expected = seeded;
    expected.push_back("Ida Iversen");
    EXPECT_EQ(privateBook("ann"), expected);
    EXPECT_EQ(privateBook("ben"), seeded) << "ben's book is his own";

    contact.lastName = "Ibsen";
    contact.city = "Bremen";
    const auto id = std::to_string(created.value().id);
    const auto changed = velisto::decode<velisto::PhoneBookPrivateResponseDTO>(
        ask("PUT", "phonebook-private/" + id, "ann", velisto::encode(contact).value()));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed.value().id, created.value().id);
    EXPECT_EQ(changed.value().city, "Bremen");
    expected.back() = "Ida Ibsen";
    EXPECT_EQ(privateBook("ann"), expected);

    ask("DELETE", "phonebook-private/" + id, "ann", {}, 204);
    EXPECT_EQ(privateBook("ann"), seeded);
    ask("PUT", "phonebook-private/" + id, "ann", velisto::encode(contact).value(), 404);
}

// The program's save of the speed dial (its whole list, a new key among
// them): the answer and every later read give the saved keys, for the user
// who saved them only.
TEST_F(LocalPbxDirectory, ASavedSpeedDialIsWhatTheNextReadGives) {
    const auto before = get("settings/provisioned/quick-diallings", "ben");
    velisto::ProvisionedQuickDiallingsRequestDTO saved;
    const auto current =
        velisto::decodeList<velisto::QuickDiallingResponseDTO>(get("settings/provisioned/quick-diallings", "ann"));
    ASSERT_TRUE(current);
    for (const auto& key : current.value())
        saved.provisionedQuickDiallings.push_back(
            {key.internal, key.buttonId, key.caption, key.diallingNow, key.imAddress, key.phoneNumber});
    saved.provisionedQuickDiallings.push_back({false, 9, "Bakery", true, "", "+49 30 5559876"});
    saved.provisionedQuickDiallings.front().caption = "Ben B.";
    const auto answer = ask("POST", "settings/provisioned/quick-diallings", "ann", velisto::encode(saved).value());
    for (const auto& body : {answer, get("settings/provisioned/quick-diallings", "ann")}) {
        const auto keys = velisto::decodeList<velisto::QuickDiallingResponseDTO>(body);
        ASSERT_TRUE(keys) << body;
        std::vector<std::string> shown;
        for (const auto& key : keys.value()) shown.push_back(std::to_string(key.buttonId) + " " + key.caption);
        EXPECT_EQ(shown, (std::vector<std::string>{"1 Ben B.", "2 Cem", "3 Harbour Freight", "9 Bakery"}));
        EXPECT_EQ(keys.value().front().imAddress, "ben@localhost") << "a changed key keeps its chat address";
        EXPECT_TRUE(keys.value()[2].readOnly) << "and a provisioned key its flag";
        EXPECT_EQ(keys.value().back().estimatedFullNumber, "+49 30 5559876");
    }
    EXPECT_EQ(get("settings/provisioned/quick-diallings", "ben"), before) << "ben's keys are his own";
}

}  // namespace
