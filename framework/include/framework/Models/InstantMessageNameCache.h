#pragma once
// The two chat name tables in the application-group container: display
// names by chat address ("imc.json") and chat addresses by phone number
// ("pnxmppc.json"). Each file is one JSON object of texts, written whole
// and replaced whole; every read goes to the file. Nothing fails or logs: a
// missing container, a missing or unreadable file and anything but a flat
// object of texts read as no table. No lock: a reader that meets a partly
// written file gets no table for that read.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace framework {

class InstantMessageNameCache {
public:
    using Table = std::map<std::string, std::string>;

    InstantMessageNameCache() = delete;

    static void cache(const Table& values);
    static std::optional<Table> getCachedValues();
    static void cachePhoneNumberToXMPP(const Table& values);
    static std::optional<Table> getCachedValuesPhoneNumberToXMPP();
    // The file in the container (in the sub-folder when one is given); none
    // without a container.
    static std::optional<std::filesystem::path> url(const std::string& fileNameString,
                                                    const std::optional<std::string>& subFolder = std::nullopt);
};

}  // namespace framework
