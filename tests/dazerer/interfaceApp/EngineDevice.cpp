/*
 * Brings up one chat device against a server and keeps its databases and output files in one
 * folder. The constructor does the whole setup in a fixed order and returns early when a step
 * fails, so started() tells whether it reached the end. After that the engine's callbacks feed the
 * hooks, the JSON line files and two lists guarded by requestsMutex_. send() goes the other way,
 * preparing a message and then releasing it. append() and readLines() share one process-wide lock.
 */
#include "EngineDevice.h"

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/interfaceApp/XmppTransport.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"

namespace enginedevice {

namespace {
// A function-local static is initialised once even when several threads get here first, so all
// devices in the process use the same mutex.
std::mutex& fileLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

EngineDevice::EngineDevice(const DeviceConfig& config, DeliverHook onDeliver, ReportHook onReport)
    : config_(config), onDeliver_(std::move(onDeliver)), onReport_(std::move(onReport))
{
    std::filesystem::create_directories(config.folder);
    auto store = std::make_unique<duzi::SQLiteStoreConv>();
    store->setKey(std::string(32, 'e'));
    // Returning here or at the next store leaves engine_ null, so callers must check started()
    // before they use engine(), send() or acceptSubscriptions().
    if (store->openStore((config.folder / "conv.db").string()) != 0) {
        return;
    }
    auto raw = std::make_unique<duzi::RawDataStore>();
    if (raw->openStore((config.folder / "raw.db").string()) != 0) {
        return;
    }
    engine_ = std::make_unique<duzi::AppInterfaceImpl>(
        config.user, std::move(store), std::move(raw),
        [this](const std::string& descriptor, const std::string& attachment, const std::string& attributes) {
            if (onDeliver_) {
                onDeliver_(descriptor);
            }
            // The descriptor is nested as JSON under "d", while the other two stay strings. dump()
            // escapes line breaks inside strings, which keeps a record on one line as readLines()
            // expects.
            append("inbox.jsonl",
                   nlohmann::json{{"d", nlohmann::json::parse(descriptor)}, {"a", attachment}, {"m", attributes}}.dump());
            return 0;
        },
        [this](int64_t id, int32_t code, const std::string& json) {
            if (onReport_) {
                onReport_(id, code);
            }
            if (config_.keepReports) {
                append("reports.jsonl", nlohmann::json{{"id", id}, {"code", code}, {"json", json}}.dump());
            }
        },
        [this](int32_t type, const std::string& name, const std::string& note) {
            {
                std::lock_guard<std::mutex> guard(requestsMutex_);
                notifications_.emplace_back(type, name);
            }
            // With exceptions turned off, a note that is not JSON gives a discarded value;
            // is_object() is then false and no request is queued.
            auto parsed = nlohmann::json::parse(note, nullptr, false);
            if (parsed.is_object() && parsed.contains("st_s_r")) {
                std::lock_guard<std::mutex> guard(requestsMutex_);
                requests_.push_back(parsed["st_s_r"].value("address", std::string()));
            }
        });

    engine_->transport_ = std::make_unique<duzi::XmppTransport>(engine_.get());
    auto client = std::make_unique<duzi::ChatMainImpl>(engine_->transport_.get());
    client->setJidName(config.user + "/" + config.deviceId, config.password);
    client->setServerName(config.host);
    client->setPortNumber(config.port);
    client->setTrustedCaFile(config.caFile);
    engine_->xmppClient_ = std::move(client);
    engine_->ownDeviceId_ = config.deviceId;

    // First start: an own identity, then the device on the server.
    auto& ratchetStore = engine_->getStore();
    auto local = duzi::DuziConversation::loadLocalConversation(config.user, ratchetStore);
    // A restart finds the stored identity and reuses it. The flag is kept because publishing has
    // to wait until the client is connected.
    const bool fresh = !local->isValid() || !local->hasDHIs();
    std::unique_ptr<const duzi::DhKeyPair> identity;
    if (fresh) {
        identity = duzi::EcCurve::generateKeyPair(duzi::Curve25519);
        // The conversation takes ownership of a copy, since createInitialSet() needs the key pair
        // again further down.
        local->setDHIs(std::make_unique<const duzi::DhKeyPair>(*identity));
        local->setLocalDeviceId(config.deviceId);
        local->setDeviceName("device " + config.deviceId);
        local->setHwIdentifier("hw-" + config.deviceId);
        // Stored before anything is published, so the server never lists a key that this device
        // failed to keep.
        if (local->storeConversation(ratchetStore) != 0) {
            return;
        }
    }
    if (engine_->xmppClient_->startClient() != duzi::SUCCESS) {
        return;
    }
    if (fresh) {
        auto [requestId, error] =
            engine_->xmppClient_->addDeviceToList(config.deviceId, "device " + config.deviceId, "hw-" + config.deviceId);
        if (error || duzi::KeyProvisioning::createInitialSet(config.deviceId, *identity, *engine_) != duzi::SUCCESS) {
            return;
        }
    }
    engine_->initDone_ = true;
    engine_->checkStartRunThread();
    started_ = true;
}

EngineDevice::~EngineDevice()
{
    if (engine_ && engine_->xmppClient_) {
        engine_->xmppClient_->stopClient(true);
    }
    // Reset by hand because engine_ is declared before the mutex and the lists: in default member
    // order those would be destroyed first, while callbacks could still use them.
    engine_.reset();
}

std::vector<std::pair<int32_t, std::string>> EngineDevice::notifications()
{
    std::lock_guard<std::mutex> guard(requestsMutex_);
    return notifications_;
}

int EngineDevice::acceptSubscriptions()
{
    std::vector<std::string> requests;
    {
        std::lock_guard<std::mutex> guard(requestsMutex_);
        // The swap empties the queue, so a request is answered once, and the client calls below
        // run without the mutex that the notification callback needs.
        requests.swap(requests_);
    }
    for (const auto& jid : requests) {
        engine_->xmppClient_->ackSubscriptionRequest(jid, true);
        engine_->xmppClient_->subscribeToRoster(jid, jid, nullptr, "");
    }
    return static_cast<int>(requests.size());
}

int32_t EngineDevice::send(const std::string& to, const std::string& msgId, const std::string& text)
{
    int32_t code = duzi::GENERIC_ERROR;
    const std::string descriptor =
        nlohmann::json{{"address", to}, {"msg_id", msgId}, {"content", text}, {"sec", true}}.dump();
    auto prepared = engine_->prepareMessage(descriptor, "", "", duzi::MSG_NORMAL, &code);
    // The prepared message is dereferenced only after success; its transport ids then release the
    // send jobs.
    if (code == duzi::SUCCESS) {
        engine_->doSendMessages(duzi::AppInterfaceImpl::extractTransportIds(*prepared));
    }
    return code;
}

void EngineDevice::append(const char* file, const std::string& line)
{
    std::lock_guard<std::mutex> guard(fileLock());
    // Declared after the guard, so the stream closes and flushes before the lock is released.
    std::ofstream out(config_.folder / file, std::ios::app);
    out << line << '\n';
}

std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::lock_guard<std::mutex> guard(fileLock());
    std::vector<std::string> lines;
    std::ifstream in(file);
    // The other device's process appends without this process's lock: a
    // last line without its end is still being written and is left for the
    // next read.
    for (std::string line; std::getline(in, line);) {
        // For "A\nB" the read of B hits the end of the file and B is left out; for "A\nB\n" both
        // lines are returned.
        if (in.eof()) {
            break;
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace enginedevice
