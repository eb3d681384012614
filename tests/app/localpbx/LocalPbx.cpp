/*
 * Runs a small PBX on this machine out of a SIP, a chat and a REST server that share one test CA,
 * and describes it to the program under test. start() brings the servers up in turn and loads the
 * REST routes, which need the ports of servers already running. After that, recordCalls() turns
 * the SIP server's log into call histories served over REST, and publishPresence() turns
 * registrations and the same call records into presence notes. Presence thus reflects calls only
 * as far as recordCalls() has read them. The fixed user list supplies the accounts, tokens and
 * numbers used throughout.
 */
#include "LocalPbx.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "CallRecords.h"

#include "app/Shell/RestTrustSetting.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"

namespace localpbx {

namespace {

// Must equal the REST prefix plus the history path in largeListAnswers(): start() compares the two
// to find the seeded history, and recordCalls() puts each user's route on this path.
constexpr const char* kHistoryPath = "/velistorestservice/api/v1/call-histories";

std::string withPorts(std::string text, const std::map<std::string, std::string>& marks) {
    // The search goes on behind the inserted value, so a value that contained its own mark would
    // not be replaced again without end.
    for (const auto& [mark, value] : marks)
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    return text;
}

}  // namespace

// The one source of accounts: start() creates the SIP and chat accounts from it, and seededLogin()
// hands out matching credentials. The list is static, so the pointers findLocalUser() returns stay
// valid.
const std::vector<LocalUser>& localPbxUsers() {
    static const std::vector<LocalUser> users{
        {"ann", "Ann", "201", "ann-pw", "line-ann-7"},
        {"ben", "Ben", "202", "ben-pw", "line-ben-7"},
        {"cem", "Cem", "203", "cem-pw", "line-cem-7"},
    };
    return users;
}

const LocalUser* findLocalUser(const std::string& login) {
    for (const auto& user : localPbxUsers())
        if (user.login == login) return &user;
    return nullptr;
}

std::string localPbxRoutes(int sipPort, int restPort) {
    const auto routes = testsupport::readTextFile(testsupport::sourcePath("tests/app/localpbx/routes.json"));
    // An empty result stands for an unreadable routes file; start() turns it into an error.
    if (routes.empty()) return {};
    return withPorts(routes, {{"@SIP_PORT@", std::to_string(sipPort)}, {"@REST_PORT@", std::to_string(restPort)}});
}

bool loopbackPortTaken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    // Without SO_REUSEADDR, connections of a server that just stopped, still in TIME_WAIT, would
    // make the port look taken. A socket that is listening still makes bind fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return taken;
}

