/*
 * Takes pictures of one folder as a sorted map from entry name to file version, and turns the
 * difference between two pictures into a list of changes. The constructor and vCompare both read
 * through entriesRead; vCompare then keeps the new picture, so each comparison starts from the
 * last.
 */
#include "Suite/FileSystem/FolderSnapshot.h"

#include <utility>

namespace qel::utilities {

FolderSnapshot::FolderSnapshot(const FileSystem& fileSystem, std::filesystem::path folder)
    : m_fileSystem(fileSystem), m_folder(std::move(folder)) {
    m_entries = entriesRead(m_boFolder);
}

FolderSnapshot::Entries FolderSnapshot::entriesRead(bool& boFolder) const {
    Entries entries;
    boFolder = !m_folder.empty() && m_fileSystem.boIsDirectory(m_folder);
    if (!boFolder) {
        return entries;
    }
    for (std::string& sName : m_fileSystem.folderList(m_folder)) {
        // An entry removed between the listing and its status counts as absent.
        if (const std::optional<FileVersion> version =
                m_fileSystem.versionGet(m_folder / pathOf(sName))) {
            entries.emplace(std::move(sName), *version);
        }
    }
    return entries;
}

void FolderSnapshot::vCompare(std::size_t iFolder, std::vector<FolderChange>& changes) {
    bool boFolder = false;
    Entries entries = entriesRead(boFolder);
    if (boFolder != m_boFolder) {
        // An empty name stands for the folder as a whole.
        changes.push_back(FolderChange{iFolder, {}});
    } else {
        // Both maps are sorted by name, so one pass in step finds every difference. With old {a,
        // b} and new {b, c}, a is reported as removed, b only if its version differs, and c as
        // created.
        auto itOld = m_entries.begin();
        auto itNew = entries.begin();
        while (itOld != m_entries.end() || itNew != entries.end()) {
            if (itNew == entries.end() ||
                (itOld != m_entries.end() && itOld->first < itNew->first)) {
                changes.push_back(FolderChange{iFolder, itOld->first});
                ++itOld;
            } else if (itOld == m_entries.end() || itNew->first < itOld->first) {
                changes.push_back(FolderChange{iFolder, itNew->first});
                ++itNew;
            } else {
                if (!(itOld->second == itNew->second)) {
                    changes.push_back(FolderChange{iFolder, itNew->first});
                }
                ++itOld;
                ++itNew;
            }
        }
    }
    m_boFolder = boFolder;
    m_entries = std::move(entries);
}

}  // namespace qel::utilities
