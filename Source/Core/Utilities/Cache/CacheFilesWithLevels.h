#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "Interfaces/Assert.h"
#include "Interfaces/FileSystem.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::utilities {

// A document's path and its last-write time as recorded when it was last read or written.
class FileStamp {
public:
    using Time = std::int64_t;
    // Nothing recorded yet.
    static constexpr Time kiTimeNone = 0;
    // The time could not be read; such a document never counts as newer.
    static constexpr Time kiTimeUnreadable = std::numeric_limits<Time>::min();

    const std::filesystem::path& filePath() const { return m_path; }
    Time lastWriteTimeGet() const { return m_lastWriteTime; }
    // The whole version of the file last read or written, which tells a save apart from the
    // one recorded even within one tick of the clock.
    const FileVersion& versionGet() const { return m_version; }

    void vPathSet(std::filesystem::path path) { m_path = std::move(path); }
    void vTimeSet(Time time) { m_lastWriteTime = time; }
    void vVersionSet(const FileVersion& version) { m_version = version; }
    // Records `version` as the one last read or written, its time included.
    void vRecord(const FileVersion& version) {
        m_lastWriteTime = version.iLastWriteTime;
        m_version = version;
    }

private:
    std::filesystem::path m_path;
    Time m_lastWriteTime = kiTimeNone;
    FileVersion m_version;
};

// The stamps of one definition, one per level.
template <class Level>
class FileStampLevels {
public:
    // The path recorded at `level`; an empty stamp is created there when missing.
    const std::filesystem::path& filePath(const Level& level) const {
        return m_stamps[level].filePath();
    }

    FileStamp& stampGet(const Level& level) { return m_stamps[level]; }

    // Records the current last-write time and version of the path at `level`, as `fileSystem`
    // (the owner's own) sees it; the time is `kiTimeUnreadable` when the file cannot be examined.
    std::error_code vTimeUpdate(const Level& level, const FileSystem& fileSystem) {
        FileStamp& stamp = m_stamps[level];
        if (const std::optional<FileVersion> version = fileSystem.versionGet(stamp.filePath())) {
            stamp.vRecord(*version);
            return {};
        }
        stamp.vTimeSet(FileStamp::kiTimeUnreadable);
        stamp.vVersionSet({});
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }

    // The version of the commit record beside the document at `level` when the records were
    // last read whole; none when there was none. A record that appears or changes while the
    // documents stay as they were (its writer died before its renames) is thus still seen.
    const std::optional<FileVersion>& recordVersionGet(const Level& level) const {
        return m_recordVersions[level];
    }
    void vRecordVersionSet(const Level& level, const std::optional<FileVersion>& version) {
        m_recordVersions[level] = version;
    }

private:
    mutable std::map<Level, FileStamp> m_stamps;
    mutable std::map<Level, std::optional<FileVersion>> m_recordVersions;
};

// The folder of each level's documents, and the hooks that name and read them.
template <class Cache, class Level>
class CacheFilesAtLevels {
public:
    // The extension of every document, without the dot.
    virtual std::filesystem::path extensionGet() const = 0;
    // Reads one level document from `stream` into `cache`; true when a tree was stored.
    virtual bool boCacheRead(std::istream& stream, const Level& level, Cache& cache) = 0;

    // The folder of `level`; an empty path, after a report, when the level has none.
    std::filesystem::path path(const Level& level) const {
        if (auto it = m_levelFolders.find(level); it != m_levelFolders.end()) {
            return it->second;
        }
        if (assert::Assert::isEnabled()) {
            assert::vReport("No path found at given level", utilities::ksSitePath);
        }
        return {};
    }

    // Creates the folder of `level` with its missing parents; a level without a folder has
    // nothing to create. Failure shows only in a report.
    void vCreateFolderIfNotAtLevel(const Level& level) const {
        const std::filesystem::path folder = path(level);
        if (folder.empty()) {
            return;
        }
        if (!m_fileSystem.versionGet(folder)) {
            m_fileSystem.boFoldersCreate(folder);
        }
        if (assert::Assert::isEnabled() && !m_fileSystem.versionGet(folder)) {
            assert::vReport("Didn't manage to create folder", utilities::ksSiteFolderCreate);
        }
    }

    void vFolderSet(const std::filesystem::path& folder, const Level& level) {
        m_levelFolders[level] = folder;
    }

    // The file system through which every document, folder and lock is reached.
    FileSystem& fileSystemGet() const { return m_fileSystem; }

protected:
    explicit CacheFilesAtLevels(FileSystem& fileSystem) : m_fileSystem(fileSystem) {}
    ~CacheFilesAtLevels() = default;

    std::map<Level, std::filesystem::path> m_levelFolders;

private:
    FileSystem& m_fileSystem;
};

}  // namespace qel::utilities
