// Secure messages end to end through prosody for one device pair (alice in
// this process, bob in a helper: this program re-run with --device), with
// per-stage medians, and in the same run the raw ratchet path (load, encrypt,
// store; load, decrypt, store in one transaction) on database files in the
// same memory-backed folder.
//
// Stages (all on the one host's monotonic clock):
//   prepare       prepareMessage on the caller's thread (includes the
//                 device-list read from the server); its own work is the
//                 same less the device-list read (entry to exit trace), the
//                 only server wait once the session exists
//   send job      from the send job's start to its state report
//                 (jobs queued behind each other run as a group: the
//                 group's time from its first start to its last report,
//                 shared evenly)
//   transit       from alice's state report to bob's receiveMessage
//   receive job   from processMessageRaw's start to the delivery stage
//                 (messages received as a group: the group's time to its
//                 first delivery, shared evenly)
//   delivery      from the delivery stage to the receive callback
// The engine's own work per message is prepare without server waits + send
// job + receive job + delivery; the target is at most 2 times the raw
// ratchet path, warm and cold alike.
//
// Every stage is timed twice: on the clock (as above) and on its thread's
// own CPU clock. On a shared core the clock times include the turns of the
// other side, of prosody and of any other process; the CPU times leave them
// out on both sides (and leave out real waits too, so both figures are
// printed).
//
// A raw loop runs with warm caches, while in the sequential run the engine
// works on one message every few milliseconds (the prepare waits for the
// server) and meets cold caches, on a shared machine more so. So the
// headline compares like with like: the engine's stages in the burst
// (messages back to back, warm) against a raw loop run half before and half
// after it, and the sequential stages against one raw message run after each
// sequential message (both cold, at the same interval). Run interleaved, the
// two sides meet the same moments of the machine: a raw path measured alone
// afterwards gave medians half again apart from run to run. The first ratio
// (sequential jobs without prepare against the warm raw loop) is printed too.
//
// Arguments: [messages] (default 200; the CTest pass uses 5).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "EngineDevice.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/proto/RatchetData.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "platform/FreedMemory.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using enginedevice::DeviceConfig;
using enginedevice::EngineDevice;
using enginedevice::readLines;
using nlohmann::json;

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The calling thread's own CPU time.
int64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double medianUs(std::vector<int64_t> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]) / 1000.0;
}

// Times of the engine's stage lines, the latest of each kind.
std::atomic<int64_t> sendJobStart{0};
std::atomic<int64_t> receiveStart{0};
std::atomic<int64_t> rawStart{0};
std::atomic<int64_t> plainStart{0};
std::mutex sendStartsMutex;
// Send jobs queued behind each other are stored under one commit and
// reported after it: a group begins with the first job started after a
// report. Under sendStartsMutex.
struct SendGroup {
    int64_t start = 0;
    int64_t startCpu = 0;
    int jobs = 0;
};
std::vector<SendGroup> sendGroups;
// On the command thread (starts and reports run there).
thread_local bool sendGroupReported = true;
// CPU clock of the thread at its latest stage lines: a job's start and its
// report (or delivery) run on the one command thread.
thread_local int64_t sendJobStartCpu = 0;
thread_local int64_t rawStartCpu = 0;
thread_local int64_t plainStartCpu = 0;
// Messages queued behind each other are received as a group: decrypted and
// stored one after the other, committed once, then delivered one after the
// other. A message's receive job is its share of the group's work from the
// first start to the first delivery (one message alone: all of it).
thread_local int groupCount = 0;
thread_local bool deliveringGroup = false;
thread_local int64_t receiveShareCpu = 0;
std::atomic<int64_t> receiveShare{0};
// Work of each received message outside the receive job and the delivery,
// on bob's side: the raw store's insert and commit when the message arrives
// (receive thread), and the pending row's delete and commit with the raw
// row's deferred delete once it is delivered (command thread). CPU times,
// written to a file when bob quits.
thread_local int64_t arrivalStartCpu = 0;
thread_local int64_t afterDeliveryStartCpu = 0;
std::mutex uncountedMutex;
std::vector<int64_t> arrivalCpu, afterDeliveryCpu;

