#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qel::test {

// The bytes of the file at `path`, as they are; empty when it cannot be opened.
inline std::string sFileRead(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Makes the file at `path` hold `sText` exactly, replacing what it held.
inline void vFileWrite(const std::filesystem::path& path, const std::string& sText) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sText;
}

}  // namespace qel::test
