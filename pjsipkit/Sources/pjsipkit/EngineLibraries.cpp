#include "EngineLibraries.h"

#include <pjsipkit/SIPLogger.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace sip {

namespace {

// The libraries' file names, separated by ':' (set by the build from the
// libraries it linked), in the order they are opened.
constexpr std::string_view kEngineLibraries = CALVORIA_ENGINE_LIBRARIES;

std::atomic<bool> opened{false};

// Each of the libraries' names in turn.
template <class Visit>
void forEachLibrary(Visit visit) {
    std::string_view rest = kEngineLibraries;
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::string name(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!name.empty()) visit(name);
    }
}

void openOrEnd(const std::string& name) {
    if (::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL)) return;
    const char* reason = ::dlerror();
    const std::string text = "The SIP engine's library " + name + " could not be opened: " + (reason ? reason : "");
    SIPLogger::shared().error([&] { return text; }, "loadEngineLibraries()");
    std::fprintf(stderr, "%s\n", text.c_str());
    std::_Exit(127);
}

}  // namespace

void loadEngineLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        forEachLibrary(openOrEnd);
        opened = true;
    });
}

bool engineLibrariesLoaded() {
    if (opened) return true;
    static const bool linked = [] {
        bool all = true;
        forEachLibrary([&all](const std::string& name) {
            void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (handle) ::dlclose(handle);
            all = all && handle;
        });
        return all;
    }();
    return linked;
}

}  // namespace sip