// Ends a left-out piece begun at start (zero: none begun on this thread).
void noteUncounted(int64_t& start, std::vector<int64_t>& spent)
{
    if (start == 0) {
        return;
    }
    const int64_t cpu = threadCpuNs() - start;
    start = 0;
    std::lock_guard<std::mutex> guard(uncountedMutex);
    spent.push_back(cpu);
}

// Server waits of prepare: on the thread that prepares, the time from the
// device-list read's entry trace to its exit trace (it asks the server for
// the disco items and the list and waits for both answers), summed. The
// read's few local steps (roster look-up, stanza build, answer parse) count
// as waiting too, so prepare's own work is if anything under-counted by them.
// Set before the engines start, only read afterwards.
std::thread::id preparingThread;
// Touched only on the preparing thread.
int64_t listReadStart = 0;
int64_t listReadWaits = 0;
int listReads = 0;
// A disco query outside the list read (a device without a session yet) has
// no exit trace: such a prepare is not counted.
int discoOutsideListRead = 0;

// Entry traces are the finest lines the stages need; the ratchet's verbose
// lines would only add formatting cost.
void useStageLog()
{
    duzi::logging::globalLogger().setLogLevel(duzi::logging::DEBUGGING);
}

void stageLogLine(void*, const char*, const char* message)
{
    if (std::strncmp(message, "sendMessageToUser -->", 21) == 0) {
        sendJobStartCpu = threadCpuNs();
        sendJobStart = nowNs();
        std::lock_guard<std::mutex> guard(sendStartsMutex);
        if (sendGroupReported || sendGroups.empty()) {
            sendGroups.push_back({sendJobStart.load(), sendJobStartCpu, 0});
            sendGroupReported = false;
        }
        ++sendGroups.back().jobs;
    } else if (std::strncmp(message, "receiveMessage -->", 18) == 0) {
        arrivalStartCpu = threadCpuNs();
        receiveStart = nowNs();
    } else if (std::strncmp(message, "receiveMessage <--", 18) == 0) {
        noteUncounted(arrivalStartCpu, arrivalCpu);
    } else if (std::strncmp(message, "deleteTempMsg -->", 17) == 0) {
        afterDeliveryStartCpu = threadCpuNs();
    } else if (std::strncmp(message, "processMessageRaw <--", 21) == 0) {
        noteUncounted(afterDeliveryStartCpu, afterDeliveryCpu);
    } else if (std::strncmp(message, "processMessageRaw -->", 21) == 0) {
        if (deliveringGroup || groupCount == 0) {
            deliveringGroup = false;
            groupCount = 0;
            rawStartCpu = threadCpuNs();
            rawStart = nowNs();
        }
        ++groupCount;
    } else if (std::strncmp(message, "processMessagePlain -->", 23) == 0) {
        plainStartCpu = threadCpuNs();
        plainStart = nowNs();
        if (!deliveringGroup) {
            // The group's work up to its first delivery, shared evenly.
            deliveringGroup = true;
            const int64_t count = std::max(1, groupCount);
            receiveShareCpu = (plainStartCpu - rawStartCpu) / count;
            receiveShare = (plainStart - rawStart.load()) / count;
        }
    } else if (std::this_thread::get_id() == preparingThread) {
        if (std::strncmp(message, "readDeviceList -->", 18) == 0) {
            listReadStart = nowNs();
        } else if (std::strncmp(message, "readDeviceList <--", 18) == 0 && listReadStart != 0) {
            listReadWaits += nowNs() - listReadStart;
            listReadStart = 0;
            ++listReads;
        } else if (std::strncmp(message, "getDiscoItems -->", 17) == 0 && listReadStart == 0) {
            ++discoOutsideListRead;
        }
    }
}

