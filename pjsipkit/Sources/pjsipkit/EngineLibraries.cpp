/*
 * Opens a build-time list of shared libraries in order, once per process, and answers whether they
 * are present. A completed load sets a flag that the query reads first; without it the query only
 * probes the loader, so asking never loads anything.
 */
#include "EngineLibraries.h"

#include <pjsipkit/SIPLogger.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace sip {

namespace {

// The libraries' file names (set by the build from the libraries it
// linked), in the order they are opened.
constexpr const char* kEngineLibraries[] = {CALVORIA_ENGINE_LIBRARIES};

std::atomic<bool> opened{false};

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
        for (const char* name : kEngineLibraries) openOrEnd(name);
        opened = true;
    });
}

bool engineLibrariesLoaded() {
    if (opened) return true;
    static const bool linked = [] {
        bool all = true;
        for (const char* name : kEngineLibraries) {
            // RTLD_NOLOAD yields a handle only for a library already in the process, and that
            // handle counts as a reference, so it is closed again. The answer is kept, even when
            // false; a later load shows through `opened`.
            void* handle = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
            if (handle) ::dlclose(handle);
            all = all && handle;
        }
        return all;
    }();
    return linked;
}

}  // namespace sip
