/*
 * Runs a kamailio SIP registrar and proxy on loopback for tests. start() checks the names that go
 * into the routing script, copies the certificates, then picks ports, writes the configuration and
 * launches the server, if need be again with new ports. writeConfig() fills the @NAME@ markers of
 * the template from the options, the ports and the paths in the run folder. registeredContacts()
 * asks the running server through its control socket, and publishPresence() sends it SIP over UDP.
 * stopServing() and serveAgain() restart it with the same configuration and ports.
 */
#include "testsupport/KamailioServer.h"
#include "FileCopy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <cctype>
#include <filesystem>

#include "Readiness.h"
#include "testsupport/Ports.h"
#include "testsupport/TestCa.h"

namespace testsupport {

namespace {

// An empty name passes, as all_of holds for no characters, so callers test for it themselves. The
// name ends up in a quoted script string, in SIP URIs and in a kamcmd argument: "alice-2" passes,
// "a@b" does not. The unsigned char matters because isalnum is undefined for negative values.
bool isSafeUser(const std::string& user) {
    return std::all_of(user.begin(), user.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-' || c == '+';
    });
}

bool isSafePassword(const std::string& password) {
    // The password lands in a quoted, variable-expanding string of the
    // routing script.
    return !password.empty() && std::none_of(password.begin(), password.end(), [](unsigned char c) {
        // A quote would end the string, a backslash would start an escape and a dollar sign a
        // variable. Control characters are refused too, while bytes from 0x80 up pass.
        return c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '$';
    });
}

// The routing script. @NAME@ markers are replaced before it is written.
constexpr const char* kConfigTemplate = R"CFG(#!KAMAILIO
# Registrar and proxy for tests, on loopback only.
debug=2
log_stderror=yes
children=2
tcp_children=2
auto_aliases=no
dns=no
rev_dns=no
enable_tls=yes
tcp_connection_lifetime=3605
# Messages over TCP up to 256 KiB, as a PBX that relays large ones takes them.
tcp_rd_buf_size=262144
listen=udp:127.0.0.1:@UDP@
listen=tcp:127.0.0.1:@TCP@
listen=tls:127.0.0.1:@TLS@
@MORE_LISTEN@# The domain with each port, so loose routing recognises requests for us.
alias="localhost:@UDP@"
alias="localhost:@TCP@"
alias="localhost:@TLS@"
@MORE_ALIAS@
loadmodule "tm.so"
loadmodule "tmx.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"
loadmodule "nathelper.so"
loadmodule "tcpops.so"
loadmodule "tls.so"
loadmodule "stun.so"
loadmodule "xlog.so"
loadmodule "ctl.so"
@PRESENCE_MODULES@
modparam("tls", "config", "@TLSCFG@")
modparam("usrloc", "db_mode", 0)
# The control socket kamcmd asks, for the location queries of tests.
modparam("ctl", "binrpc", "unix:@CTLSOCK@")
modparam("registrar", "received_avp", "$avp(RECEIVED)")
# No GRUUs: in-dialog requests go to the contact a user agent registered.
modparam("registrar", "gruu_enabled", 0)
modparam("nathelper", "received_avp", "$avp(RECEIVED)")
modparam("rr", "enable_full_lr", 1)

request_route {
    # Each new INVITE as it arrives, with its Call-ID and the time of day in
    # seconds.microseconds (taken now, not cached), so a benchmark can time
    # a call from its arrival here. Retransmissions log again.
    if (is_method("INVITE") && !has_totag()) {
        xlog("L_NOTICE", "INVITE received $ci at $TV(Sn)\n");
    }
    # The calls it carries, for a call history kept beside the proxy: the
    # new call, its answer, its failure and its end, each with the Call-ID
    # and the time in seconds.
    if (is_method("BYE")) {
        xlog("L_NOTICE", "CALL ended $ci at $TV(s)\n");
    }
    if (!mf_process_maxfwd_header("10")) {
        sl_send_reply("483", "Too Many Hops");
        exit;
    }
@PRESENCE_ROUTE@    if (has_totag()) {
        route(WITHINDLG);
        exit;
    }
    if (is_method("CANCEL")) {
        if (t_check_trans()) {
            t_relay();
        }
        exit;
    }
    t_check_trans();
    remove_hf("Route");
    if (is_method("INVITE|SUBSCRIBE")) {
        record_route();
    }
    if (!route(LOCALDOMAIN)) {
        sl_send_reply("403", "Not relaying");
        exit;
    }
    if (is_method("REGISTER")) {
        route(REGISTRAR);
        exit;
    }
    if (is_method("OPTIONS") && $rU == $null) {
        sl_send_reply("200", "Keepalive");
        exit;
    }
    if ($rU == $null) {
        sl_send_reply("484", "Address Incomplete");
        exit;
    }
    # The Request-URI as the caller sent it, for scenarios that check it
    # after the location lookup has replaced it.
    if (is_method("INVITE")) {
        append_hf("X-Received-Request-URI: $ru\r\n");
@CALLID_HEADER@    }
    if (is_method("INVITE")) {
        xlog("L_NOTICE", "CALL invite $ci from $fU to $rU at $TV(s)\n");
        t_on_reply("CALL_REPLY");
        t_on_failure("CALL_FAILED");
    }
    if (!lookup("location")) {
        # Refused before any branch: the failure route does not run for it.
        if (is_method("INVITE")) {
            xlog("L_NOTICE", "CALL failed $ci 404 at $TV(s)\n");
        }
        t_newtran();
        t_reply("404", "Not Found");
        exit;
    }
    route(RELAY);
}

onreply_route[CALL_REPLY] {
    if (is_method("INVITE") && $rs == 200) {
        xlog("L_NOTICE", "CALL answered $ci at $TV(s)\n");
    }
}

failure_route[CALL_FAILED] {
    xlog("L_NOTICE", "CALL failed $ci $T_reply_code at $TV(s)\n");
}

route[LOCALDOMAIN] {
    if ($rd == "localhost" || $rd == "127.0.0.1" || uri == myself) {
        return 1;
    }
    return -1;
}

route[RELAY] {
    if (!t_relay()) {
        sl_reply_error();
    }
    exit;
}

route[WITHINDLG] {
    if (loose_route()) {
        route(RELAY);
        exit;
    }
    if (is_method("ACK") && t_check_trans()) {
        route(RELAY);
    } else if (!is_method("ACK")) {
        sl_send_reply("404", "Not here");
    }
    exit;
}

route[REGISTRAR] {
    # One line per REGISTER received, so tests can count attempts.
    xlog("L_NOTICE", "REGISTER received for $tU over $pr\n");
    # And the port it reached (a client may be moved to another one).
    xlog("L_NOTICE", "REGISTER of $tU at port $Rp\n");
    # And its Call-ID: one registering account keeps one Call-ID.
    xlog("L_NOTICE", "REGISTER dialog $ci for $tU\n");
@AUTH@
    # Stream clients are reached back over the connection they registered on.
    if ($pr == "tcp" || $pr == "tls") {
        fix_nated_register();
    }
    if (!save("location")) {
        sl_reply_error();
    }
    exit;
}
)CFG";

