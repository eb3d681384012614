/*
 * Runs SIPp scenarios as child processes, either to their end or in the background. Both ways go
 * through launch, which checks the options, makes a temporary folder, builds the command line and
 * spawns the program, with a newly picked port when an attempt has to be repeated. A foreground
 * run waits for the exit and reports code and log; a background start returns once the port is
 * held. The object owns both folder and process, so the log stays readable while it lives.
 */
#include "testsupport/Sipp.h"

#include "Readiness.h"
#include "testsupport/Ports.h"
#include "testsupport/SupportFiles.h"

namespace testsupport {

namespace {

// SIPp's exit code when it cannot bind its socket (-2).
constexpr int kSippBindFailure = 254;

// A name with a slash is taken as a path as it stands; a bare name is looked up in the sipp
// support folder.
std::filesystem::path scenarioPath(const std::string& scenario) {
    if (scenario.find('/') != std::string::npos) {
        return scenario;
    }
    return supportFile("sipp") / scenario;
}

}  // namespace

std::string Sipp::log() const {
    std::string text = readTextFile(dir_.file("errors.log"));
    if (process_) {
        text += process_->logTail(20);
    }
    return text;
}

std::optional<int> Sipp::wait(std::chrono::milliseconds timeout) {
    return process_->waitForExit(timeout);
}

Result<std::unique_ptr<Sipp>> Sipp::launch(Options options, bool background) {
    const auto scenario = scenarioPath(options.scenario);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(scenario, ec)) {
        return Error{"Sipp: no scenario " + scenario.string()};
    }
    if (options.calls < 1) {
        return Error{"Sipp: calls must be at least 1"};
    }
    auto dir = TempDir::create("sipp");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<Sipp> sipp(new Sipp(std::move(dir).value()));
    const bool tcp = options.transport == Transport::Tcp;

    std::string lastError;
    for (int attempt = 0; attempt < detail::kStartAttempts; ++attempt) {
        std::uint16_t port = options.localPort;
        // A free port is only a guess, as another process may take it before SIPp binds; each
        // attempt therefore picks anew. A port fixed by the caller is kept.
        if (port == 0) {
            auto free = tcp ? freeTcpPort() : freeUdpPort();
            if (!free) {
                return Error{"Sipp: " + free.error()};
            }
            port = *free;
        }
        std::vector<std::string> args = {"-sf", scenario.string(), "-i", "127.0.0.1", "-p", std::to_string(port),
                                          "-t", tcp ? "t1" : "u1", "-m", std::to_string(options.calls),
                                          "-timeout", std::to_string(options.timeout.count()) + "s", "-timeout_error",
                                          "-trace_err", "-error_file", sipp->dir_.file("errors.log").string(),
                                          "-nostdin", "-s", options.service};
        if (!options.authUser.empty()) {
            args.insert(args.end(), {"-au", options.authUser, "-ap", options.authPassword});
        }
        auto keys = options.keys;
        // try_emplace leaves a contact_port given by the caller alone. Otherwise it must be the
        // port of this attempt, which is why the keys are copied afresh each round.
        keys.try_emplace("contact_port", std::to_string(port));
        for (const auto& [name, value] : keys) {
            args.insert(args.end(), {"-key", name, value});
        }
        args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
        if (!options.target.empty()) {
            args.push_back(options.target);
        }

        ChildProcess::Options run;
        run.program = "sipp";
        run.args = std::move(args);
        run.workDir = sipp->dir_.path();
        run.logDir = sipp->dir_.path();
        run.name = "sipp";
        auto child = ChildProcess::spawn(std::move(run));
        if (!child) {
            return Error{"Sipp: " + child.error() + " (Debian package sip-tester)"};
        }
        sipp->process_ = std::move(child).value();
        sipp->port_ = port;

        if (!background) {
            // The caller's timeout plus a margin: SIPp ends itself on -timeout.
            const auto limit = std::chrono::milliseconds(options.timeout) + std::chrono::seconds(10);
            auto status = sipp->process_->waitForExit(limit);
            if (!status) {
                sipp->process_->stop();
                return Error{"Sipp: " + options.scenario + " did not end in time\n" + sipp->log()};
            }
            // An exit status keeps eight bits, so -2 arrives as 254. Only a port picked here is
            // worth another try; with a fixed port the failure reaches the caller as an ordinary
            // exit code.
            if (*status == kSippBindFailure && options.localPort == 0) {
                lastError = sipp->log();
                continue;
            }
            return sipp;
        }

        auto ready = detail::waitUntil(
            *sipp->process_,
            [&] {
                return detail::groupHoldsPort(sipp->process_->pid(), tcp, port) &&
                       (!tcp || waitForTcpPort("127.0.0.1", port, std::chrono::milliseconds(0)));
            },
            detail::kStartTimeout);
        if (ready) {
            return sipp;
        }
        lastError = ready.error();
        sipp->process_->stop();
        if (options.localPort != 0) {
            break;
        }
    }
    return Error{"Sipp did not start " + options.scenario + ": " + lastError};
}

Result<Sipp::Outcome> Sipp::run(Options options) {
    auto sipp = launch(std::move(options), false);
    if (!sipp) {
        return Error{sipp.error()};
    }
    Outcome outcome;
    // A failed scenario is still a result, with its code in the outcome; an Error means that SIPp
    // could not be run to its end. Without an exit status the code is -1.
    outcome.exitCode = (*sipp)->process_->exitStatus().value_or(-1);
    outcome.log = (*sipp)->log();
    return outcome;
}

Result<std::unique_ptr<Sipp>> Sipp::start(Options options) {
    return launch(std::move(options), true);
}

}  // namespace testsupport
