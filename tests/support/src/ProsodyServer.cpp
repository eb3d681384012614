/*
 * Runs a Prosody XMPP server on loopback with its configuration, certificates and data in a
 * temporary folder. start() checks the options, fills the folder, then writes the configuration
 * and spawns the server until its port answers or the attempts run out. Accounts and session
 * listings go through prosodyctl, which is given the same configuration file and so reaches this
 * server's data and admin socket. stopServing() and serveAgain() restart the process over the same
 * folder and port, so stored accounts and messages survive.
 */
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "FileCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

#include "Readiness.h"
#include "testsupport/Ports.h"
#include "testsupport/TestCa.h"

namespace testsupport {

namespace {

// Accepts names such as "mod_a.b-1" and refuses "", "-x" and names with spaces, quotes, '@' or
// '/'. The unsigned char conversions matter because isalnum() is undefined for negative values.
bool isPlainName(const std::string& name) {
    // No leading '-': the name goes on prosodyctl's command line.
    return !name.empty() && std::isalnum(static_cast<unsigned char>(name[0])) != 0 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

// Quotes text as a Lua string literal: a"b becomes "a\"b". Unescaped, a quote would end the
// literal early and a backslash would begin an escape sequence.
std::string luaString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}


}  // namespace

// Needs port_ and configFile_ to be set, which start() does first. It is called again for each
// attempt because the port number is part of the text.
Status ProsodyServer::writeConfig(const Options& options) const {
    static const char* const standard[] = {"roster", "saslauth", "tls",      "disco",     "carbons",
                                           "mam",    "pep",      "ping",     "register",  "private",
                                           "blocklist", "smacks", "vcard_legacy", "admin_shell"};
    std::string modules;
    for (const char* m : standard) {
        if (std::find(options.withoutModules.begin(), options.withoutModules.end(), m) ==
            options.withoutModules.end()) {
            modules += luaString(m) + ";";
        }
    }
    // Added after the standard list is filtered, so a module named in both withoutModules and
    // extraModules is still enabled.
    for (const auto& m : options.extraModules) {
        modules += " " + luaString(m) + ";";
    }
    std::string groups;
    if (!options.sharedRoster.empty()) {
        modules += " \"groups\";";
        groups = "[Colleagues]\n";
        // One line per contact, with the part before '@' as the display name: "ann@localhost"
        // becomes "ann@localhost=ann". The characters that would break this format were refused in
        // start().
        for (const auto& jid : options.sharedRoster) groups += jid + "=" + jid.substr(0, jid.find('@')) + "\n";
        if (auto written = writeTextFile(dir_.file("groups.txt"), groups); !written) return written;
    }
    const std::string key = luaString(dir_.file("certs/localhost.key").string());
    const std::string cert = luaString(dir_.file("certs/localhost.crt").string());
    std::string cfg;
    cfg += "-- XMPP server for tests, on loopback only.\n";
    cfg += "daemonize = false\n";
    if (::geteuid() == 0) {
        cfg += "run_as_root = true\n";
        // prosodyctl would otherwise switch to the 'prosody' account, which
        // cannot enter this private folder.
        cfg += "prosody_user = \"root\"\nprosody_group = \"root\"\n";
    }
    cfg += "pidfile = " + luaString(dir_.file("prosody.pid").string()) + "\n";
    cfg += "data_path = " + luaString(dir_.file("data").string()) + "\n";
    // The test support's own modules; each loads only when named in extraModules.
    cfg += "plugin_paths = { " + luaString(supportFile("prosody_modules").string()) + " }\n";
    cfg += "log = { { levels = { min = " + luaString(options.logLevel) + " }, to = \"console\" } }\n";
    cfg += "interfaces = { \"127.0.0.1\" }\n";
    cfg += "c2s_interfaces = { \"127.0.0.1\" }\n";
    cfg += "c2s_ports = { " + std::to_string(port_) + " }\n";
    // Empty lists keep Prosody from opening its default ports for these services, which could
    // clash with another server on the machine.
    cfg += "c2s_direct_tls_ports = { }\n";
    cfg += "s2s_ports = { }\n";
    cfg += "modules_enabled = { " + modules + " }\n";
    cfg += "modules_disabled = { \"s2s\"; \"dialback\"; \"posix\" }\n";
    // The admin shell's socket (a relative path lies in data_path).
    cfg += "admin_socket = \"prosody.sock\"\n";
    cfg += "authentication = \"internal_hashed\"\n";
    cfg += "storage = \"internal\"\n";
    // Clients have to negotiate TLS before they can sign in, and so need to trust the CA
    // certificate that start() copies to caFile_.
    cfg += "c2s_require_encryption = true\n";
    cfg += "allow_unencrypted_plain_auth = false\n";
    cfg += "allow_registration = true\n";
    // With the default policy below, messages are archived without the user asking for it and are
    // not expired during a test.
    cfg += "archive_expires_after = \"never\"\n";
    cfg += "default_archive_policy = true\n";
    cfg += "certificates = " + luaString(dir_.file("certs").string()) + "\n";
    cfg += "ssl = { key = " + key + "; certificate = " + cert + " }\n";
    if (!groups.empty()) cfg += "groups_file = " + luaString(dir_.file("groups.txt").string()) + "\n";
    cfg += "VirtualHost \"localhost\"\n";
    cfg += "    ssl = { key = " + key + "; certificate = " + cert + " }\n";
    return writeTextFile(configFile_, cfg);
}

Result<std::unique_ptr<ProsodyServer>> ProsodyServer::start(const TestCa& ca, Options options) {
    if (!isPlainName(options.logLevel)) {
        return Error{"ProsodyServer: not a log level: '" + options.logLevel + "'"};
    }
    // Takes "ann@localhost" but refuses "@localhost", "ann@", "a@b@c" and "ann@localhost/phone",
    // since both halves must be plain names. This keeps '=' and line breaks out of the groups
    // file.
    for (const auto& jid : options.sharedRoster) {
        const auto at = jid.find('@');
        if (at == std::string::npos || at == 0 || !isPlainName(jid.substr(0, at)) || !isPlainName(jid.substr(at + 1))) {
            return Error{"ProsodyServer: not a bare address: '" + jid + "'"};
        }
    }
    for (const auto& m : options.extraModules) {
        if (!isPlainName(m)) {
            return Error{"ProsodyServer: not a module name: '" + m + "'"};
        }
    }
    auto dir = TempDir::create("prosody");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<ProsodyServer> server(new ProsodyServer(std::move(dir).value()));
    const auto& d = server->dir_;
    std::error_code ec;
    std::filesystem::create_directory(d.file("data"), ec);
    // The second call would clear ec on success and hide a failure of the first.
    if (!ec) {
        std::filesystem::create_directory(d.file("certs"), ec);
    }
    if (ec) {
        return Error{"ProsodyServer: cannot create its data folder: " + ec.message()};
    }
    // The server works on copies under the names that writeConfig() puts into the configuration.
    for (const auto& [from, to] : {std::pair{ca.serverKeyFile(), d.file("certs/localhost.key")},
                                   std::pair{ca.serverCertFile(), d.file("certs/localhost.crt")},
                                   std::pair{ca.caCertFile(), d.file("ca.pem")}}) {
        if (auto s = copyFileOver(from, to); !s) {
            return Error{"ProsodyServer: " + s.error()};
        }
    }
    server->caFile_ = d.file("ca.pem");
    server->configFile_ = d.file("prosody.cfg.lua");

    std::string lastError;
    // A port from freeTcpPort() can be taken by another process before Prosody binds it, so a
    // further attempt asks for a new one. A port fixed in the options is tried again unchanged.
    for (int attempt = 0; attempt < detail::kStartAttempts; ++attempt) {
        auto port = options.port ? Result<std::uint16_t>(*options.port) : freeTcpPort();
        if (!port) {
            return Error{"ProsodyServer: " + port.error()};
        }
        server->port_ = *port;
        if (auto s = server->writeConfig(options); !s) {
            return Error{"ProsodyServer: " + s.error()};
        }
        ChildProcess::Options run;
        run.program = "prosody";
        run.args = {"--config", server->configFile_.string()};
        run.workDir = d.path();
        run.logDir = d.path();
        run.name = "prosody";
        auto child = ChildProcess::spawn(std::move(run));
        // A program that cannot be spawned would not start on another port either, so this returns
        // without a retry.
        if (!child) {
            return Error{"ProsodyServer: " + child.error() + " (Debian packages prosody, lua-sec)"};
        }
        server->process_ = std::move(child).value();
        auto ready = detail::waitForTcpPorts(*server->process_, server->host_, {server->port_});
        if (ready) {
            return server;
        }
        lastError = ready.error();
        server->process_->stop();
        // The choice between giving up and retrying rests on the wording of the error from
        // detail::waitForTcpPorts(); change the two together. With this text the loop ends, and
        // other errors lead to the next attempt.
        if (lastError.find("did not come up") != std::string::npos) {
            break;
        }
    }
    return Error{"ProsodyServer did not start: " + lastError};
}

// The folder, configuration and port number stay, ready for serveAgain().
void ProsodyServer::stopServing() {
    if (process_) process_->stop();
}

// Call stopServing() first: the new process needs the same port, and the old process object is
// replaced only after the spawn. There is one attempt and no change of port, because clients
// already know the address.
Status ProsodyServer::serveAgain() {
    ChildProcess::Options run;
    run.program = "prosody";
    run.args = {"--config", configFile_.string()};
    run.workDir = dir_.path();
    run.logDir = dir_.path();
    run.name = "prosody";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) return Error{"ProsodyServer: " + child.error()};
    process_ = std::move(child).value();
    auto ready = detail::waitForTcpPorts(*process_, host_, {port_});
    if (!ready) return Error{"ProsodyServer did not start again: " + ready.error()};
    return {};
}

