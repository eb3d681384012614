/*
 * Keeps a marker file open for the length of a run and, at the next start, turns what that file
 * still holds into a report of how the earlier run ended. start() reads the old marker, replaces
 * it, and only then gives the new descriptor to the signal handler. The report waits in pending_
 * until notify() passes it to storeReport(), which writes one outbox folder and tells the delegate
 * the outcome. The marker descriptor and the client started last are file-level variables shared
 * by all instances.
 */
#include "app/Service/CrashReporting/CrashReportingClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/Paths.h"

namespace app {

namespace {

// The descriptor the fatal-signal handler writes to: the only state a
// signal handler may reach.
volatile sig_atomic_t crashMarkerDescriptor = -1;

// SIGKILL cannot be caught, so a run ended by it leaves a marker without a signal line, which
// readPreviousRun() reports as isAppKill.
constexpr std::array<int, 6> kCrashSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// Async-signal-safe: digits by hand, one write, then the default action.
void crashMarkerSignalHandler(int number) {
    // The longest line takes 7 + 10 + 1 + 19 + 1 = 38 bytes. Signal 11 at second 1700000000 gives
    // "signal 11 1700000000" and a newline, the form readPreviousRun() splits into words.
    char line[64];
    std::size_t n = 0;
    const char head[] = "signal ";
    for (char c : head) {
        // The loop also visits the literal's closing NUL, which must not reach the marker.
        if (c) line[n++] = c;
    }
    auto appendNumber = [&](long long value) {
        char digits[24];
        std::size_t count = 0;
        if (value < 0) value = 0;
        // Digits come out lowest first and are copied back in reverse; do-while makes 0 print as
        // "0".
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < sizeof digits);
        while (count > 0) line[n++] = digits[--count];
    };
    appendNumber(number);
    line[n++] = ' ';
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    appendNumber(now.tv_sec);
    line[n++] = '\n';
    const int fd = crashMarkerDescriptor;
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, line, n);
    }
    ::raise(number);  // SA_RESETHAND put the default action back
}

// Accepts plain digits only: an empty text, a sign or a trailing letter as in "12a" rejects the
// whole word.
std::optional<long long> crashMarkerNumber(const std::string& text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string crashSignalName(int number) {
    // The abbreviation comes without its prefix, "SEGV" for SIGSEGV, and is null for a number
    // without a name.
    const char* name = sigabbrev_np(number);
    return name ? std::string("SIG") + name : "signal " + std::to_string(number);
}

std::chrono::system_clock::time_point crashEpoch(long long seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// A missing time is stored as 0.
long long crashEpochSeconds(std::optional<std::chrono::system_clock::time_point> t) {
    return t ? std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count() : 0;
}

}  // namespace

std::string ErrorReport::description() const {
    std::ostringstream out;
    out << "ErrorReport " << incidentIdentifier << " signal " << signal << " pid " << appProcessIdentifier;
    return out.str();
}

std::filesystem::path crashReportingStateFolder() { return platform::xdgStateHome() / "calvoria" / "crash"; }

namespace {
CrashReportingClient* startedClient = nullptr;
}  // namespace

CrashReportingClient::CrashReportingClient(Options options) : options_(std::move(options)) {}

CrashReportingClient* CrashReportingClient::startedInstance() { return startedClient; }

void CrashReportingClient::generateTestCrash() {
    // The test report goes straight to storeReport(), past shouldProcess, pending_ and the
    // confirmation handler, but the delegate still supplies attachments and hears the result.
    if (!started_) return;
    ErrorReport report;
    report.incidentIdentifier = options_.newUUID();
    report.reporterKey = lastSessionCrashReport_ ? lastSessionCrashReport_->reporterKey : options_.newUUID();
    report.signal = "none";
    report.exceptionName = "TestCrash";
    report.exceptionReason = "test crash report asked for on the debug page";
    report.appErrorTime = options_.now();
    report.appProcessIdentifier = static_cast<long>(::getpid());
    storeReport(report);
}

CrashReportingClient::~CrashReportingClient() {
    // A client started later has taken this place and must keep it.
    if (startedClient == this) startedClient = nullptr;
    if (markerFd_ >= 0) {
        // The handler loses the descriptor before it is closed; otherwise a late signal could
        // write into whatever file reuses the number. The marker file itself stays, so only
        // markCleanExit() makes a run count as cleanly ended.
        if (crashMarkerDescriptor == markerFd_) crashMarkerDescriptor = -1;
        ::close(markerFd_);
    }
}

void CrashReportingClient::start(const std::string&, const std::vector<ReportingService>& services) {
    if (started_) return;
    services_ = services;
    std::error_code ignored;
    platform::createPrivateFolders(options_.stateFolder, ignored);
    std::filesystem::permissions(options_.stateFolder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    // This must come before writeMarker(), whose truncation erases the previous run's lines.
    readPreviousRun();
    writeMarker();
    if (options_.installSignalHandlers && markerFd_ >= 0) {
        crashMarkerDescriptor = markerFd_;
        struct sigaction action {};
        action.sa_handler = crashMarkerSignalHandler;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND makes the handler run once for each signal, and SA_NODEFER leaves the
        // signal unblocked, so the raise() in the handler ends the process at once.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        for (int number : kCrashSignals) sigaction(number, &action, nullptr);
    }
    started_ = true;
    startedClient = this;
    if (!lastSessionCrashReport_) return;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldProcess(*lastSessionCrashReport_)) return;
    pending_.push_back(*lastSessionCrashReport_);
    // Without a handler, or when it returns false, the report is stored right away. When it
    // returns true, the report stays in pending_ until the application calls notify().
    if (!confirmationHandler_ || !confirmationHandler_(pending_)) notify(UserConfirmation::send);
}

void CrashReportingClient::readPreviousRun() {
    const auto marker = options_.stateFolder / kMarkerName;
    std::ifstream in(marker, std::ios::binary);
    // No marker means a first run or a clean quit before this one, so there is no report.
    if (!in) return;
    std::string text(kMaxMarkerBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    ErrorReport report;
    report.incidentIdentifier = options_.newUUID();
    std::istringstream lines(text);
    std::string line;
    std::optional<int> signal;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, first, second;
        words >> key >> first >> second;
        const auto a = crashMarkerNumber(first);
        if (!a) continue;
        if (key == "start") report.appStartTime = crashEpoch(*a);
        if (key == "pid") report.appProcessIdentifier = static_cast<long>(*a);
        // The first signal line wins: if handling 11 led to a further line for 6, the report still
        // names 11.
        if (key == "signal" && *a < 128 && !signal) {
            signal = static_cast<int>(*a);
            if (auto at = crashMarkerNumber(second)) report.appErrorTime = crashEpoch(*at);
        }
    }
    if (signal) {
        report.signal = crashSignalName(*signal);
        report.exceptionName = report.signal;
        report.exceptionReason = std::string(strsignal(*signal));
    } else {
        // Ended without a clean quit and without a fatal signal: killed.
        report.isAppKill = true;
    }
    // The marker holds no system data, so these values describe the system at this start, not at
    // the crash.
    utsname system{};
    if (uname(&system) == 0) {
        report.osVersion = system.release;
        report.osBuild = system.version;
    }
    const auto keyFile = options_.stateFolder / "reporter.key";
    std::ifstream keyIn(keyFile);
    std::getline(keyIn, report.reporterKey);
    // 36 is the length of a UUID in text form. A missing or damaged key file gets a new key, which
    // is saved so that later reports carry the same one.
    if (report.reporterKey.size() != 36) {
        report.reporterKey = options_.newUUID();
        std::ofstream(keyFile, std::ios::trunc) << report.reporterKey << '\n';
    }
    lastSessionCrashReport_ = std::move(report);
}

void CrashReportingClient::writeMarker() {
    const auto marker = options_.stateFolder / kMarkerName;
    // O_CLOEXEC keeps the descriptor out of programs this one executes. On failure markerFd_ stays
    // negative, and start() then installs no signal handlers.
    markerFd_ = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0600);
    if (markerFd_ < 0) return;
    const std::string text = "start " + std::to_string(crashEpochSeconds(options_.now())) + "\npid " +
                             std::to_string(::getpid()) + "\n";
    [[maybe_unused]] auto written = ::write(markerFd_, text.data(), text.size());
}

