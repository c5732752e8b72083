#pragma once

#include <filesystem>
#include <string_view>

namespace qel::utilities {

// Replaces the file at `target` with `content` as a whole: the content goes to a temporary file
// in the same folder, reaches the disk, and is renamed over the target. Readers see the old
// file or the new one, never a mix. On failure the target is untouched, the temporary file is
// gone and the answer is false. A replaced file keeps its permission bits.
bool boFileReplace(const std::filesystem::path& target, std::string_view content);

}  // namespace qel::utilities