// With Options::presence: kamailio's presence server for the "presence"
// event (SUBSCRIBE answered and NOTIFYed here, PUBLISH kept, tables in
// db_text files).
constexpr const char* kPresenceModules = R"CFG(loadmodule "db_text.so"
loadmodule "presence.so"
loadmodule "presence_xml.so"
modparam("presence", "db_url", "text://@DB@")
modparam("presence", "server_address", "sip:127.0.0.1:@UDP@")
modparam("presence_xml", "db_url", "text://@DB@")
# Every watcher may see every user, as on the PBX.
modparam("presence_xml", "force_active", 1)
)CFG";

// The pattern takes "presence" and "presence;id=1" but not "presence.winfo", which goes through
// the ordinary proxy route. The block lands before the has_totag() test, so a watcher's refresh
// inside its dialog is also answered here. The transaction must exist before handle_publish() or
// handle_subscribe() runs, and exit keeps the request from being relayed as well.
constexpr const char* kPresenceRoute = R"CFG(    if (is_method("PUBLISH|SUBSCRIBE") && $hdr(Event) =~ "^presence *(;.*)?$") {
        xlog("L_NOTICE", "PRESENCE $rm for $rU from $fU\n");
        if (!t_newtran()) {
            sl_reply_error();
            exit;
        }
        if (is_method("PUBLISH")) {
            handle_publish();
        } else {
            handle_subscribe();
        }
        t_release();
        exit;
    }
)CFG";

