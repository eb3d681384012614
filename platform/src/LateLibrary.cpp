#include "platform/LateLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/RuntimeLog.h"

namespace platform {

namespace {

[[noreturn]] void endWithout(const std::string& text) {
    RuntimeLog::error(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::_Exit(127);
}

}  // namespace

void* openLibraryLate(const char* soname) {
    // Never destroyed: a library may be opened on a thread of its own (the
    // number formatter's) that is never joined, also while the program ends.
    static auto* mutex = new std::mutex;
    static auto* opened = new std::map<std::string, void*>;
    std::lock_guard<std::mutex> lock(*mutex);
    const auto known = opened->find(soname);
    if (known != opened->end()) return known->second;
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* reason = ::dlerror();
        RuntimeLog::error(std::string("The library ") + soname + " could not be opened: " + (reason ? reason : ""));
    }
    opened->emplace(soname, handle);
    return handle;
}

void* lateLibraryFunction(const char* soname, const char* name) {
    void* handle = openLibraryLate(soname);
    if (!handle) endWithout(std::string("The library ") + soname + " could not be opened; the program cannot run without it");
    void* function = ::dlsym(handle, name);
    if (!function) endWithout(std::string("The library ") + soname + " has no function " + name);
    return function;
}

}  // namespace platform
