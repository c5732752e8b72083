#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// What one folder held when it was last compared: whether it was a folder, and the version of
// every entry. Comparing it again tells which entries were created, replaced, written or
// removed since, whatever kind of file system holds it.
class FolderSnapshot {
public:
    // Takes the first picture of `folder` at once.
    FolderSnapshot(const FileSystem& fileSystem, std::filesystem::path folder);

    // Takes a new picture and appends one change per entry that differs from the previous one,
    // or a single change for the whole folder when it appeared or went.
    void vCompare(std::size_t iFolder, std::vector<FolderChange>& changes);

private:
    using Entries = std::map<std::string, FileVersion, std::less<>>;

    Entries entriesRead(bool& boFolder) const;

    const FileSystem& m_fileSystem;
    std::filesystem::path m_folder;
    bool m_boFolder = false;
    Entries m_entries;
};

}  // namespace qel::utilities