// The db_text tables the presence modules open.
constexpr const char* kPresenceTables[] = {"version", "presentity", "active_watchers", "watchers", "xcap"};
// The tables are copied from here into the run folder, so a server writes to its own copies and
// not to the installed ones.
constexpr const char* kDbTextSchemas = "/usr/share/kamailio/dbtext/kamailio";

// There is one such block per configured user. A REGISTER without valid credentials gets a
// challenge and stops at exit; the client's next try, with credentials, goes on to be saved. A
// REGISTER for a user who has no block matches none of them and is saved without a challenge.
constexpr const char* kAuthBlock = R"CFG(    if ($tU == "@USER@") {
        if (!pv_www_authenticate("$td", "@PASSWORD@", "0")) {
            www_challenge("$td", "0");
            exit;
        }
        consume_credentials();
    })CFG";

void replaceAll(std::string& text, const std::string& marker, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains its own marker cannot
    // loop for ever. Other markers inside a value stay until their own replaceAll call.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}


}  // namespace

// With the domain "localhost" and port 5070 this gives "sip:localhost:5070;transport=udp". The
// domain must be one that route[LOCALDOMAIN] accepts, or the script answers 403.
std::string KamailioServer::udpUri() const {
    return "sip:" + domain_ + ":" + std::to_string(udpPort_) + ";transport=udp";
}

std::string KamailioServer::tcpUri() const {
    return "sip:" + domain_ + ":" + std::to_string(tcpPort_) + ";transport=tcp";
}

std::string KamailioServer::tlsUri() const {
    return "sip:" + domain_ + ":" + std::to_string(tlsPort_) + ";transport=tls";
}

