#include "framework/Models/InstantMessageNameCache.h"

#include "../Contacts/HelperCacheFile.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/Paths.h"

namespace framework {

namespace {

// The application-group identifier, taken once on first use.
const std::string& nameCacheAppGroup()
{
    static const std::string group = Davirazizu::config().getAppGroup();
    return group;
}

void writeNameTable(const char* fileName, const InstantMessageNameCache::Table& values)
{
    const auto file = InstantMessageNameCache::url(fileName);
    if (!file) return;
    contacts::StringMap map(values.begin(), values.end());
    (void)contacts::writeHelperCache(*file, map);  // a failed write is dropped
}

std::optional<InstantMessageNameCache::Table> readNameTable(const char* fileName)
{
    const auto file = InstantMessageNameCache::url(fileName);
    if (!file) return std::nullopt;
    auto map = contacts::readHelperCache(*file);
    if (!map) return std::nullopt;
    return InstantMessageNameCache::Table(map->begin(), map->end());
}

}  // namespace

std::optional<std::filesystem::path> InstantMessageNameCache::url(const std::string& fileNameString,
                                                                  const std::optional<std::string>& subFolder)
{
    auto container = platform::appGroupContainer(nameCacheAppGroup());
    if (!container) return std::nullopt;
    if (subFolder) return *container / *subFolder / fileNameString;
    return *container / fileNameString;
}

void InstantMessageNameCache::cache(const Table& values) { writeNameTable("imc.json", values); }

std::optional<InstantMessageNameCache::Table> InstantMessageNameCache::getCachedValues() { return readNameTable("imc.json"); }

void InstantMessageNameCache::cachePhoneNumberToXMPP(const Table& values) { writeNameTable("pnxmppc.json", values); }

std::optional<InstantMessageNameCache::Table> InstantMessageNameCache::getCachedValuesPhoneNumberToXMPP()
{
    return readNameTable("pnxmppc.json");
}

}  // namespace framework
