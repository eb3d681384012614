/*
 * Runs the baresip SIP phone as a child process with a home folder written for it, steers it
 * through its TCP control port and learns what happened from its output. start() finds free ports,
 * writes the configuration, spawns the program and hands the peer out once the control port is
 * ready and the log shows no port clash. Dialling and hanging up both go through command(), which
 * opens a connection of its own for every call and waits for the answer. The digit and log queries
 * read the child's log files instead, so they work without the control connection.
 */
#include "testsupport/BaresipPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Readiness.h"
#include "testsupport/Ports.h"

namespace testsupport {

namespace {

// Budget for one answer, counted from the moment the command is sent; events arriving in between
// do not extend it.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// A JSON string of `text` (quotes and backslashes escaped; the values here
// are SIP addresses and command names).
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool writeConfig(const std::filesystem::path& folder, const BaresipPeer::Options& options, std::uint16_t sipPort,
                 std::uint16_t controlPort) {
    std::ofstream config(folder / "config");
    // Opus first: the tone source gives 48 kHz stereo only. RTP from ports
    // above the range the program under test picks its own from.
    config << "poll_method\t\tepoll\n"
           << "sip_listen\t\t127.0.0.1:" << sipPort << "\n"
           << "rtp_ports\t\t30000-39999\n"
           << "audio_player\t\talsa,null\n"
           << "audio_alert\t\talsa,null\n"
           << "audio_source\t\tausine," << options.toneHertz << "\n"
           << "module_path\t\t/usr/lib/baresip/modules\n"
           << "module\t\t\topus.so\n"
           << "module\t\t\tg711.so\n"
           << "module\t\t\tausine.so\n"
           << "module\t\t\talsa.so\n"
           << "module_app\t\taccount.so\n"
           << "module_app\t\tmenu.so\n"
           << "module_app\t\tctrl_tcp.so\n"
           << "ctrl_tcp_listen\t\t127.0.0.1:" << controlPort << "\n";
    // The account registers at the registrar over UDP, while the address of record uses the
    // domain; the two may differ. Without autoAnswer no answer mode is written, and baresip's
    // default applies.
    std::ofstream accounts(folder / "accounts");
    accounts << "<sip:" << options.user << "@" << options.domain << ">;auth_pass=" << options.password
             << ";outbound=\"sip:" << options.registrar << ";transport=udp\";regint=600"
             << (options.autoAnswer ? ";answermode=auto" : "") << "\n";
    // Both streams close when the function returns, so the files are on disk before the caller
    // spawns baresip.
    return static_cast<bool>(config) && static_cast<bool>(accounts);
}

// Counts the lines of `log` that start with `prefix` and gives the
// character behind it in each (the digit of "... '5' ...").
void collectDigits(const std::string& log, const std::string& prefix, const std::string& suffix, std::string& digits) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // The prefix may stand anywhere in the line. Behind it there must be the digit and at
        // least one more character, the closing quote: "received event: '" has 17 characters, so a
        // line starting with it needs 19 or more, and the digit is at index 17.
        const auto at = line.find(prefix);
        if (at == std::string::npos || line.size() < at + prefix.size() + 2) continue;
        if (!suffix.empty() && line.find(suffix, at) == std::string::npos) continue;
        digits += line[at + prefix.size()];
    }
}

}  // namespace

