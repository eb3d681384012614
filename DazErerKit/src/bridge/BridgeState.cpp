#include "BridgeState.h"

#include <thread>

#include "DazErerKit/DazErerLogger.h"
#include "ChatClientLibrary.h"
#include "dazerer/ChatMain.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

namespace dazererkit::bridge {

HeldEngine::~HeldEngine()
{
    // The client's destructor does not end its receive thread.
    if (client != nullptr) client->stopClient(true);
    engine.reset();
}

std::shared_ptr<HeldEngine> EngineSlot::get() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return engine_;
}

bool EngineSlot::present() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return present_;
}

void EngineSlot::put(std::shared_ptr<HeldEngine> engine)
{
    std::lock_guard<std::mutex> guard(mutex_);
    present_ = true;
    engine_ = std::move(engine);
}

void EngineSlot::makeEmpty()
{
    std::lock_guard<std::mutex> guard(mutex_);
    present_ = true;
    engine_.reset();
}

std::shared_ptr<HeldEngine> EngineSlot::take(bool keepPresent)
{
    std::lock_guard<std::mutex> guard(mutex_);
    present_ = keepPresent;
    return std::move(engine_);
}

void destroyEngine(std::shared_ptr<HeldEngine> held)
{
    if (!held) return;
    // Calls waiting for the server end soon once the client stops.
    if (held->client != nullptr) held->client->stopClient(true);
    while (held.use_count() > 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    held.reset();
}

BridgeState& state()
{
    static BridgeState* bridgeState = new BridgeState();  // lives until the process ends
    return *bridgeState;
}

void infoLog(const std::string& text)
{
    AppInterfaceBridge::LoggingFunc block = AppInterfaceBridge::loggingFunc();
    if (block) block("AppInterfaceBridge", text);
}

void doLog(void*, const char* tag, const char* line)
{
    AppInterfaceBridge::LoggingFunc block = AppInterfaceBridge::loggingFunc();
    if (!block) return;
    block(AppInterfaceBridge::toText(tag != nullptr ? tag : "").value_or(std::string()),
          AppInterfaceBridge::toText(line != nullptr ? line : "").value_or(std::string()));
}

std::unique_ptr<duzi::ChatMain> makeChatClient(duzi::Transport* transport)
{
    AppInterfaceBridge::ChatClientFactory factory;
    std::string caFile;
    {
        std::lock_guard<std::mutex> guard(state().factoryMutex);
        factory = state().clientFactory;
        caFile = state().caFile;
    }
    if (factory) return factory(transport);
    const duzi::ChatClientMake make = chatClientMake();
    if (make == nullptr) return nullptr;
    std::unique_ptr<duzi::ChatMain> client(make(transport, caFile.c_str()));
    if (!client) LOGGER(ERROR, "The chat client could not be made");
    return client;
}

std::unique_ptr<duzi::SQLiteStoreConv> openRatchetStore(const SetupData& setup)
{
    if (setup.dbPassPhrase.size() < 32) return nullptr;
    auto store = std::make_unique<duzi::SQLiteStoreConv>();
    std::string key(reinterpret_cast<const char*>(setup.dbPassPhrase.data()), 32);
    const bool keyed = store->setKey(key);
    duzi::Utilities::wipeString(key);
    if (!keyed) return nullptr;
    // Anything but 0, 100 and 101 is a failure here, a negative result (no
    // key, no path) included: an unopened store must not reach the engine.
    const auto opened = [](int32_t result) { return result == 0 || result == 100 || result == 101; };
    if (!opened(store->openStore(setup.dbName, false)) && !opened(store->openStore(setup.dbName, true))) {
        return nullptr;
    }
    return store->isReady() ? std::move(store) : nullptr;
}

int32_t openRawStore(duzi::RawDataStore& raw, const SetupData& setup)
{
    if (setup.dbPassPhrase.size() < 32) return 14;  // SQLite's "cannot open"
    std::string key(reinterpret_cast<const char*>(setup.dbPassPhrase.data()), 32);
    const int32_t code = raw.openStore(setup.dbName + "_raw", key);
    duzi::Utilities::wipeString(key);
    return code;
}

}  // namespace dazererkit::bridge
