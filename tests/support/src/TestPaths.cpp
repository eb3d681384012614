/*
 * Finds the build and source folders of the running test program, starting from the executable's
 * own location and not from the working directory. The build folder is the nearest one above the
 * program that holds a CMakeCache.txt, and the source folder is then read out of that file. Each
 * is looked up once per process and kept in a function-local static; a failed lookup prints its
 * reason and aborts.
 */
#include "testsupport/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

[[noreturn]] void failToLocate(const char* what) {
    std::fprintf(stderr, "test paths: %s\n", what);
    std::abort();
}

std::filesystem::path locateBuildRoot() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) failToLocate("the running program's path (/proc/self/exe) cannot be read");
    for (auto dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::is_regular_file(dir / "CMakeCache.txt", error)) return dir;
        // The parent of "/" is "/" again, so without this break the loop would never end.
        if (dir == dir.root_path()) break;
    }
    failToLocate("no folder above the running program holds CMakeCache.txt");
}

std::filesystem::path locateSourceRoot(const std::filesystem::path& build) {
    static constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(build / "CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        // A line "CMAKE_HOME_DIRECTORY:INTERNAL=/src/app" gives "/src/app". A cache file that
        // cannot be opened yields no lines and ends in the abort below.
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    failToLocate("the build tree's CMakeCache.txt does not name the source folder");
}

}  // namespace

std::filesystem::path buildRoot() {
    static const std::filesystem::path root = locateBuildRoot();
    return root;
}

std::filesystem::path sourceRoot() {
    static const std::filesystem::path root = locateSourceRoot(buildRoot());
    return root;
}

// An absolute argument replaces the root instead of being appended, as path's operator/ does.
std::filesystem::path sourcePath(std::string_view relative) {
    return sourceRoot() / relative;
}

std::filesystem::path buildPath(std::string_view relative) {
    return buildRoot() / relative;
}

}  // namespace testsupport
