// Linked against the versioned library, which the build then takes off its
// list of needed libraries: the loader must start it without the library
// (and without its version need), and its call must bind once the library
// is opened. Ends 0 when all of that holds, otherwise with a line saying
// which step failed.

#include <dlfcn.h>

#include <cstdio>

extern "C" int lateVersionedAnswer();

int main() {
    if (::dlopen(CALVORIA_LATE_VERSIONED_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
        std::fprintf(stderr, "the library was loaded at the start\n");
        return 1;
    }
    if (!::dlopen(CALVORIA_LATE_VERSIONED_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) {
        std::fprintf(stderr, "the library could not be opened: %s\n", ::dlerror());
        return 1;
    }
    if (lateVersionedAnswer() != 42) {
        std::fprintf(stderr, "the call reached another function\n");
        return 1;
    }
    return 0;
}
