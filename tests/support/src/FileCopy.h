#pragma once
// Copying a configuration file into a peer's run folder.

#include <filesystem>
#include <system_error>

#include "testsupport/Result.h"

namespace testsupport {

inline Status copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        return Error{"cannot copy " + from.string() + " to " + to.string() + ": " + ec.message()};
    }
    return {};
}

}  // namespace testsupport
