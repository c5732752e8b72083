#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// Reads part of an open file into `pData`, at most `iSize` bytes: answers how many were read, 0
// at the end of the file, negative when the read failed.
using ReadSome = std::function<std::int64_t(char* pData, std::size_t iSize)>;

// Reads an open file of `iSize` bytes when it was opened into `content`, through `readSome`, up
// to `iWanted` bytes: its opened size for a local file, which then holds the reader up no
// longer when it grows, or one byte more than `iSizeMax` for a file read to its end (a network
// client's size may be an old one). The buffer starts at the opened size and grows as the file
// does. `Read::iTooLarge` when more than `iSizeMax` bytes came, `Read::iFailed` when a read
// failed; `content` is then empty.
FileSystem::Read readBounded(std::uint64_t iSize, std::uint64_t iWanted, std::uint64_t iSizeMax,
                             std::string& content, const ReadSome& readSome);

}  // namespace qel::utilities