void CrashReportingClient::notify(UserConfirmation confirmation) {
    // The list is emptied before anything is stored, so a delegate callback that calls notify()
    // again finds nothing to store twice. Here `always` acts like `send`; remembering the choice
    // is left to the application.
    auto reports = std::move(pending_);
    pending_.clear();
    if (confirmation == UserConfirmation::dontSend) return;
    for (const auto& report : reports) storeReport(report);
}

void CrashReportingClient::storeReport(const ErrorReport& report) {
    // The lock keeps the delegate alive through the whole sequence: willSend, attachments, the
    // files, then exactly one of the two result calls. Without a delegate the report is stored
    // with no attachments.
    auto delegate = delegate_.lock();
    if (delegate) delegate->willSend(report);
    std::vector<ErrorAttachment> attachments;
    if (delegate) attachments = delegate->attachments(report);
    // One folder a report: its record and its attachments by their own names.
    const auto folder = options_.outboxFolder / report.incidentIdentifier;
    std::error_code error;
    platform::createPrivateFolders(folder, error);
    nlohmann::json record = {
        {"incidentIdentifier", report.incidentIdentifier},
        {"reporterKey", report.reporterKey},
        {"signal", report.signal},
        {"exceptionName", report.exceptionName.value_or("")},
        {"exceptionReason", report.exceptionReason.value_or("")},
        {"appStartTime", crashEpochSeconds(report.appStartTime)},
        {"appErrorTime", crashEpochSeconds(report.appErrorTime)},
        {"osVersion", report.osVersion},
        {"osBuild", report.osBuild},
        {"appProcessIdentifier", report.appProcessIdentifier},
        {"isAppKill", report.isAppKill},
        {"attachments", nlohmann::json::array()},
    };
    bool written = !error;
    for (const auto& attachment : attachments) {
        // Only the last path component counts, so "a/b.log" is stored as "b.log" in this report's
        // folder. "report.json" is reserved for the record; a skipped attachment is neither listed
        // nor counted as a failure.
        const auto name = std::filesystem::path(attachment.fileName).filename();
        if (name.empty() || name == "report.json" || name == "." || name == "..") continue;
        record["attachments"].push_back(name.string());
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << attachment.text;
        written = written && static_cast<bool>(out);
    }
    // The record is written last because the loop above fills its attachment list.
    std::ofstream out(folder / "report.json", std::ios::trunc);
    out << record.dump(2);
    written = written && static_cast<bool>(out);
    if (!delegate) return;
    if (written) {
        delegate->didSucceedSending(report);
    } else {
        delegate->didFailSending(report, "the outbox folder is not writable");
    }
}

void CrashReportingClient::markCleanExit() {
    if (markerFd_ >= 0) {
        if (crashMarkerDescriptor == markerFd_) crashMarkerDescriptor = -1;
        ::close(markerFd_);
        // Keeps the destructor, or a second call, from closing the descriptor again.
        markerFd_ = -1;
    }
    std::error_code ignored;
    std::filesystem::remove(options_.stateFolder / kMarkerName, ignored);
}

}  // namespace app