Status KamailioServer::writeConfig() const {
    std::string auth;
    auto users = options_.moreUsers;
    // The single user goes first, then moreUsers in order: "alice" with "bob" in moreUsers gives
    // alice's block before bob's. Each block tests for its own user name.
    if (!options_.user.empty()) users.insert(users.begin(), {options_.user, options_.password});
    for (const auto& [user, password] : users) {
        std::string block = kAuthBlock;
        replaceAll(block, "@USER@", user);
        replaceAll(block, "@PASSWORD@", password);
        auth += block + "\n";
    }
    std::string cfg = kConfigTemplate;
    // The presence blocks go in before the other replacements because the modules bring markers of
    // their own, @DB@ and @UDP@. Inserted after those steps, they would reach kamailio unreplaced.
    // Without presence both places become empty and @DB@ does not occur.
    replaceAll(cfg, "@PRESENCE_MODULES@", options_.presence ? kPresenceModules : "");
    replaceAll(cfg, "@PRESENCE_ROUTE@", options_.presence ? kPresenceRoute : "");
    if (options_.presence) {
        std::error_code error;
        // error is not read here: if the folder could not be made, the first copy into it fails
        // and reports that.
        std::filesystem::create_directories(dir_.file("db"), error);
        for (const char* table : kPresenceTables)
            if (auto copied = copyFileOver(std::filesystem::path(kDbTextSchemas) / table, dir_.file("db") / table); !copied)
                return Error{copied.error() + " (Debian package kamailio-presence-modules)"};
        replaceAll(cfg, "@DB@", dir_.file("db").string());
    }
    replaceAll(cfg, "@AUTH@", auth);
    // The name "X-Call" puts append_hf("X-Call: $ci\r\n"); into the INVITE branch. The doubled
    // backslashes leave \r\n for kamailio to interpret; a real line break would split the script's
    // string.
    replaceAll(cfg, "@CALLID_HEADER@",
               options_.callIdHeader.empty() ? "" : "        append_hf(\"" + options_.callIdHeader + ": $ci\\r\\n\");\n");
    replaceAll(cfg, "@UDP@", std::to_string(udpPort_));
    replaceAll(cfg, "@TCP@", std::to_string(tcpPort_));
    replaceAll(cfg, "@TLS@", std::to_string(tlsPort_));
    std::string moreListen;
    std::string moreAlias;
    for (const auto port : options_.moreTcpPorts) {
        // Port 5070 adds one listen line and one alias line. The alias is needed because
        // auto_aliases is off: without it loose routing would not recognise localhost:5070 as this
        // server.
        moreListen += "listen=tcp:127.0.0.1:" + std::to_string(port) + "\n";
        moreAlias += "alias=\"localhost:" + std::to_string(port) + "\"\n";
    }
    replaceAll(cfg, "@MORE_LISTEN@", moreListen);
    replaceAll(cfg, "@MORE_ALIAS@", moreAlias);
    replaceAll(cfg, "@TLSCFG@", dir_.file("tls.cfg").string());
    replaceAll(cfg, "@CTLSOCK@", dir_.file("kamailio_ctl").string());
    if (auto s = writeTextFile(dir_.file("kamailio.cfg"), cfg); !s) {
        return s;
    }
    const std::string tls = "[server:default]\n"
                            "method = TLSv1.2+\n"
                            "verify_certificate = no\n"
                            "require_certificate = no\n"
                            "private_key = " + dir_.file("server.key").string() + "\n"
                            "certificate = " + dir_.file("server.pem").string() + "\n"
                            "\n"
                            "[client:default]\n"
                            "method = TLSv1.2+\n"
                            "verify_certificate = no\n"
                            "require_certificate = no\n";
    return writeTextFile(dir_.file("tls.cfg"), tls);
}

