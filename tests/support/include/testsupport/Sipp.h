#pragma once
// SIPp (Debian package sip-tester) running a scenario from tests/support/sipp:
//   uac_register.xml               REGISTER [service] without credentials, expect 200
//   uac_register_auth.xml          REGISTER, answer the 401 with -au/-ap, expect 200
//   uac_register_auth_refused.xml  as above, but expect the answer to be refused (401/403)
//   uac_invite.xml                 call [service]: INVITE, 200, ACK, BYE, 200
//   uas_answer.xml                 answer one INVITE with 180/200 and the BYE with 200
//   uac_invite_shaped.xml          a template: call [service] with keys [from_field] and [to_field]
//                                  (see ShapedCall.h)
// The register scenarios put [contact_port] in the Contact: SIPp's own port
// unless the key "contact_port" names another (to register a SIPp UAS).
//
// Exit codes are SIPp's: 0 when every call passed, 1 when one failed.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class Sipp {
public:
    enum class Transport { Udp, Tcp };

    struct Options {
        // A file name in tests/support/sipp, or a path.
        std::string scenario;
        // "host:port" of the peer; empty for a UAS.
        std::string target;
        // The [service] keyword (-s): the user called or registered.
        std::string service = "service";
        Transport transport = Transport::Udp;
        // Calls to make (-m).
        int calls = 1;
        // SIPp stops with an error after this long (-timeout).
        std::chrono::seconds timeout{10};
        // Digest credentials (-au/-ap) for scenarios that answer a challenge.
        std::string authUser;
        std::string authPassword;
        // Scenario keywords (-key name value).
        std::map<std::string, std::string> keys;
        // SIPp's own port on 127.0.0.1; 0 picks a free one.
        std::uint16_t localPort = 0;
        std::vector<std::string> extraArgs;
    };

    struct Outcome {
        int exitCode = -1;
        // SIPp's error trace and output tail, for failure messages.
        std::string log;
    };

    // Runs the scenario to its end.
    static Result<Outcome> run(Options options);
    // Starts the scenario in the background (a UAS, typically) and returns
    // once SIPp holds its port.
    static Result<std::unique_ptr<Sipp>> start(Options options);

    std::uint16_t port() const { return port_; }
    // SIPp's working folder: its trace files (-trace_rtt, -trace_stat) land here.
    const std::filesystem::path& workDir() const { return dir_.path(); }
    // Waits for SIPp to end by itself; its exit code, or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string log() const;

private:
    explicit Sipp(TempDir dir) : dir_(std::move(dir)) {}
    static Result<std::unique_ptr<Sipp>> launch(Options options, bool background);

    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
