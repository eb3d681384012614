#include "dazerer/GoodRandom.h"

#include "GoodRandomTesting.h"
#include "dazerer/Aes.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <sodium.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

namespace duzi {
namespace {

constexpr size_t kSystemBytes = 64;

struct Pool {
    std::mutex lockRandom;
    crypto_hash_sha512_state mainCtx{};
    bool initialized = false;
    uint64_t requests = 0;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

std::atomic<testhooks::SystemRandomSource> sourceOverride{nullptr};

size_t readSystem(uint8_t* seed, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // Flags 0: blocks until the kernel's pool is seeded, never returns
        // predictable bytes.
        ssize_t n = getrandom(seed + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

void initializeLocked(Pool& p)
{
    if (!p.initialized) {
        crypto_hash_sha512_init(&p.mainCtx);
        p.initialized = true;
    }
}

void incrementCounter(uint8_t* counter)
{
    for (int i = 15; i >= 0; --i) {
        if (++counter[i] != 0) {
            break;
        }
    }
}

} // namespace

namespace testhooks {
void setSystemRandomSource(SystemRandomSource source)
{
    sourceOverride.store(source);
}
} // namespace testhooks

size_t GoodRandom::getSystemSeed(uint8_t* seed, size_t length)
{
    if (auto source = sourceOverride.load(); source != nullptr) {
        return source(seed, length);
    }
    return readSystem(seed, length);
}

void GoodRandom::initialize()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lockRandom);
    initializeLocked(p);
}

namespace {

// Hashes the caller's bytes and the system bytes into the pool. Called with
// lockRandom held.
void mixLocked(Pool& p, const uint8_t* buffer, uint32_t length, const uint8_t* seed, size_t systemBytes)
{
    initializeLocked(p);
    if (buffer != nullptr && length != 0) {
        crypto_hash_sha512_update(&p.mainCtx, buffer, length);
    }
    if (systemBytes > 0) {
        crypto_hash_sha512_update(&p.mainCtx, seed, systemBytes);
    }
}

size_t readSeed(uint8_t* seed)
{
    size_t systemBytes = GoodRandom::getSystemSeed(seed, kSystemBytes);
    return systemBytes > kSystemBytes ? 0 : systemBytes;
}

} // namespace

int GoodRandom::addEntropy(const uint8_t* buffer, uint32_t length)
{
    uint8_t seed[kSystemBytes];
    const size_t systemBytes = readSeed(seed);
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> guard(p.lockRandom);
        mixLocked(p, buffer, length, seed, systemBytes);
    }
    Utilities::wipeMemory(seed, sizeof(seed));
    return static_cast<int>(length + systemBytes);
}

int GoodRandom::getRandomData(uint8_t* buffer, uint32_t length)
{
    if (length > static_cast<uint32_t>(INT_MAX) || (buffer == nullptr && length != 0)) {
        return -1;
    }
    uint8_t seed[kSystemBytes];
    const size_t systemBytes = readSeed(seed);

    // Mixing and copying happen under one lock, and every request also mixes
    // in its own sequence number: two threads can never copy the same pool
    // state and so never receive the same bytes. (Mixing, unlocking and then
    // copying lets two requests copy one state.)
    uint8_t md[64];
    {
        Pool& p = pool();
        crypto_hash_sha512_state copy;
        {
            std::lock_guard<std::mutex> guard(p.lockRandom);
            // Whatever the buffer holds is mixed in before it is overwritten.
            mixLocked(p, buffer, length, seed, systemBytes);
            const uint64_t sequence = ++p.requests;
            crypto_hash_sha512_update(&p.mainCtx, reinterpret_cast<const uint8_t*>(&sequence), sizeof(sequence));
            copy = p.mainCtx;
        }
        crypto_hash_sha512_final(&copy, md);
        Utilities::wipeMemory(&copy, sizeof(copy));
    }
    Utilities::wipeMemory(seed, sizeof(seed));
    if (length > 0) {
        AESencrypt aes;
        aes.key256(md);
        uint8_t counter[16];
        std::memcpy(counter, md + 32, sizeof(counter));
        std::memset(buffer, 0, length);
        aes.ctr_crypt(buffer, buffer, static_cast<int>(length), counter, incrementCounter);
        Utilities::wipeMemory(counter, sizeof(counter));
    }
    Utilities::wipeMemory(md, sizeof(md));
    if (systemBytes == 0) {
        LOGGER(ERROR, __func__, " <-- system random source failed");
        return -1;
    }
    return static_cast<int>(length);
}

float GoodRandom::getRandomFloat(float min, float max)
{
    if (!(min < max)) {
        return min;
    }
    uint32_t seed = 0;
    getSystemSeed(reinterpret_cast<uint8_t*>(&seed), sizeof(seed));
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> distribution(min, max);
    auto value = static_cast<float>(distribution(engine));
    // Rounding to float may reach max itself.
    return value < max ? value : std::nextafter(max, min);
}

int rand_AddEntropy(const uint8_t* buffer, uint32_t length)
{
    return GoodRandom::addEntropy(buffer, length);
}

int rand_getRandomData(uint8_t* buffer, uint32_t length)
{
    return GoodRandom::getRandomData(buffer, length);
}

} // namespace duzi
