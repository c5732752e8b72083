/*
 * Climbs parent by parent until the given file system reports a folder.
 */
#include "Suite/FileSystem/FolderAbove.h"

#include <utility>

namespace qel::utilities {

std::filesystem::path existingAbove(std::filesystem::path path, const FileSystem& fileSystem) {
    while (!path.empty() && !fileSystem.boIsDirectory(path)) {
        std::filesystem::path parent = path.parent_path();
        // A root is its own parent, so without this test the loop would not end.
        if (parent == path) {
            return {};
        }
        path = std::move(parent);
    }
    return path;
}

}  // namespace qel::utilities