Result<std::unique_ptr<BaresipPeer>> BaresipPeer::start(Options options) {
    std::string lastError = "no attempt";
    // Every attempt gets a new folder and new ports, because a port found free can be taken by
    // another process before baresip binds it. A start that fails this way is tried again; a
    // failure to make the folder, find ports, write the files or spawn the program returns at
    // once.
    for (int attempt = 0; attempt < detail::kStartAttempts; ++attempt) {
        auto dir = TempDir::create("baresip-" + options.user);
        if (!dir) return Error{dir.error()};
        std::unique_ptr<BaresipPeer> peer(new BaresipPeer(std::move(*dir)));
        // Its SIP port takes UDP and TCP, and TLS one above.
        auto sipPort = freeUdpPort();
        auto controlPort = freeTcpPort();
        if (!sipPort || !controlPort) return Error{sipPort.error() + controlPort.error()};
        peer->controlPort_ = *controlPort;
        const auto folder = peer->dir_.path() / ".baresip";
        std::filesystem::create_directories(folder);
        if (!writeConfig(folder, options, *sipPort, *controlPort)) return Error{"BaresipPeer: cannot write its home"};
        ChildProcess::Options run;
        // Line-buffered: its log is read while it runs.
        run.program = "stdbuf";
        // Bound to loopback by address: in a network of loopback alone it
        // finds no address of its own otherwise and registers nothing.
        run.args = {"-oL", "-eL", "baresip", "-f", folder.string(), "-4", "-n", "127.0.0.1"};
        // Replaces just HOME; the rest of the test's environment is passed on. Settings in the
        // real user's home thus stay out of the test.
        run.env = {{"HOME", peer->dir_.path().string()}};
        run.workDir = peer->dir_.path();
        run.logDir = peer->dir_.path();
        run.name = "baresip-" + options.user;
        auto child = ChildProcess::spawn(std::move(run));
        if (!child) return Error{"BaresipPeer: " + child.error() + " (Debian package baresip-core)"};
        peer->process_ = std::move(*child);
        auto ready = detail::waitForTcpPorts(*peer->process_, "127.0.0.1", {*controlPort});
        // An open control port does not prove that the SIP port was bound too, so the log is
        // searched for the bind error. On a match the peer is dropped, which stops its process,
        // and the next attempt begins.
        if (ready && !peer->logged("Address already in use")) return peer;
        lastError = ready ? "a port was taken\n" + peer->log(20) : ready.error();
    }
    return Error{"BaresipPeer did not start: " + lastError};
}

Status BaresipPeer::command(const std::string& name, const std::string& params) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{"BaresipPeer: no socket"};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(controlPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string body =
        "{\"command\":" + jsonString(name) + ",\"params\":" + jsonString(params) + ",\"token\":\"t\"}";
    // The control port speaks netstrings: the length in bytes, a colon, the body and a comma. For
    // "hangup" with empty params the body has 44 bytes, so the message is "44:{...},".
    const std::string netstring = std::to_string(body.size()) + ":" + body + ",";
    // Stays the result when the time runs out or baresip closes the connection before answering.
    Status result = Error{"BaresipPeer: no answer to " + name};
    // MSG_NOSIGNAL turns a connection closed by the peer into an error here; the default SIGPIPE
    // would end the whole test program. A partial send counts as failure too.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, netstring.data(), netstring.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(netstring.size())) {
        result = Error{"BaresipPeer: its control port did not take " + name};
    } else {
        // Events may come before the answer; the answer says whether it worked.
        std::string received;
        const auto end = std::chrono::steady_clock::now() + kAnswerTimeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{fd, POLLIN, 0};
            // Waits in slices of 100 ms, so that the deadline is looked at even when nothing
            // arrives. An interrupted poll simply takes another turn.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            // TCP keeps no message borders, so the text is gathered and searched as a whole.
            received.append(buffer, static_cast<std::size_t>(got));
            if (received.find("\"response\":true") == std::string::npos) continue;
            if (received.find("\"ok\":true") != std::string::npos) {
                result = Status{};
            } else {
                result = Error{"BaresipPeer: " + name + " failed: " + received};
            }
            break;
        }
    }
    ::close(fd);
    return result;
}

// Success means that baresip accepted the command; it does not wait for the other side to answer
// the call.
Status BaresipPeer::dial(const std::string& uri) { return command("dial", uri); }

Status BaresipPeer::hangUp() { return command("hangup", ""); }

// baresip logs a digit in one of two wordings. Digits of the first wording come first in the
// result, whatever their order in time: "12" in the first and "3" in the second give "123". The
// "(end=0)" filter leaves out the line for the end of a key press, which would count the digit
// twice.
std::string BaresipPeer::digitsReceived() const {
    std::string digits;
    const std::string log = process_->stdoutText();
    collectDigits(log, "received event: '", "(end=0)", digits);
    collectDigits(log, "call: received DTMF: '", "", digits);
    return digits;
}

// Searches everything written since the spawn, so a text that was logged once keeps matching; it
// cannot tell a second event from the first.
bool BaresipPeer::logged(const std::string& text) const {
    return (process_->stdoutText() + process_->stderrText()).find(text) != std::string::npos;
}

}  // namespace testsupport