// Gives the contact URIs stored for a user, or an empty list when the user is not registered; an
// Error means that the name was refused or the query failed. The server must be running, since it
// is the one that answers on the control socket.
Result<std::vector<std::string>> KamailioServer::registeredContacts(const std::string& user) const {
    if (!isSafeUser(user) || user.empty()) return Error{"KamailioServer: no such user name: '" + user + "'"};
    ChildProcess::Options query;
    query.program = "kamcmd";
    // "s:" keeps a numeric user name a string (kamcmd sends digits as a number).
    query.args = {"-s", "unix:" + dir_.file("kamailio_ctl").string(), "ul.lookup", "location", "s:" + user};
    query.name = "kamcmd";
    auto finished = ChildProcess::run(std::move(query), std::chrono::seconds(5));
    if (!finished) return Error{"KamailioServer: kamcmd: " + finished.error()};
    if (finished->timedOut) return Error{"KamailioServer: kamcmd did not answer"};
    const std::string out = finished->process->stdoutText() + finished->process->stderrText();
    std::vector<std::string> contacts;
    // A missing record can show as a failing exit status or as the text "AOR not found" with a
    // successful one; both lead to the empty list.
    if (finished->exitStatus != 0 || out.find("AOR not found") != std::string::npos) {
        if (out.find("404") != std::string::npos || out.find("not found") != std::string::npos) return contacts;
        return Error{"KamailioServer: kamcmd failed: " + out.substr(0, 400)};
    }
    // One "Address: <uri>" line per contact of the record.
    const std::string marker = "Address: ";
    for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + marker.size())) {
        const auto begin = at + marker.size();
        const auto end = out.find('\n', begin);
        contacts.push_back(out.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return contacts;
}

// Sends the document as a PUBLISH and waits for the final answer. publishedTags_ remembers the
// entity tag of each user's last publication, so that the next call can name it.
Status KamailioServer::publishPresence(const std::string& user, const std::string& pidf) {
    if (!options_.presence) return Error{"KamailioServer: started without presence"};
    if (!isSafeUser(user) || user.empty()) return Error{"KamailioServer: no such user name: '" + user + "'"};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{"KamailioServer: no UDP socket"};
    // Closes the socket on each of the returns below, successes and errors alike.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(udpPort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect on a UDP socket sends nothing. It fixes the peer, so recv takes datagrams from
    // kamailio's port alone, and it settles the local port that getsockname reads for the Via
    // header.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return Error{"KamailioServer: no UDP route"};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // Limits each recv to two seconds, so a lost datagram ends in an error and not in a hang. The
    // PUBLISH is not retransmitted.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // A refresh of the user's last publication replaces it (a new one would
    // be aggregated beside it); an unknown tag (412) starts a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new number per attempt makes the branch, From tag and Call-ID new, so the second
        // request is not taken for a retransmission of the first.
        const std::string tag = std::to_string(++publishCount_);
        const auto known = publishedTags_.find(user);
        const std::string uri = "sip:" + user + "@" + domain_;
        std::string request = "PUBLISH " + uri + " SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(local.sin_port)) +
                              ";rport;branch=z9hG4bKpublish" + tag + "-" + std::to_string(::getpid()) + "\r\n"
                              "Max-Forwards: 70\r\n"
                              "From: <" + uri + ">;tag=p" + tag + "\r\n"
                              "To: <" + uri + ">\r\n"
                              "Call-ID: publish-" + tag + "-" + std::to_string(::getpid()) + "@127.0.0.1\r\n"
                              "CSeq: 1 PUBLISH\r\n"
                              "Event: presence\r\n"
                              "Expires: 3600\r\n";
        if (known != publishedTags_.end()) request += "SIP-If-Match: " + known->second + "\r\n";
        request += "Content-Type: application/pidf+xml\r\nContent-Length: " + std::to_string(pidf.size()) + "\r\n\r\n" + pidf;
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            return Error{"KamailioServer: the PUBLISH was not sent"};
        std::string reply;
        int code = 0;
        // Answers below 200 are provisional, so reading goes on. Datagrams that do not start with
        // a SIP status line leave code as it was. In "SIP/2.0 200 OK" the code is the three
        // characters at offset 8, hence the minimum of 11.
        while (code < 200) {
            char buffer[4096];
            const auto got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return Error{"KamailioServer: no answer to the PUBLISH of " + user};
            reply.assign(buffer, static_cast<std::size_t>(got));
            if (reply.rfind("SIP/2.0 ", 0) != 0 || reply.size() < 11) continue;
            code = std::atoi(reply.substr(8, 3).c_str());
        }
        // Forgetting the tag lets the second attempt go out without SIP-If-Match. A 412 when no
        // tag was sent is an ordinary failure.
        if (code == 412 && known != publishedTags_.end()) {
            publishedTags_.erase(known);
            continue;
        }
        if (code != 200) return Error{"KamailioServer: the PUBLISH of " + user + " got " + reply.substr(0, reply.find('\r'))};
        static constexpr std::string_view kTag = "\r\nSIP-ETag: ";
        const auto at = reply.find(kTag);
        if (at == std::string::npos) return Error{"KamailioServer: the PUBLISH's answer holds no SIP-ETag"};
        const auto from = at + kTag.size();
        // The server may issue a new tag with each answer, and the next PUBLISH must name the
        // latest one.
        publishedTags_[user] = reply.substr(from, reply.find('\r', from) - from);
        return {};
    }
    return Error{"KamailioServer: the PUBLISH of " + user + " was refused twice"};
}