testsupport::Result<std::unique_ptr<LocalPbx>> LocalPbx::start(const Options& options) {
    if (loopbackPortTaken(kChatPort))
        return testsupport::Error{"the chat port " + std::to_string(kChatPort) +
                                  " is taken on this machine (another chat server, or a local PBX still running); "
                                  "the program always dials it, so stop that first"};
    // Each server is moved into pbx as soon as it runs, so an error return further down destroys
    // those already started along with it.
    std::unique_ptr<LocalPbx> pbx(new LocalPbx);
    auto ca = testsupport::TestCa::create();
    if (!ca) return testsupport::Error{ca.error()};
    pbx->ca_ = std::move(*ca);

    testsupport::KamailioServer::Options sip;
    sip.user.clear();
    // The PBX names each call in a header of its INVITE.
    sip.callIdHeader = "X-VL-CALLID";
    // The PBX is the presence server of its users' phone states.
    sip.presence = true;
    // Phones register under the number, not the login. The call log therefore names numbers, which
    // is what callNote() and historyJson() compare with.
    for (const auto& user : localPbxUsers()) sip.moreUsers.emplace_back(user.number, user.linePassword);
    auto kamailio = testsupport::KamailioServer::start(*pbx->ca_, sip);
    if (!kamailio) return testsupport::Error{kamailio.error()};
    pbx->kamailio_ = std::move(*kamailio);

    testsupport::ProsodyServer::Options chat;
    chat.port = kChatPort;
    if (options.colleaguesInRoster)
        for (const auto& user : localPbxUsers()) chat.sharedRoster.push_back(user.login + "@localhost");
    auto prosody = testsupport::ProsodyServer::start(*pbx->ca_, chat);
    if (!prosody) return testsupport::Error{prosody.error()};
    pbx->prosody_ = std::move(*prosody);
    // Chat accounts use the login with the line password, the same pair seededLogin() puts into
    // its chat data.
    for (const auto& user : localPbxUsers())
        if (auto made = pbx->prosody_->registerUser(user.login, user.linePassword); !made)
            return testsupport::Error{made.error()};

    // The routes name the SIP port and the server's own, known once it runs.
    auto rest = testsupport::RestTestServer::start(*pbx->ca_, {});
    if (!rest) return testsupport::Error{rest.error()};
    pbx->rest_ = std::move(*rest);
    auto filled = localPbxRoutes(pbx->kamailio_->tcpPort(), pbx->rest_->port());
    if (filled.empty()) return testsupport::Error{"tests/app/localpbx/routes.json cannot be read"};
    // Without large sizes this stays empty, and both the filtering and the loop that sets the
    // large routes do nothing.
    auto large = options.large ? largeListAnswers(*options.large) : std::vector<ListAnswer>{};
    if (!large.empty()) {
        // The large lists stand for every user's: a route of routes.json for
        // one user's token would answer in their place.
        QJsonArray kept;
        for (const auto& route : QJsonDocument::fromJson(QByteArray::fromStdString(filled)).array()) {
            const auto object = route.toObject();
            // Only method and full path count here, not the header a route asks for, so the routes
            // of all users for that list go. Large paths lack the REST prefix, which is added for
            // the comparison.
            const bool replaced = std::any_of(large.begin(), large.end(), [&object](const ListAnswer& answer) {
                return object["method"].toString().toStdString() == answer.method &&
                       object["path"].toString().toStdString() == "/velistorestservice" + answer.path;
            });
            if (!replaced) kept.append(route);
        }
        filled = QJsonDocument(kept).toJson(QJsonDocument::Compact).toStdString();
    }
    if (auto loaded = pbx->rest_->setRoutesJson(filled); !loaded) return testsupport::Error{loaded.error()};
    // Keeps the history that was served at the start, since recordCalls() later rebuilds each
    // user's list as recorded calls followed by this one.
    for (const auto& route : QJsonDocument::fromJson(QByteArray::fromStdString(filled)).array()) {
        const auto object = route.toObject();
        if (object["method"].toString() == "GET" && object["path"].toString() == kHistoryPath)
            pbx->seededHistory_ = QJsonDocument(object["json"].toArray()).toJson(QJsonDocument::Compact).toStdString();
    }
    for (auto& answer : large) {
        // The calls the PBX records come before the large history, as before the seeded one.
        if (answer.method == "GET" && "/velistorestservice" + answer.path == kHistoryPath) pbx->seededHistory_ = answer.json;
        // The JSON is moved away here, so the copy into seededHistory_ must come first.
        if (auto set = pbx->rest_->setRoute({answer.method, "/velistorestservice" + answer.path, {}, 200,
                                             {{"Content-Type", "application/json"}}, std::move(answer.json)});
            !set)
            return testsupport::Error{set.error()};
    }
    pbx->records_ = std::make_shared<CallRecords>();
    return pbx;
}

// Publishes a note for each user whose state changed since the last time. A user with no
// registered contact is "Offline", even during a call; otherwise the call note applies, or "Ready"
// when there is none. When 201 calls 202 and both are registered, 201 becomes "On the phone" and
// 202 "Ringing", then "On the phone" once the call is answered.
testsupport::Status LocalPbx::publishPresence() {
    for (const auto& user : localPbxUsers()) {
        auto contacts = kamailio_->registeredContacts(user.number);
        if (!contacts) return testsupport::Error{contacts.error()};
        const std::string call = records_->callNote(user.number);
        const std::string note = contacts->empty() ? "Offline" : call.empty() ? "Ready" : call;
        // Comparing the note covers the open or closed status too, as closed goes with "Offline"
        // alone. A user not published yet has an empty entry, which equals no note, so the first
        // one goes out.
        if (publishedNotes_[user.number] == note) continue;
        const std::string pidf = R"(<?xml version="1.0" encoding="UTF-8"?><presence xmlns="urn:ietf:params:xml:ns:pidf" )"
                                 R"(entity="sip:)" + user.number + R"(@localhost"><tuple id="line"><status><basic>)" +
                                 (contacts->empty() ? "closed" : "open") + "</basic></status><note>" + note +
                                 "</note></tuple></presence>";
        if (auto published = kamailio_->publishPresence(user.number, pidf); !published) return published;
        // Stored only after success, so a note that failed to go out is tried again on the next
        // call.
        publishedNotes_[user.number] = note;
    }
    return {};
}

