#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/ThreadSafety.h"
#include "Interfaces/XmlDocument.h"
#include "Source/Core/Utilities/Cache/CacheFilesWithLevels.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::cache {

// Per-id caches and file stamps, and the loading of level documents into them. Documents are
// found by id only: the document of an id at a level is "<folder>/<id>.<extension>". A level
// document is read when its last-write time is strictly newer than the one recorded.
//
// The operations that read or change the caches and stamps need `m_mutex` held by their caller
// and are not reachable from outside; the public ones take it themselves.
template <class Cache>
class CacheAdminBase : public utilities::CacheFilesAtLevels<Cache, typename Cache::LevelType> {
public:
    using Level = typename Cache::LevelType;
    using Stamps = utilities::FileStampLevels<Level>;

    // The subfolder that holds a level's documents.
    virtual std::string sSubfolderGet() const = 0;

    // The longest id that can name a document: a file name holds at most 255 bytes, and the
    // longest name made from an id is that of its commit lock, "<id>.xml.commit".
    static constexpr std::size_t iIdSizeMax = 255 - std::string_view(".xml.commit").size();

    // Whether `sId` can name a document: one plain file name inside the level folder, with
    // room for the names of its lock files. Other ids never reach the file system and are
    // answered as unknown.
    static bool boIdLegal(std::string_view sId) {
        return !sId.empty() && sId.size() <= iIdSizeMax && sId != "." && sId != ".." &&
               sId.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    }

    // Drops the id's project tree and forgets its project document's time, under the mutex.
    virtual void vProjectCacheReset(const std::string& sDefinitionId) QEL_EXCLUDES(m_mutex) {
        std::lock_guard lock(m_mutex);
        vLevelCacheReset(iProject, sDefinitionId);
    }

    // Gives `level` a new folder and drops every tree at that level. Sets the folder without
    // the mutex, so it must not run beside other operations; takes the mutex for the rest.
    void vFolderChange(Level level, const std::string& sFolder) QEL_EXCLUDES(m_mutex) {
        this->vFolderSet(std::filesystem::path(sFolder), level);
        std::lock_guard lock(m_mutex);
        for (auto& [sId, cache] : m_cachesById) {
            cache.vCacheRemove(level);
            fileStampsGet(sId).stampGet(level).vTimeSet(utilities::FileStamp::iTimeNone);
        }
    }

    void vFolderRootSet(const std::filesystem::path& base, const Level& level) {
        this->vFolderSet(base / sSubfolderGet(), level);
    }

    // The document of the id at `level`: "<folder>/<id>.<extension>", the dot inside an id kept
    // ("a.b" gives "a.b.xml"). Reported like `path` when the level has no folder entry.
    std::filesystem::path documentPathGet(std::string_view sDefinitionId,
                                          const Level& level) const {
        std::filesystem::path document = this->path(level) / std::filesystem::path(sDefinitionId);
        document += ".";
        document += this->extensionGet();
        return document;
    }

protected:
    explicit CacheAdminBase(utilities::FileSystem& fileSystem)
        : utilities::CacheFilesAtLevels<Cache, Level>(fileSystem) {}
    ~CacheAdminBase() = default;

    // Reloads every level document of the id that is newer than its stamp, highest level
    // first, and rebuilds the merged view once when any was read. The commit locks of the
    // id's documents are held shared meanwhile, so that a writer that publishes several levels
    // at once is seen with all of them or none.
    void vRefresh(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        if (!boIdLegal(sDefinitionId)) {
            return;
        }
        const std::vector<std::unique_ptr<utilities::FileLockHandle>> commitLocks =
            commitLocksTake(sDefinitionId);
        bool boAnyRead = false;
        for (auto it = this->m_levelFolders.rbegin(); it != this->m_levelFolders.rend(); ++it) {
            if (!it->second.empty()) {
                boAnyRead = boLevelReload(sDefinitionId, it->first) || boAnyRead;
            }
        }
        if (boAnyRead) {
            m_cachesById.find(sDefinitionId)->second.vUpdate();
        }
    }

