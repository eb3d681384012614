#pragma once
// The cache-or-server list loader: a list that the client shows is read
// from the disk cache while its entry is younger than the list's lifetime,
// otherwise fetched from the server, stamped with the time the request
// started and written back. A failed request falls back to the cached
// entry, whatever its age.
//
// Threads: the cache answers on the main queue, so the decision, the start
// of the request and a completion from the cache run there; a server
// answer's completion runs on the thread that reports it. Nothing is kept
// between calls; loads of one list are not serialised.

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "VelistoRestConnector/Result.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/ServerSettings/QVServiceManagerError.h"

namespace app {

struct ListLoadContext {
    framework::QVCacheManager* cacheManager = nullptr;
    std::function<std::chrono::system_clock::time_point()> now;
    std::shared_ptr<qvlogging::Logger> logger;

    // The context's clock, the system's where none is given.
    std::chrono::system_clock::time_point currentTime() const { return now ? now() : std::chrono::system_clock::now(); }
};

template <framework::QVCacheable Element>
using ElementList = std::vector<std::shared_ptr<Element>>;

template <framework::QVCacheable Element>
using ListLoadResult = velisto::Result<framework::CacheResult<ElementList<Element>>, framework::QVServiceManagerError>;

// The server request: reports once, with the list on success or with no
// list and (usually) an error.
template <framework::QVCacheable Element>
using NetServiceCallback =
    std::function<void(std::optional<ElementList<Element>>, std::optional<framework::QVServiceManagerError>)>;

// `answeredSince`: a forced load still takes the cached list when the
// server answered it to a request made at or after that time (a load beside
// it, or before it in the same start, asked for it a moment ago).
template <framework::QVCacheable Element>
void loadCacheAndServer(ListLoadContext context, double cacheTimout, bool force, std::optional<std::string> cacheKey,
                        std::function<void(NetServiceCallback<Element>)> netServiceLoading,
                        std::function<void(ListLoadResult<Element>)> completion,
                        std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt) {
    using Record = framework::CacheResult<ElementList<Element>>;
    auto* cache = context.cacheManager;
    cache->template loadCache<Element>(
        cacheKey, [context, cacheTimout, force, cacheKey, answeredSince, netServiceLoading = std::move(netServiceLoading),
                   completion = std::move(completion)](framework::QVCacheManager::ListResult<Element> cached) mutable {
            std::optional<Record> record;
            if (cached) record = std::move(cached).value();
            const auto now = context.currentTime();
            if (record && !force) {
                // A date in the future counts by its distance too.
                const double age = std::abs(std::chrono::duration<double>(now - record->creatingDate).count());
                if (cacheTimout > age + 1.0) {
                    completion(std::move(*record));
                    return;
                }
            } else if (record && answeredSince && record->creatingDate >= *answeredSince && record->creatingDate <= now) {
                completion(std::move(*record));
                return;
            }
            netServiceLoading([context, cacheKey, requestTime = now, record = std::move(record),
                               completion = std::move(completion)](
                                  std::optional<ElementList<Element>> list,
                                  std::optional<framework::QVServiceManagerError> error) mutable {
                if (list) {
                    // The older list goes before the new one is written and
                    // handed on, or a long list is held twice meanwhile.
                    record.reset();
                    Record fresh{requestTime, std::move(*list)};
                    auto written = context.cacheManager->template cache<Element>(fresh.content, cacheKey,
                                                                                fresh.creatingDate);
                    if (!written) context.logger->error("Error in writing cache " + written.error().message);
                    completion(std::move(fresh));
                } else if (record) {
                    completion(std::move(*record));
                } else {
                    completion(error.value_or(framework::QVServiceManagerError::unknown()));
                }
            });
        });
}

}  // namespace app
