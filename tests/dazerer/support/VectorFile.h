#pragma once
// Reads the test-vector files of tests/dazerer/vectors: blocks of
// "NAME = value" lines separated by blank lines, "#" starts a comment line.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dazerer_test {

using VectorBlock = std::map<std::string, std::string>;

// All blocks of the file; fails the calling test (and returns nothing) when
// the file cannot be read.
std::vector<VectorBlock> readVectorFile(const std::string& name);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const std::vector<uint8_t>& data) { return toHex(data.data(), data.size()); }
inline std::string toHex(const std::string& data)
{
    return toHex(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
inline std::string asString(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

} // namespace dazerer_test