    // Reads the id's document at `level` when it is newer than its stamp; true when a tree
    // was read and stored. A document that cannot be read or parsed (missing, not a regular
    // file, too large, malformed) leaves tree and stamp as they were.
    bool boLevelReload(std::string_view sDefinitionId, const Level& level) QEL_REQUIRES(m_mutex) {
        vFilePathEnsure(sDefinitionId, level);
        utilities::FileStamp& stamp = fileStampsGet(sDefinitionId).stampGet(level);
        const std::filesystem::path path = stamp.filePath();
        utilities::FileSystem& fileSystem = this->fileSystemGet();
        // On a network share another machine's clock stamps its saves, and cached attributes
        // can be old: there any other version counts, as the server has it now.
        const bool boShared = fileSystem.boOnNetwork(path.parent_path());
        const std::optional<utilities::FileVersion> current =
            boShared ? fileSystem.versionFreshGet(path) : fileSystem.versionGet(path);
        if (!current || (current->iLastWriteTime <= stamp.lastWriteTimeGet() &&
                         (!boShared || *current == stamp.versionGet()))) {
            return false;
        }
        Cache& cache = cacheGet(sDefinitionId);
        // Another process may replace the document at any time, without any lock: the stamp
        // records the version of the file actually read. Clients that examine an open file by
        // its path (sshfs) can give the version of a save made during the read with the content
        // from before it, so on a share the stamp keeps the version found before opening: a
        // save in between is then read again at the next refresh instead of being missed.
        std::string sContent;
        // The document is parsed in the string it is read into, with room for the one byte
        // that the parser needs past its end, so that its bytes are not copied again.
        sContent.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(current->iSize, 0, definition::XmlDocument::iSizeMax) + 1));
        utilities::FileVersion version;
        if (fileSystem.read(path, definition::XmlDocument::iSizeMax, sContent, version) !=
            utilities::FileSystem::Read::iDone) {
            return false;
        }
        definition::DocumentStream stream(std::move(sContent));
        const bool boRead = this->boCacheRead(stream, level, cache);
        if (boRead) {
            stamp.vRecord(boShared ? *current : version);
        }
        return boRead;
    }

    // As `vRefresh`, for a definition whose documents changed while they were watched: a level
    // document is read again when its version (time, inode, size or change time) differs from
    // the one recorded, so that two saves within one tick of the clock are both seen, and a
    // level whose document is gone is dropped from the view.
    void vRefreshChanged(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        if (!boIdLegal(sDefinitionId)) {
            return;
        }
        const std::vector<std::unique_ptr<utilities::FileLockHandle>> commitLocks =
            commitLocksTake(sDefinitionId);
        bool boAnyChanged = false;
        for (auto it = this->m_levelFolders.rbegin(); it != this->m_levelFolders.rend(); ++it) {
            if (!it->second.empty()) {
                boAnyChanged = boLevelReloadChanged(sDefinitionId, it->first) || boAnyChanged;
            }
        }
        if (boAnyChanged) {
            m_cachesById.find(sDefinitionId)->second.vUpdate();
        }
    }

    // Reads the id's document at `level` when its version differs from the one recorded, and
    // drops the level's tree when the document is gone; true when the level's tree changed.
    bool boLevelReloadChanged(std::string_view sDefinitionId, const Level& level)
        QEL_REQUIRES(m_mutex) {
        vFilePathEnsure(sDefinitionId, level);
        utilities::FileStamp& stamp = fileStampsGet(sDefinitionId).stampGet(level);
        const std::optional<utilities::FileVersion> current =
            this->fileSystemGet().versionGet(stamp.filePath());
        if (!current) {
            const auto it = m_cachesById.find(sDefinitionId);
            if (it == m_cachesById.end() || !it->second.cachesGet().contains(level)) {
                return false;
            }
            it->second.vCacheRemove(level);
            stamp.vRecord(utilities::FileVersion{});
            return true;
        }
        if (stamp.lastWriteTimeGet() != utilities::FileStamp::iTimeNone &&
            stamp.versionGet() == *current) {
            return false;
        }
        // Read as if nothing were recorded; a document that cannot be read leaves the stamp as
        // it was.
        const utilities::FileStamp::Time recorded = stamp.lastWriteTimeGet();
        stamp.vTimeSet(utilities::FileStamp::iTimeNone);
        if (boLevelReload(sDefinitionId, level)) {
            return true;
        }
        stamp.vTimeSet(recorded);
        return false;
    }

    // Records the document path of the id at `level` unless one is recorded.
    void vFilePathEnsure(std::string_view sDefinitionId, const Level& level) QEL_REQUIRES(m_mutex) {
        if (!boIdLegal(sDefinitionId)) {
            return;
        }
        utilities::FileStamp& stamp = fileStampsGet(sDefinitionId).stampGet(level);
        if (!stamp.filePath().empty()) {
            return;
        }
        stamp.vPathSet(documentPathGet(sDefinitionId, level));
    }

    // The stamps of the id, created empty when missing.
    Stamps& fileStampsGet(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        auto it = m_stampsById.find(sDefinitionId);
        if (it == m_stampsById.end()) {
            it = m_stampsById.try_emplace(std::string(sDefinitionId)).first;
        }
        return it->second;
    }

    // Drops the id's tree at `level` and forgets the document's time, so that the next
    // refresh reads it again. Registers the id when it is not.
    void vLevelCacheReset(Level level, std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        if (!boIdLegal(sDefinitionId)) {
            return;
        }
        if (auto it = m_cachesById.find(sDefinitionId); it != m_cachesById.end()) {
            it->second.vCacheRemove(level);
        } else {
            cacheGet(sDefinitionId);
        }
        fileStampsGet(sDefinitionId).stampGet(level).vTimeSet(utilities::FileStamp::iTimeNone);
    }

    // The commit locks of the id's documents at every level with a folder, in ascending level
    // order as writers take them, so that no two holders wait for each other. Locks that do
    // not exist yet guard nothing: no writer has published there.
    std::vector<std::unique_ptr<utilities::FileLockHandle>> commitLocksTake(
        std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        std::vector<std::unique_ptr<utilities::FileLockHandle>> locks;
        for (const auto& [level, folder] : this->m_levelFolders) {
            if (folder.empty()) {
                continue;
            }
            vFilePathEnsure(sDefinitionId, level);
            const std::filesystem::path& document = fileStampsGet(sDefinitionId).filePath(level);
            if (auto pLock = this->fileSystemGet().lockWait(utilities::commitLockPathOf(document),
                                                            false, false)) {
                locks.push_back(std::move(pLock));
            }
        }
        return locks;
    }

    // Lays out the level folders from the directory service. Runs in the most derived
    // constructor, once the hooks are in place. A level without a usable folder (no directory, a
    // relative one, or the folder of a higher level) gets the empty path: it has no documents,
    // refresh skips it, and nothing is created or written there.
    void vFoldersLayOut() QEL_EXCLUDES(m_mutex) { vFoldersLayOut(Directories::getInstance()); }
    // The same from `directories`, for an administrator with folders of its own.
    void vFoldersLayOut(const DirectoriesInterface& directories) QEL_EXCLUDES(m_mutex) {
        const LevelFolders folders = Directories::levelFoldersGet(directories, sSubfolderGet());
        this->vFolderSet(folders.system.folder, iSys);
        this->vFolderSet(folders.user.folder, iUser);
        vFolderChange(iProject, folders.project.folder.string());
    }

    // The cache of the id, created empty (which registers the id) when missing.
    Cache& cacheGet(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        auto it = m_cachesById.find(sDefinitionId);
        if (it == m_cachesById.end()) {
            it = m_cachesById.try_emplace(std::string(sDefinitionId)).first;
        }
        return it->second;
    }

    bool boRegistered(std::string_view sDefinitionId) const QEL_REQUIRES(m_mutex) {
        return m_cachesById.find(sDefinitionId) != m_cachesById.end();
    }

    std::map<std::string, Stamps, std::less<>> m_stampsById QEL_GUARDED_BY(m_mutex);
    std::map<std::string, Cache, std::less<>> m_cachesById QEL_GUARDED_BY(m_mutex);
    mutable std::mutex m_mutex;
};

}  // namespace qel::cache
