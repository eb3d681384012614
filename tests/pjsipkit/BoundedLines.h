#pragma once
// Reads another program's output file (a peer's log or trace) a line at a
// time, each line up to a bound: a longer line is skipped whole, so no line
// of the file costs more than the bound.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <vector>

namespace sipcoretest {

enum class LinesRead { whole, stopped, notOpened, failed };

// Hands each line of `file` shorter than `limit` characters (without its
// end) to `line`, which returns false to stop; whole when the end was reached.
template <typename OnLine>
LinesRead readBoundedLines(const std::filesystem::path& file, std::size_t limit, OnLine&& line) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return LinesRead::notOpened;
    std::vector<char> buffer(limit, '\0');
    while (true) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.bad()) return LinesRead::failed;
        if (in.fail() && !in.eof()) {
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        if (in.fail()) return LinesRead::whole;  // the end, nothing read
        if (!line(std::string_view(buffer.data(), std::strlen(buffer.data())))) return LinesRead::stopped;
        if (in.eof()) return LinesRead::whole;
    }
}

}  // namespace sipcoretest
