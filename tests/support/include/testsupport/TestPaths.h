#pragma once
// Where a test finds the files of the source and build trees at run time.
//
// Test programs name such files by paths relative to the source root (or the
// build root) rather than by absolute paths compiled in: a compile line that
// holds the clone's folder would make the compiler cache miss for every clone
// in another folder. The roots are found from the running program: the
// nearest folder above it holding CMakeCache.txt is the build root, and that
// cache names the source root. A program outside any build tree aborts with a
// message naming what it looked for.

#include <filesystem>
#include <string_view>

namespace testsupport {

std::filesystem::path buildRoot();
std::filesystem::path sourceRoot();
// sourceRoot() / relative and buildRoot() / relative
std::filesystem::path sourcePath(std::string_view relative);
std::filesystem::path buildPath(std::string_view relative);

}  // namespace testsupport