// Prepare's time on the caller's thread less its server waits; -1 when a
// wait could not be timed (no completed list read, or an untimed query).
struct PrepareClock {
    int64_t start = 0;
    int64_t startCpu = 0;
    int64_t waitsBefore = 0;
    int readsBefore = 0;
    int discoBefore = 0;

    void begin()
    {
        waitsBefore = listReadWaits;
        readsBefore = listReads;
        discoBefore = discoOutsideListRead;
        startCpu = threadCpuNs();
        start = nowNs();
    }
    // The thread's CPU time over the whole prepare: the server waits cost
    // none, the list read's local steps count as prepare's own.
    int64_t cpu() const { return threadCpuNs() - startCpu; }
    // The whole prepare and its own work without the waits.
    std::pair<int64_t, int64_t> end() const
    {
        const int64_t whole = nowNs() - start;
        if (listReads != readsBefore + 1 || discoOutsideListRead != discoBefore) {
            return {whole, -1};
        }
        return {whole, whole - (listReadWaits - waitsBefore)};
    }
};

// A private folder on tmpfs (the temporary folder where there is none).
std::filesystem::path memoryFolder()
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/engine-bench-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

// ---- bob's process ----

int runBob(char** argv)
{
    useStageLog();
    duzi::set_duzi_log_cb(nullptr, &stageLogLine);
    DeviceConfig config{argv[2], argv[3], argv[4], argv[5], argv[6], static_cast<uint16_t>(std::stoi(argv[7])), argv[8]};
    EngineDevice device(config, [&config](const std::string& descriptor) {
        const int64_t deliveredCpu = threadCpuNs();
        const int64_t delivered = nowNs();
        std::ofstream(config.folder / "stages.jsonl", std::ios::app)
            << json{{"id", json::parse(descriptor).value("msg_id", "")},
                    {"recv", receiveStart.load()},
                    {"raw", rawStart.load()},
                    {"plain", plainStart.load()},
                    {"deliver", delivered},
                    {"receive", receiveShare.load()},
                    {"receiveCpu", receiveShareCpu},
                    {"deliveryCpu", deliveredCpu - plainStartCpu}}
                   .dump()
            << '\n';
    });
    if (!device.started()) {
        return 2;
    }
    std::ofstream(config.folder / "ready") << "1";
    const auto end = std::chrono::steady_clock::now() + 600s;
    while (!std::filesystem::exists(config.folder / "quit") && std::chrono::steady_clock::now() < end) {
        device.acceptSubscriptions();
        std::this_thread::sleep_for(20ms);
    }
    std::lock_guard<std::mutex> guard(uncountedMutex);
    std::ofstream(config.folder / "uncounted.json")
        << json{{"arrival", medianUs(arrivalCpu)}, {"afterDelivery", medianUs(afterDeliveryCpu)}}.dump() << '\n';
    return 0;
}

// ---- the raw ratchet path ----

// One side's store and keys.
struct RawSide {
    std::string name, deviceId;
    duzi::SQLiteStoreConv store;
    std::unique_ptr<const duzi::DhKeyPair> identity;
    std::unique_ptr<duzi::PreKeys::PreKeyData> signedKey;
};

