#pragma once
// Files that ship with the test-support library: SIPp scenarios and the
// python helpers, and the interpreter that runs them.

#include <filesystem>
#include <string_view>

namespace testsupport {

// The folder holding the scenarios and scripts (tests/support in the source
// tree); the environment variable CALVORIA_TEST_SUPPORT_DIR overrides it.
std::filesystem::path supportDir();
// supportDir() / relative
std::filesystem::path supportFile(std::string_view relative);
// The Debian python3 (/usr/bin/python3), whose site packages hold slixmpp.
std::filesystem::path python3();

}  // namespace testsupport
