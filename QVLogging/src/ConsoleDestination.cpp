/*
 * Writes each finished line to stderr under a mutex, so a line and its newline stay together when
 * several threads log.
 */
#include "QVLogging/ConsoleDestination.h"

#include <cstdio>

namespace qvlogging {

ConsoleDestination::ConsoleDestination(std::string identifier) : Destination(std::move(identifier)) {}

void ConsoleDestination::output(const LogDetails&, std::string_view line) {
    std::lock_guard lock(writeMutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace qvlogging