// Two local sides set up once, then one message at a time, so the raw path
// runs interleaved with the engine's stages and meets the same moments of
// the machine; name keeps the files of each path apart.
class RawPath {
public:
    RawPath(const std::filesystem::path& folder, const std::string& name)
        : a_{name + "a", "1", {}, {}, {}}, b_{name + "b", "2", {}, {}, {}}
    {
        for (RawSide* side : {&a_, &b_}) {
            side->store.setKey(std::string(32, 'r'));
            side->store.openStore((folder / ("raw-" + side->name + ".db")).string());
            side->identity = duzi::EcCurve::generateKeyPair(duzi::Curve25519);
            auto local = duzi::DuziConversation::loadLocalConversation(side->name, side->store);
            local->setDHIs(std::make_unique<const duzi::DhKeyPair>(*side->identity));
            local->storeConversation(side->store);
            side->signedKey = duzi::PreKeys::generateSignedPreKey(side->identity->getPrivateKey(), side->store);
        }
        auto bundle = std::make_unique<duzi::KeyBundle>();
        bundle->identityKey =
            std::make_unique<const duzi::Ec255PublicKey>(b_.identity->getPublicKey().getPublicKeyPointer());
        bundle->signedPreKey =
            std::make_unique<const duzi::Ec255PublicKey>(b_.signedKey->keyPair->getPublicKey().getPublicKeyPointer());
        bundle->signature = std::make_unique<std::string>(*b_.signedKey->signature);
        bundle->signedPreKeyId = b_.signedKey->keyId;
        duzi::DuziPreKeyConnector::setupConversationAlice(a_.name, b_.name, b_.deviceId, std::move(bundle), a_.store);
    }

    // One message: load, encrypt, store; load, decrypt, store in one
    // transaction. Its time is added to the path's; false when it failed.
    bool once()
    {
        const int64_t startCpu = threadCpuNs();
        const int64_t start = nowNs();
        duzi::RatchetData header;
        duzi::RatchetEncrypted wire;
        auto sending = duzi::DuziConversation::loadConversation(a_.name, b_.name, b_.deviceId, a_.store);
        duzi::DuziRatchet::encrypt(*sending, key_, std::string(), header, wire, a_.store);
        sending->storeConversation(a_.store);
        std::string bytes;
        header.SerializeToString(&bytes);
        duzi::RatchetData received;
        received.ParseFromString(bytes);
        auto receiving = duzi::DuziConversation::loadConversation(b_.name, a_.name, a_.deviceId, b_.store);
        std::unique_ptr<duzi::DuziConversation> secondary;
        auto plain = duzi::DuziRatchet::decrypt(receiving.get(), received, b_.store, wire, nullptr, secondary);
        if (!plain) {
            std::cerr << "raw ratchet path failed: " << receiving->getErrorCode() << '\n';
            return false;
        }
        b_.store.beginTransaction();
        receiving->storeStagedMks(b_.store);
        receiving->storeConversation(b_.store);
        b_.store.commitTransaction();
        times_.push_back(nowNs() - start);
        cpuTimes_.push_back(threadCpuNs() - startCpu);
        return true;
    }

    // Medians of the messages so far.
    double wallUs() const { return medianUs(times_); }
    double cpuUs() const { return medianUs(cpuTimes_); }

private:
    RawSide a_, b_;
    const std::string key_ = std::string(32, 'k');
    std::vector<int64_t> times_, cpuTimes_;
};

} // namespace