Status KamailioServer::spawnOnItsPorts() {
    ChildProcess::Options run;
    run.program = "kamailio";
    // Foreground, log to stderr, small memory so parallel tests fit.
    run.args = {"-DD", "-E", "-f", dir_.file("kamailio.cfg").string(), "-P", dir_.file("kamailio.pid").string(),
                "-Y", dir_.path().string(), "-w", dir_.path().string(), "-m", "32", "-M", "8"};
    run.workDir = dir_.path();
    run.logDir = dir_.path();
    run.name = "kamailio";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) {
        return Error{"KamailioServer: " + child.error() + " (Debian packages kamailio, kamailio-tls-modules)"};
    }
    // Stored before the wait, so that a server that fails to come up is still held and start() can
    // stop it.
    process_ = std::move(child).value();
    // The UDP port is not probed; readiness is judged by the TCP port, the TLS port and the extra
    // TCP ports.
    std::vector<std::uint16_t> ports{tcpPort_, tlsPort_};
    ports.insert(ports.end(), options_.moreTcpPorts.begin(), options_.moreTcpPorts.end());
    auto ready = detail::waitForTcpPorts(*process_, host_, ports);
    if (!ready) return Error{ready.error()};
    return {};
}

// The folder, the ports and the configuration stay for serveAgain(). Registrations go with the
// process, since usrloc keeps them in memory (db_mode 0).
void KamailioServer::stopServing() {
    if (process_) process_->stop();
}

// Call this after stopServing(): an old server still running would hold the ports.
Status KamailioServer::serveAgain() {
    auto ready = spawnOnItsPorts();
    if (!ready) return Error{"KamailioServer did not start again: " + ready.error()};
    return {};
}

Result<std::unique_ptr<KamailioServer>> KamailioServer::start(const TestCa& ca, Options options) {
    auto users = options.moreUsers;
    if (!options.user.empty()) users.emplace_back(options.user, options.password);
    for (const auto& [user, password] : users) {
        // Checked before the script is written, since writeConfig() pastes these values into it as
        // they are.
        if (user.empty() || !isSafeUser(user) || !isSafePassword(password)) {
            return Error{"KamailioServer: user '" + user +
                         "' or its password holds characters the routing script cannot carry"};
        }
    }
    if (!std::all_of(options.callIdHeader.begin(), options.callIdHeader.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; })) {
        return Error{"KamailioServer: the call-id header name holds characters a header name cannot"};
    }
    auto dir = TempDir::create("kamailio");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<KamailioServer> server(new KamailioServer(std::move(dir).value(), std::move(options)));
    const auto& d = server->dir_;
    for (const auto& [from, to] : {std::pair{ca.serverKeyFile(), d.file("server.key")},
                                   std::pair{ca.serverCertFile(), d.file("server.pem")},
                                   std::pair{ca.caCertFile(), d.file("ca.pem")}}) {
        if (auto s = copyFileOver(from, to); !s) {
            return Error{"KamailioServer: " + s.error()};
        }
    }
    server->caFile_ = d.file("ca.pem");

    std::string lastError;
    for (int attempt = 0; attempt < detail::kStartAttempts; ++attempt) {
        // A port that was free when asked for can be taken before kamailio binds it, hence new
        // ports for each attempt.
        auto udp = freeUdpPort();
        auto tcp = freeTcpPort();
        auto tls = freeTcpPort();
        if (!udp || !tcp || !tls) {
            return Error{"KamailioServer: no free port: " + udp.error() + tcp.error() + tls.error()};
        }
        // The TCP and TLS listeners both bind TCP ports, so they cannot share a number. UDP
        // numbers are separate and may coincide with them. A skipped round still counts as an
        // attempt.
        if (*tcp == *tls) {
            continue;
        }
        server->udpPort_ = *udp;
        server->tcpPort_ = *tcp;
        server->tlsPort_ = *tls;
        if (auto s = server->writeConfig(); !s) {
            return Error{"KamailioServer: " + s.error()};
        }
        auto ready = server->spawnOnItsPorts();
        if (ready) {
            return server;
        }
        lastError = ready.error();
        if (server->process_) server->process_->stop();
        // An error with this text ends the attempts; after other errors the loop goes on with new
        // ports.
        if (lastError.find("did not come up") != std::string::npos) {
            break;
        }
    }
    return Error{"KamailioServer did not start: " + lastError};
}

}  // namespace testsupport
