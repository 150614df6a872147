#pragma once
// Counting the commits made to a database file, for the tests and benchmarks of batched storing.
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace tovi::test {

// Write transactions committed to the file so far (its header's change counter).
inline std::uint32_t commitsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[28]{};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 |
           std::uint32_t{header[26]} << 8 | header[27];
}

}  // namespace tovi::test
