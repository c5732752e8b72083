#pragma once

#include <filesystem>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// The closest existing folder at or above `path`, as `fileSystem` sees it; empty when none is,
// up to the root. The folder watches watch it when the folder they were asked for is missing.
std::filesystem::path existingAbove(std::filesystem::path path, const FileSystem& fileSystem);

}  // namespace qel::utilities