// Reads the end of the SIP log and, when a call was added or changed, sets every user's history
// route anew. Successive tails may overlap, because records_ ignores lines it already knows and
// keeps calls whose lines have since left the tail.
testsupport::Status LocalPbx::recordCalls() {
    if (!records_->read(kamailio_->logTail(20000))) return {};
    for (const auto& user : localPbxUsers()) {
        QJsonObject route;
        route["method"] = "GET";
        route["path"] = kHistoryPath;
        route["status"] = 200;
        route["json"] = QJsonDocument::fromJson(
                            QByteArray::fromStdString(records_->historyJson(user.number, localPbxUsers(), seededHistory_)))
                            .array();
        // Ties the route to one user's access token, the one seededLogin() stores, so users asking
        // for the same path each get their own history.
        route["when_header"] = QJsonArray{"Authorization", QString::fromStdString("bearer " + user.login + "-access")};
        const auto text = QJsonDocument(QJsonArray{route}).toJson(QJsonDocument::Compact).toStdString();
        if (auto set = rest_->setRoutesJson(text); !set) return set;
    }
    return {};
}

std::string LocalPbx::restHost() const { return "localhost:" + std::to_string(rest_->port()); }

std::map<std::string, std::string> LocalPbx::programEnvironment() const {
    // Both variables name the same file because start() gives the REST and chat servers the same
    // CA.
    return {{app::kRestCaFileVariable, caFile().string()}, {app::kChatCaFileVariable, caFile().string()}};
}

// Builds the stored login of a user as if they had signed in before, so each value has to match
// what start() set up. The phone signs in with the number and line password over TCP, hence the
// TCP port; chat uses the login with that same line password. The user's own password goes only
// into userPassword.
apptest::SeededLogin LocalPbx::seededLogin(const LocalUser& user) const {
    apptest::SeededLogin login;
    login.restHost = restHost();
    login.token = apptest::freshStoredToken(user.login + "-access", user.login + "-refresh");
    login.userName = user.login;
    login.authInfo.displayName = user.displayName;
    login.authInfo.context = "9";
    login.authInfo.imUserName = user.login;
    login.authInfo.imServer = "localhost";
    login.authInfo.sipUserName = user.number;
    login.authInfo.sipServer = "localhost:" + std::to_string(kamailio_->tcpPort());
    login.authInfo.sipPassword = user.linePassword;
    login.authInfo.wsUrl = "wss://" + restHost() + "/ws";
    login.authInfo.rpcVersion = 1;
    login.ipTelephony = true;
    login.sipTransport = "tcp";
    login.chat = framework::IMUserData("localhost", user.login, user.linePassword);
    login.userPassword = user.password;
    // Attachments go through the PBX's own store.
    login.chatAttachmentServer = rest_->baseUrl();
    return login;
}

std::string LocalPbx::accountText() const {
    std::string text = "Server: " + restHost() + "\n";
    for (const auto& user : localPbxUsers())
        text += "  " + user.displayName + ": user " + user.login + ", password " + user.password + " (number " +
                user.number + ")\n";
    text += "Trusted CA: " + caFile().string() + " (the program reads it from " + app::kRestCaFileVariable + " and " +
            app::kChatCaFileVariable + ")\n";
    return text;
}

// Lists each method and path that no route answered, once, in the order first requested.
std::vector<std::string> LocalPbx::unroutedRequests() {
    std::vector<std::string> found;
    auto all = rest_->requests();
    // A failed read is returned as an entry, so that it cannot pass for an empty list, which would
    // mean that every request was routed.
    if (!all) return {"(the requests could not be read: " + all.error() + ")"};
    for (const auto& request : *all) {
        const auto line = request.method + " " + request.path;
        if (!request.routed && std::find(found.begin(), found.end(), line) == found.end()) found.push_back(line);
    }
    return found;
}

std::vector<int> LocalPbx::serverPids() {
    return {kamailio_->process().pid(), prosody_->process().pid(), rest_->process().pid()};
}

}  // namespace localpbx