int main(int argc, char** argv)
{
    // The program's heap, as it sets it before its first thread, on both
    // sides and for the raw path alike.
    platform::setProgramHeapPolicy();
    if (argc > 8 && std::strcmp(argv[1], "--device") == 0) {
        return runBob(argv);
    }
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::filesystem::path folder = memoryFolder();
    if (folder.empty()) {
        std::cerr << "no folder\n";
        return 1;
    }
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{folder};

    auto ca = testsupport::TestCa::create();
    if (!ca) {
        std::cerr << ca.error() << '\n';
        return 1;
    }
    auto server = testsupport::ProsodyServer::start(*ca.value());
    if (!server || !server.value()->registerUser("alice", "pw-alice") || !server.value()->registerUser("bob", "pw-bob")) {
        std::cerr << "prosody did not start\n";
        return 1;
    }
    auto& prosody = *server.value();
    const DeviceConfig bob{"bob@" + prosody.domain(), "2001", "pw-bob", folder / "bob", prosody.host(), prosody.port(),
                           prosody.caFile().string()};
    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--device", bob.user, bob.deviceId, bob.password, bob.folder.string(), bob.host,
                    std::to_string(bob.port), bob.caFile};
    options.name = "bob";
    auto child = testsupport::ChildProcess::spawn(options);
    if (!child) {
        std::cerr << child.error() << '\n';
        return 1;
    }
    auto bobProcess = std::move(child).value();
    for (int i = 0; i < 600 && !std::filesystem::exists(bob.folder / "ready"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    if (!std::filesystem::exists(bob.folder / "ready")) {
        std::cerr << "bob did not start\n" << bobProcess->logTail();
        return 1;
    }

    useStageLog();
    preparingThread = std::this_thread::get_id();
    duzi::set_duzi_log_cb(nullptr, &stageLogLine);
    std::mutex reportMutex;
    std::vector<int64_t> reportTimes;
    // The command thread's CPU clock at each report, and the report's group.
    std::vector<int64_t> reportCpu;
    std::vector<size_t> reportGroup;
    // Alice's reports reach the hook alone: a burst's send jobs are timed from
    // the group's first start to its last report, and a file written after
    // each report would lie inside that span.
    EngineDevice alice(DeviceConfig{"alice@" + prosody.domain(), "1001", "pw-alice", folder / "alice", prosody.host(),
                                    prosody.port(), prosody.caFile().string(), false},
                       nullptr, [&](int64_t, int32_t) {
                           const int64_t at = nowNs();
                           const int64_t cpu = threadCpuNs();
                           sendGroupReported = true;
                           std::lock_guard<std::mutex> guard(reportMutex);
                           std::lock_guard<std::mutex> startsGuard(sendStartsMutex);
                           reportTimes.push_back(at);
                           reportCpu.push_back(cpu);
                           reportGroup.push_back(sendGroups.empty() ? 0 : sendGroups.size() - 1);
                       });
    if (!alice.started()) {
        std::cerr << "alice did not start\n";
        return 1;
    }
    alice.engine().xmppClient_->subscribeToRoster(bob.user, "bob", nullptr, "");
    for (int i = 0; i < 400 && alice.acceptSubscriptions() == 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    // A report's send job time on the clock and on the CPU clock: its
    // group's share. Under reportMutex.
    auto sendShare = [&](size_t report) -> std::pair<int64_t, int64_t> {
        std::lock_guard<std::mutex> startsGuard(sendStartsMutex);
        const size_t group = reportGroup[report];
        size_t last = report;
        while (last + 1 < reportGroup.size() && reportGroup[last + 1] == group) {
            ++last;
        }
        const SendGroup& g = sendGroups[group];
        const int64_t jobs = std::max(1, g.jobs);
        return {(reportTimes[last] - g.start) / jobs, (reportCpu[last] - g.startCpu) / jobs};
    };

    // The raw path beside the engine, one raw message after each engine
    // message (cold: every sequential interval, as the engine's) and a raw
    // loop around the burst (warm, as the burst's), so both sides
    // meet the same moments of a shared machine.
    RawPath rawCold(folder, "p");
    RawPath rawWarm(folder, "r");
    bool rawFailed = false;

    // One message after the other: the stage times of each.
    std::vector<int64_t> prepare, prepareOwn, sendJob, transit, receiveJob, delivery, total;
    std::vector<int64_t> prepareCpu, sendCpu, receiveCpu, deliveryCpu;
    const auto stages = bob.folder / "stages.jsonl";
    const std::string text(200, 'x');
    const int warmup = 2;
    for (int i = 0; i < messages + warmup; ++i) {
        const size_t before = readLines(stages).size();
        size_t reportsBefore = 0;
        {
            std::lock_guard<std::mutex> guard(reportMutex);
            reportsBefore = reportTimes.size();
        }
        const int64_t start = nowNs();
        PrepareClock clock;
        clock.begin();
        int32_t code = 0;
        auto prepared = alice.engine().prepareMessage(
            json{{"address", bob.user}, {"msg_id", duzi::Utilities::generateUuidTime()}, {"content", text}, {"sec", true}}
                .dump(),
            "", "", duzi::MSG_NORMAL, &code);
        const int64_t preparedCpu = clock.cpu();
        const auto [prepareWhole, prepareLocal] = clock.end();
        if (code != duzi::SUCCESS) {
            std::cerr << "prepare failed: " << code << '\n';
            return 1;
        }
        alice.engine().doSendMessages(duzi::AppInterfaceImpl::extractTransportIds(*prepared));
        for (int w = 0; w < 2000 && readLines(stages).size() <= before; ++w) {
            std::this_thread::sleep_for(1ms);
        }
        const auto lines = readLines(stages);
        if (lines.size() <= before) {
            std::cerr << "message " << i << " did not arrive\n" << bobProcess->logTail();
            return 1;
        }
        int64_t reported = 0;
        int64_t reportedCpu = 0;
        int64_t sendWall = 0;
        {
            std::lock_guard<std::mutex> guard(reportMutex);
            if (reportTimes.size() > reportsBefore) {
                reported = reportTimes[reportsBefore];
                std::tie(sendWall, reportedCpu) = sendShare(reportsBefore);
            }
        }
        const json s = json::parse(lines.back());
        if (i < warmup || reported == 0) {
            continue;
        }
        prepare.push_back(prepareWhole);
        if (prepareLocal >= 0) {
            prepareOwn.push_back(prepareLocal);
        }
        sendJob.push_back(sendWall);
        transit.push_back(s["recv"].get<int64_t>() - reported);
        receiveJob.push_back(s["receive"].get<int64_t>());
        delivery.push_back(s["deliver"].get<int64_t>() - s["plain"].get<int64_t>());
        total.push_back(s["deliver"].get<int64_t>() - start);
        prepareCpu.push_back(preparedCpu);
        sendCpu.push_back(reportedCpu);
        receiveCpu.push_back(s["receiveCpu"].get<int64_t>());
        deliveryCpu.push_back(s["deliveryCpu"].get<int64_t>());
        rawFailed = rawFailed || !rawCold.once();
    }
    const double sequentialRate = 1e9 * static_cast<double>(total.size()) /
                                  static_cast<double>(std::max<int64_t>(1, [&] {
                                      int64_t sum = 0;
                                      for (auto t : total) sum += t;
                                      return sum;
                                  }()));

    // A burst: every message released at once, until the last arrives,
    // between the two halves of a raw loop of as many messages (at least 20:
    // the CTest pass's few messages still give it a median). The burst stays
    // whole: split in rounds its jobs would commit in smaller groups.
    std::vector<int64_t> burstPrepareOwn, burstPrepareCpu;
    std::vector<int64_t> burstSend, burstReceive, burstDelivery, burstSendCpu, burstReceiveCpu, burstDeliveryCpu;
    const auto rawLoop = [&](int count) {
        for (int i = 0; i < count && !rawFailed; ++i) {
            rawFailed = !rawWarm.once();
        }
    };
    const int rawMessages = std::max(messages, 20);
    rawLoop(rawMessages / 2);
    size_t burstReports = 0, burstGroups = 0;
    const size_t burstBefore = readLines(stages).size();
    size_t burstReportsBefore = 0;
    {
        std::lock_guard<std::mutex> guard(reportMutex);
        burstReportsBefore = reportTimes.size();
    }
    // All are prepared first (each prepare waits for the server), then
    // released together, so the jobs run back to back.
    const int64_t burstStart = nowNs();
    std::vector<std::unique_ptr<std::vector<uint64_t>>> released;
    for (int i = 0; i < messages; ++i) {
        PrepareClock clock;
        clock.begin();
        int32_t code = 0;
        auto prepared = alice.engine().prepareMessage(json{{"address", bob.user},
                                                           {"msg_id", duzi::Utilities::generateUuidTime()},
                                                           {"content", text},
                                                           {"sec", true}}
                                                          .dump(),
                                                      "", "", duzi::MSG_NORMAL, &code);
        burstPrepareCpu.push_back(clock.cpu());
        if (const auto prepareLocal = clock.end().second; prepareLocal >= 0) {
            burstPrepareOwn.push_back(prepareLocal);
        }
        released.push_back(duzi::AppInterfaceImpl::extractTransportIds(*prepared));
    }
    for (auto& ids : released) {
        alice.engine().doSendMessages(std::move(ids));
    }
    for (int w = 0; w < 60000 && readLines(stages).size() < burstBefore + static_cast<size_t>(messages); ++w) {
        std::this_thread::sleep_for(1ms);
    }
    const int64_t burstNs = nowNs() - burstStart;
    // Give the last reports time to arrive.
    for (int w = 0; w < 2000; ++w) {
        std::lock_guard<std::mutex> guard(reportMutex);
        if (reportTimes.size() >= burstReportsBefore + static_cast<size_t>(messages)) {
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard<std::mutex> reportsGuard(reportMutex);
        for (size_t k = burstReportsBefore; k < reportTimes.size(); ++k) {
            const auto [wall, cpu] = sendShare(k);
            burstSend.push_back(wall);
            burstSendCpu.push_back(cpu);
        }
        std::lock_guard<std::mutex> startsGuard(sendStartsMutex);
        burstReports = reportGroup.size() - burstReportsBefore;
        burstGroups =
            reportGroup.size() > burstReportsBefore ? reportGroup.back() - reportGroup[burstReportsBefore] + 1 : 0;
    }
    const auto burstLines = readLines(stages);
    for (size_t k = burstBefore; k < burstLines.size(); ++k) {
        const json s = json::parse(burstLines[k]);
        burstReceive.push_back(s["receive"].get<int64_t>());
        burstDelivery.push_back(s["deliver"].get<int64_t>() - s["plain"].get<int64_t>());
        burstReceiveCpu.push_back(s["receiveCpu"].get<int64_t>());
        burstDeliveryCpu.push_back(s["deliveryCpu"].get<int64_t>());
    }
    rawLoop(rawMessages - rawMessages / 2);
    const double burstRate = 1e9 * messages / static_cast<double>(std::max<int64_t>(1, burstNs));
    if (rawFailed) {
        return 1;
    }

    const double raw = rawWarm.wallUs();
    const double rawPaced = rawCold.wallUs();
    const double jobs = medianUs(sendJob) + medianUs(receiveJob) + medianUs(delivery);
    const double jobsBurst = medianUs(burstSend) + medianUs(burstReceive) + medianUs(burstDelivery);
    const double own = medianUs(prepareOwn) + jobs;
    const double ownBurst = medianUs(burstPrepareOwn) + jobsBurst;
    const auto ratio = [](double engine, double base) { return base > 0 ? engine / base : 0.0; };
    const double pacedMs = medianUs(total) / 1000.0;
    std::printf("messages: %d, folder: %s\n", messages, folder.c_str());
    std::printf("sequential median us: prepare %.1f (own work without server waits %.1f, %zu of %zu timed), send job "
                "%.1f, transit %.1f, receive job %.1f, delivery %.1f\n",
                medianUs(prepare), medianUs(prepareOwn), prepareOwn.size(), prepare.size(), medianUs(sendJob),
                medianUs(transit), medianUs(receiveJob), medianUs(delivery));
    std::printf("burst median us: prepare own work %.1f (%zu of %d timed), send job %.1f, receive job %.1f, delivery "
                "%.1f\n",
                medianUs(burstPrepareOwn), burstPrepareOwn.size(), messages, medianUs(burstSend),
                medianUs(burstReceive), medianUs(burstDelivery));
    std::printf("burst send jobs: %zu reports in %zu commit groups\n", burstReports, burstGroups);
    std::printf("end to end: %.1f msg/s one after the other, %.1f msg/s in a burst\n", sequentialRate, burstRate);
    std::printf("raw ratchet path (encrypt+decrypt, files), interleaved with the engine's: %.1f us back to back "
                "before and after the burst (warm), %.1f us after each sequential message, every %.1f ms (cold)\n",
                raw, rawPaced, pacedMs);
    std::printf("original (not like for like): sequential engine without prepare (cold) %.1f us against the raw "
                "loop (warm) = %.2f x\n",
                jobs, ratio(jobs, raw));
    std::printf("ENGINE WORK PER MESSAGE = prepare without server waits + send job + receive job + delivery, against "
                "the raw ratchet path (target <= 2, warm and cold):\n");
    constexpr double kTarget = 2.0;
    const auto verdict = [&](double value) { return value > 0 && value <= kTarget ? "met" : "missed"; };
    std::printf("  warm vs warm: burst %.1f + %.1f + %.1f + %.1f = %.1f us / raw loop %.1f us = %.2f x "
                "(without prepare %.2f x) -> %s\n",
                medianUs(burstPrepareOwn), medianUs(burstSend), medianUs(burstReceive), medianUs(burstDelivery),
                ownBurst, raw, ratio(ownBurst, raw), ratio(jobsBurst, raw), verdict(ratio(ownBurst, raw)));
    std::printf("  cold vs cold: sequential %.1f + %.1f + %.1f + %.1f = %.1f us / raw paced %.1f us = %.2f x "
                "(without prepare %.2f x) -> %s\n",
                medianUs(prepareOwn), medianUs(sendJob), medianUs(receiveJob), medianUs(delivery), own, rawPaced,
                ratio(own, rawPaced), ratio(jobs, rawPaced), verdict(ratio(own, rawPaced)));

    const double cpuBurst = medianUs(burstPrepareCpu) + medianUs(burstSendCpu) + medianUs(burstReceiveCpu) +
                            medianUs(burstDeliveryCpu);
    const double cpuSequential =
        medianUs(prepareCpu) + medianUs(sendCpu) + medianUs(receiveCpu) + medianUs(deliveryCpu);
    std::printf("ON-CPU PER MESSAGE (each stage's thread CPU time, prepare whole; leaves out the other processes' "
                "turns on a shared core, and real waits):\n");
    std::printf("  warm vs warm: burst %.1f + %.1f + %.1f + %.1f = %.1f us / raw loop %.1f us = %.2f x -> %s\n",
                medianUs(burstPrepareCpu), medianUs(burstSendCpu), medianUs(burstReceiveCpu),
                medianUs(burstDeliveryCpu), cpuBurst, rawWarm.cpuUs(), ratio(cpuBurst, rawWarm.cpuUs()),
                verdict(ratio(cpuBurst, rawWarm.cpuUs())));
    std::printf("  cold vs cold: sequential %.1f + %.1f + %.1f + %.1f = %.1f us / raw paced %.1f us = %.2f x -> %s\n",
                medianUs(prepareCpu), medianUs(sendCpu), medianUs(receiveCpu), medianUs(deliveryCpu), cpuSequential,
                rawCold.cpuUs(), ratio(cpuSequential, rawCold.cpuUs()),
                verdict(ratio(cpuSequential, rawCold.cpuUs())));

    std::ofstream(bob.folder / "quit") << "1";
    bobProcess->waitForExit(15s);
    // What the engine's figure above leaves out, and the ratio with it.
    if (const auto uncounted = readLines(bob.folder / "uncounted.json"); !uncounted.empty()) {
        const json u = json::parse(uncounted.front(), nullptr, false);
        const double arrival = u.is_object() ? u.value("arrival", 0.0) : 0.0;
        const double after = u.is_object() ? u.value("afterDelivery", 0.0) : 0.0;
        std::printf("LEFT OUT ABOVE (on-CPU medians of all messages): raw store insert on arrival %.1f us, pending row "
                    "delete and raw delete after delivery %.1f us; with them warm %.2f x, cold %.2f x\n",
                    arrival, after, ratio(cpuBurst + arrival + after, rawWarm.cpuUs()),
                    ratio(cpuSequential + arrival + after, rawCold.cpuUs()));
    }
    duzi::set_duzi_log_cb(nullptr, nullptr);
    return 0;
}
