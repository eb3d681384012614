/*
 * Runs a private pulseaudio process for a test and records what is played into it. start() checks
 * the device names, writes a server script into a temporary folder, spawns the daemon on that
 * script and returns once its unix socket accepts a connection. The server object owns both the
 * folder and the process, and the socket, script, pipe and logs lie in that folder. Clients reach
 * the daemon through environment(), which recordSink() also uses for its own recorder, while
 * recordPipeSink() reads the pipe file directly and needs a server started with a pipe sink.
 */
#include "testsupport/PulseAudioServer.h"

#include <sys/un.h>

#include <cctype>
#include <fstream>

#include "Readiness.h"

namespace testsupport {

std::map<std::string, std::optional<std::string>> PulseAudioServer::environment() const {
    return {{"PULSE_SERVER", address_}};
}

namespace {

// Names and descriptions go unquoted into script lines, where a space or line break would end the
// argument or begin another command. The cast is needed because isalnum is undefined for negative
// char values.
bool isWord(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

}  // namespace

Result<std::unique_ptr<PulseAudioServer>> PulseAudioServer::start(Options options) {
    for (const auto& list : {options.moreSinks, options.sources})
        for (const auto& [name, description] : list)
            if (!isWord(name) || !isWord(description))
                return Error{"PulseAudioServer: a device name or description that is not one word: " + name};
    // The sine source is loaded at rate=48000, which can carry only tones below half of that:
    // 23999 passes and 24000 is refused.
    for (const auto& [name, hertz] : options.toneSources)
        if (!isWord(name) || hertz <= 0 || hertz >= 24000)
            return Error{"PulseAudioServer: a tone source that is not one word or not audible: " + name};
    if (!options.pipeSink.empty() && !isWord(options.pipeSink))
        return Error{"PulseAudioServer: a pipe sink name that is not one word: " + options.pipeSink};
    auto dir = TempDir::create("pulse");
    if (!dir) return Error{dir.error()};
    std::unique_ptr<PulseAudioServer> server(new PulseAudioServer(std::move(dir).value()));
    const std::string socket = server->dir_.file("native").string();
    // The terminating zero must fit in sun_path as well, so a path exactly as long as the array is
    // refused. A deep temporary folder can trigger this.
    if (socket.size() >= sizeof(sockaddr_un::sun_path))
        return Error{"PulseAudioServer: socket path too long for a unix socket: " + socket};
    server->address_ = "unix:" + socket;
    const auto script = server->dir_.file("server.pa");
    {
        // The stream lives in its own block so that the script is flushed and closed before
        // pulseaudio opens it.
        std::ofstream out(script);
        out << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=" << kSinkName << "\n";
        for (const auto& [name, description] : options.moreSinks)
            out << "load-module module-null-sink sink_name=" << name << " sink_properties=device.description="
                << description << "\n";
        for (const auto& [name, description] : options.sources)
            out << "load-module module-null-source source_name=" << name << " description=" << description << "\n";
        for (const auto& [name, hertz] : options.toneSources)
            out << "load-module module-sine-source source_name=" << name << " rate=48000 frequency=" << hertz << "\n";
        if (!options.pipeSink.empty()) {
            // pipeFile_ stays empty unless a pipe sink was asked for, and recordPipeSink() relies
            // on that to tell the two cases apart.
            server->pipeFile_ = server->dir_.file("pipe-sink");
            out << "load-module module-pipe-sink sink_name=" << options.pipeSink << " file=" << server->pipeFile_.string()
                << " format=s16le rate=" << kPipeSinkRate << " channels=" << kPipeSinkChannels
                << " use_system_clock_for_timing=yes\n";
        }
        // With a pipe sink, streams that name no device go there and not to kSinkName, so
        // recordSink() does not hear them.
        out << "set-default-sink " << (options.pipeSink.empty() ? kSinkName : options.pipeSink) << "\n";
        if (!out) return Error{"PulseAudioServer: cannot write " + script.string()};
    }
    ChildProcess::Options run;
    run.program = "pulseaudio";
    // No daemon, no idle exit, no shared memory, no user configuration: only
    // the script above, with its state in the temporary folder.
    run.args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                "--system=false", "--log-target=stderr", "-F", script.string()};
    const std::string home = server->dir_.path().string();
    run.env = {{"HOME", home}, {"XDG_RUNTIME_DIR", home}, {"XDG_CONFIG_HOME", home + "/config"},
               {"PULSE_RUNTIME_PATH", home + "/runtime"}, {"PULSE_STATE_PATH", home + "/state"},
               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}};
    run.workDir = server->dir_.path();
    run.logDir = server->dir_.path();
    run.name = "pulseaudio";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) return Error{"PulseAudioServer: " + child.error() + " (Debian package pulseaudio)"};
    server->process_ = std::move(child).value();
    // The socket answers only after the daemon has loaded the protocol module, so a client can
    // connect as soon as this wait succeeds. An early exit of the daemon ends the wait with its
    // log tail.
    auto ready = detail::waitUntil(*server->process_, [&] { return detail::unixSocketAnswers(socket); },
                                   detail::kStartTimeout);
    if (!ready) return Error{"PulseAudioServer did not start: " + ready.error()};
    return server;
}

// Records the monitor of kSinkName only, not the additional sinks or the pipe sink. The file is
// headerless 16-bit mono at 8000 Hz, so one second takes 8000 * 2 = 16000 bytes. The return says
// that parec was spawned, not that it is already recording.
Result<std::unique_ptr<ChildProcess>> PulseAudioServer::recordSink(const std::filesystem::path& file) const {
    ChildProcess::Options run;
    run.program = "parec";
    run.args = {"--raw", "--format=s16le", "--rate=8000", "--channels=1",
                std::string("--device=") + kSinkName + ".monitor", file.string()};
    run.env = environment();
    run.logDir = dir_.path();
    run.name = "parec";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) return Error{"PulseAudioServer: " + child.error() + " (Debian package pulseaudio-utils)"};
    return child;
}

Result<std::unique_ptr<ChildProcess>> PulseAudioServer::recordPipeSink(const std::filesystem::path& file) const {
    if (pipeFile_.empty()) return Error{"PulseAudioServer: started without a pipe sink"};
    ChildProcess::Options run;
    run.program = "dd";
    // Reading takes the bytes out of the pipe, so two readers at once would each get only part of
    // the sound. The output is raw s16le at kPipeSinkRate with kPipeSinkChannels, without a
    // header.
    run.args = {"if=" + pipeFile_.string(), "of=" + file.string(), "bs=4096", "status=none"};
    run.logDir = dir_.path();
    run.name = "pipe-reader";
    return ChildProcess::spawn(std::move(run));
}

}  // namespace testsupport
