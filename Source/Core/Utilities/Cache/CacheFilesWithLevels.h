#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <map>
#include <system_error>

#include "Interfaces/Assert.h"

namespace qel::utilities {

// A document's path and its last-write time as recorded when it was last read or written.
class FileStamp {
public:
    using Time = std::int64_t;
    // Nothing recorded yet.
    static constexpr Time iTimeNone = 0;
    // The time could not be read; such a document never counts as newer.
    static constexpr Time iTimeUnreadable = std::numeric_limits<Time>::min();

    // What tells one version of a document from another beyond its time: the file itself, its
    // size and its change time. A document is replaced by a new file on every save, so a save
    // shows here even when it falls within the clock tick of the version recorded.
    struct Version {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        Time changeTime = iTimeNone;
        friend bool operator==(const Version&, const Version&) = default;
    };

    const std::filesystem::path& filePath() const { return m_path; }
    Time lastWriteTimeGet() const { return m_lastWriteTime; }
    const Version& versionGet() const { return m_version; }

    void vPathSet(std::filesystem::path path) { m_path = std::move(path); }
    void vTimeSet(Time time) { m_lastWriteTime = time; }
    void vVersionSet(const Version& version) { m_version = version; }

    // The file's current version; the default one when the file cannot be examined.
    static Version versionOf(const std::filesystem::path& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return {};
        }
        return {status.st_dev, status.st_ino, status.st_size,
                Time{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec};
    }

    // The file's current last-write time, or `iTimeUnreadable`. Times count 100-nanosecond
    // ticks since 1601-01-01, so that every real file time is positive and therefore newer
    // than "nothing recorded".
    static Time lastWriteTimeOf(const std::filesystem::path& path, std::error_code& error) {
        const auto time = std::filesystem::last_write_time(path, error);
        if (error) {
            return iTimeUnreadable;
        }
        using Ticks = std::chrono::duration<Time, std::ratio<1, 10'000'000>>;
        constexpr Time iTicksFrom1601To1970 = 116'444'736'000'000'000;
        const auto sinceUnixEpoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
        return std::chrono::floor<Ticks>(sinceUnixEpoch).count() + iTicksFrom1601To1970;
    }

private:
    std::filesystem::path m_path;
    Time m_lastWriteTime = iTimeNone;
    Version m_version;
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

    // Records the current last-write time and version of the path at `level`.
    std::error_code vTimeUpdate(const Level& level) {
        FileStamp& stamp = m_stamps[level];
        std::error_code error;
        stamp.vTimeSet(FileStamp::lastWriteTimeOf(stamp.filePath(), error));
        stamp.vVersionSet(FileStamp::versionOf(stamp.filePath()));
        return error;
    }

private:
    mutable std::map<Level, FileStamp> m_stamps;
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
            assert::vReport("No path found at given level",
                            "qel::utilities::CacheFilesAtLevels<class "
                            "qel::definition::CacheLevels<enum qel::cache::Level>,enum "
                            "qel::cache::Level>::path");
        }
        return {};
    }

    // Creates the folder of `level` with its missing parents. Failure shows only in a report.
    // A level without a folder has nothing to create.
    void vCreateFolderIfNotAtLevel(const Level& level) const {
        const std::filesystem::path folder = path(level);
        if (folder.empty()) {
            return;
        }
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) {
            std::filesystem::create_directories(folder, error);
        }
        if (assert::Assert::isEnabled() && !std::filesystem::exists(folder, error)) {
            assert::vReport("Didn't manage to create folder",
                            "qel::utilities::CacheFilesAtLevels<class "
                            "qel::definition::CacheLevels<enum qel::cache::Level>,enum "
                            "qel::cache::Level>::vCreateFolderIfNotAtLevel");
        }
    }

    void vFolderSet(const std::filesystem::path& folder, const Level& level) {
        m_levelFolders[level] = folder;
    }

protected:
    CacheFilesAtLevels() = default;
    ~CacheFilesAtLevels() = default;

    std::map<Level, std::filesystem::path> m_levelFolders;
};

}  // namespace qel::utilities