Status ProsodyServer::registerUser(const std::string& user, const std::string& password) {
    if (!isPlainName(user) || password.empty()) {
        return Error{"ProsodyServer: user names are plain and passwords not empty: '" + user + "'"};
    }
    // The user and the host are separate arguments here, while deluser below takes them joined as
    // one address.
    auto done = runProsodyctl({"register", user, domain_, password}, "prosodyctl-register", std::chrono::seconds(30));
    if (!done) {
        return Error{"prosodyctl register " + user + " failed: " + done.error()};
    }
    return {};
}

Status ProsodyServer::unregisterUser(const std::string& user) {
    if (!isPlainName(user)) return Error{"ProsodyServer: user names are plain: '" + user + "'"};
    auto done = runProsodyctl({"deluser", user + "@" + domain_}, "prosodyctl-deluser", std::chrono::seconds(30));
    if (!done) return Error{"prosodyctl deluser " + user + " failed: " + done.error()};
    return {};
}

// Turns a timeout or a nonzero exit status into an error that carries the log tail, so callers
// have a single failure case to handle. On success the returned value gives access to the
// process's output file, which clientSessions() reads.
Result<ChildProcess::Finished> ProsodyServer::runProsodyctl(std::vector<std::string> args, const std::string& name,
                                                            std::chrono::seconds timeout) const {
    ChildProcess::Options run;
    run.program = "prosodyctl";
    // Global options have to come before the prosodyctl command, so the caller's arguments are
    // appended after them.
    run.args = {"--config", configFile_.string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = dir_.path();
    run.name = name;
    auto done = ChildProcess::run(std::move(run), timeout);
    if (!done) {
        return Error{"ProsodyServer: " + done.error()};
    }
    if (done->timedOut || done->exitStatus != 0) {
        return Error{"status " + std::to_string(done->exitStatus) + (done->timedOut ? ", timed out" : "") + "\n" +
                     done->process->logTail()};
    }
    return done;
}

namespace {

// The session listing asked of the admin shell: stream management state
// first (one word), the full address last, so that a resource holding the
// column separator cannot shift a column. The address column is wide enough
// for any address a test uses; a wider one comes out cut and is refused.
constexpr std::string_view kSessionJidTitle = "Session JID";
constexpr std::size_t kSessionJidWidth = 400;
// 4 MiB, or 4194304 bytes.
constexpr std::size_t kShellOutputLimit = 4u << 20;

// The nil passes no address filter to the shell; parseClientSessions() selects the user instead.
// The title given here is the one the parser looks for to recognise the header, so both use the
// same constant.
std::string sessionQuery() {
    return "c2s:show(nil, {\"smacks\"; {title = \"" + std::string(kSessionJidTitle) +
           "\"; width = " + std::to_string(kSessionJidWidth) + "; key = \"full_jid\"}})";
}

std::string_view trimmedListingField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Compares without regard to ASCII case, so "Ann" finds the sessions of "ann".
bool sameUserName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

// Reads the listing in three stages: skip to the header line, collect rows, stop at the "OK: "
// line. Output that breaks off before that line is an error and not a short list, so a caller
// cannot mistake a cut listing for absent sessions. An empty user selects the sessions of all
// users.
Result<std::vector<ProsodyServer::ClientSession>> ProsodyServer::parseClientSessions(const std::string& shellOutput,
                                                                                     const std::string& user) {
    if (shellOutput.size() > kShellOutputLimit) {
        return Error{"ProsodyServer: the session listing is larger than " + std::to_string(kShellOutputLimit) + " bytes"};
    }
    static constexpr std::string_view separator = " | ";
    std::vector<ClientSession> sessions;
    bool inTable = false;
    std::size_t start = 0;
    while (start < shellOutput.size()) {
        std::size_t end = shellOutput.find('\n', start);
        // The last line may lack a line break; start then moves past the end and the loop stops.
        if (end == std::string::npos) end = shellOutput.size();
        const std::string_view line(shellOutput.data() + start, end - start);
        start = end + 1;
        // Splits at the first separator, so "yes | ann@localhost/a | b" gives the state "yes" and
        // the address "ann@localhost/a | b".
        const auto split = line.find(separator);
        if (!inTable) {
            // Whatever the shell prints before the listing (notices about
            // optional libraries, log lines) is passed over.
            inTable = split != std::string_view::npos && trimmedListingField(line.substr(0, split)) == "SM" &&
                      trimmedListingField(line.substr(split + separator.size())) == kSessionJidTitle;
            continue;
        }
        // Checked before the row format, because the closing line is not a row and may have no
        // separator.
        if (line.substr(0, 4) == "OK: ") {
            return sessions;
        }
        if (split == std::string_view::npos) {
            return Error{"ProsodyServer: unexpected line in the session listing"};
        }
        const auto state = trimmedListingField(line.substr(0, split));
        const auto jid = trimmedListingField(line.substr(split + separator.size()));
        // An unknown word here means the columns are not the ones asked for, so the listing is
        // refused instead of guessed at.
        if (state != "yes" && state != "no" && state != "hibernating") {
            return Error{"ProsodyServer: unexpected stream management state in the session listing"};
        }
        if (jid.empty()) {
            continue;  // a connection that has not signed in yet
        }
        // An address that fills the column cannot be told from one cut to fit, so 399 bytes is the
        // longest accepted.
        if (jid.size() >= kSessionJidWidth) {
            return Error{"ProsodyServer: a session address is too long for the listing"};
        }
        const auto bareEnd = jid.find('/');
        // Drops the resource before looking for '@', which a resource may itself contain:
        // "ann@localhost/x@y" is searched as "ann@localhost". Without a '/', find() returns npos
        // and substr() keeps the whole address.
        const auto bare = jid.substr(0, bareEnd);
        const auto at = bare.find('@');
        // With a user given, an address that has no '@' matches nobody and is skipped.
        if (!user.empty() && (at == std::string_view::npos || !sameUserName(bare.substr(0, at), user))) {
            continue;
        }
        // The address is copied because the views point into shellOutput.
        sessions.push_back(ClientSession{std::string(jid), state == "hibernating"});
    }
    return Error{inTable ? "ProsodyServer: the session listing has no end"
                         : "ProsodyServer: no session listing in the admin shell's output"};
}

// Needs a running server, since prosodyctl's shell command connects to its admin socket. A failed
// command is reported as an error, and an empty result means that no signed-in session matched.
Result<std::vector<ProsodyServer::ClientSession>> ProsodyServer::clientSessions(const std::string& user) const {
    auto done = runProsodyctl({"shell", sessionQuery()}, "prosodyctl-shell", std::chrono::seconds(10));
    if (!done) {
        return Error{"prosodyctl shell did not list the sessions: " + done.error()};
    }
    std::ifstream in(done->process->stdoutFile(), std::ios::binary);
    // One byte more than the limit, so that oversized output reaches the parser's size check
    // instead of being cut to fit without notice.
    std::string text(kShellOutputLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Trims the buffer to what was read. An output file that cannot be opened gives empty text,
    // which the parser reports as having no listing.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parseClientSessions(text, user);
}

}  // namespace testsupport
