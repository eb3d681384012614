/*
 * Locates the support folder, the files below it and the Python interpreter: a non-empty
 * environment variable wins over the compiled-in folder and is read again on each call, while the
 * interpreter is fixed at build time.
 */
#include "testsupport/SupportFiles.h"

#include <cstdlib>
#include <string>
#include "testsupport/TestPaths.h"

#ifndef TESTSUPPORT_SOURCE_DIR
#error "TESTSUPPORT_SOURCE_DIR must name the tests/support folder"
#endif
#ifndef TESTSUPPORT_PYTHON3
#define TESTSUPPORT_PYTHON3 "/usr/bin/python3"
#endif

namespace testsupport {

std::filesystem::path supportDir() {
    const char* dir = std::getenv("CALVORIA_TEST_SUPPORT_DIR");
    return (dir != nullptr && *dir != '\0') ? std::filesystem::path(dir)
                                            : sourcePath(TESTSUPPORT_SOURCE_DIR);
}

std::filesystem::path supportFile(std::string_view relative) {
    return supportDir() / relative;
}

std::filesystem::path python3() {
    return TESTSUPPORT_PYTHON3;
}

}  // namespace testsupport
