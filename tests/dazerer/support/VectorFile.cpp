/*
 * Parses test-vector text into one name-to-value map per block, and converts bytes to and from
 * hex.
 */
#include "VectorFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include "testsupport/TestPaths.h"

namespace dazerer_test {

std::vector<VectorBlock> readVectorFile(const std::string& name)
{
    const std::string path = testsupport::sourcePath(DAZERER_VECTOR_DIR).string() + "/" + name;
    std::ifstream in(path);
    // EXPECT_TRUE records the failure without returning; the loop below then reads nothing and the
    // result is empty.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<VectorBlock> blocks;
    VectorBlock current;
    std::string line;
    // Skipping an empty block lets several blank lines in a row act as one separator.
    auto flush = [&] {
        if (!current.empty()) {
            blocks.push_back(current);
            current.clear();
        }
    };
    while (std::getline(in, line)) {
        // With CRLF endings a blank line arrives as "\r" and would otherwise not end its block.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        auto trim = [](std::string s) {
            const size_t b = s.find_first_not_of(" \t");
            const size_t e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        // Only the first '=' splits, so "A = b=c" stores "b=c" under "A"; a name repeated within a
        // block keeps its last value.
        current[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    // The last block may end at end of file with no blank line after it.
    flush();
    return blocks;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // An odd last digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string toHex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

} // namespace dazerer_test
