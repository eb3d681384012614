// Points the process's application-group container at a private folder
// before anything opens the shared settings, unless the parent test process
// already chose one for this helper.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Paths.h"

namespace {

struct SharedContainer {
    std::string created;
    SharedContainer() {
        if (::getenv(platform::kAppGroupDirEnv) != nullptr) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "calvoria-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        created = pattern;
        ::setenv(platform::kAppGroupDirEnv, created.c_str(), 1);
    }
    ~SharedContainer() {
        if (created.empty() || ::getenv("CALVORIA_KEEP_TEST_DIRS") != nullptr) return;
        std::error_code ec;
        std::filesystem::remove_all(created, ec);
    }
};

const SharedContainer kSharedContainer;

}  // namespace
