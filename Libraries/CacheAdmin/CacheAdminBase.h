#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/ThreadSafety.h"
#include "Interfaces/XmlDocument.h"
#include "Source/Core/Utilities/Cache/CacheFilesWithLevels.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"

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
    // room for the names of its lock files, that this platform's file systems can hold. Other
    // ids never reach the file system and are answered as unknown.
    static bool boIdLegal(std::string_view sId) {
        return !sId.empty() && sId.size() <= iIdSizeMax && sId != "." && sId != ".." &&
               sId.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
               utilities::boFileNameHoldable(sId);
    }

    // How long a refresh waits at most, by default, while another process publishes several
    // documents of the definition at once. Publications take milliseconds; one that takes
    // longer has a writer that was stopped or is stuck.
    static constexpr std::chrono::milliseconds kPublicationWaitDefault{2000};

    // A publication that a refresh gave up waiting for: recorded at `level` by `writer` while
    // the refresh read, or behind a record there that cannot be read (writer all zero).
    struct PublicationHold {
        Level level;
        utilities::ProcessMark writer;
    };

    // Sets how long a refresh waits at most for a publication under way in another process.
    void vPublicationWaitSet(std::chrono::milliseconds wait) QEL_EXCLUDES(m_mutex) {
        std::lock_guard lock(m_mutex);
        m_publicationWait = wait;
    }

    // The publication that held up the id's last refresh, which then kept the view the id had;
    // none when that refresh was whole.
    std::optional<PublicationHold> publicationHoldGet(std::string_view sDefinitionId) const
        QEL_EXCLUDES(m_mutex) {
        std::lock_guard lock(m_mutex);
        const auto it = m_holdsById.find(sDefinitionId);
        return it == m_holdsById.end() ? std::nullopt : std::optional(it->second);
    }

    // Drops the id's project tree and forgets its project document's time, under the mutex.
    virtual void vProjectCacheReset(const std::string& sDefinitionId) QEL_EXCLUDES(m_mutex) {
        std::lock_guard lock(m_mutex);
        vLevelCacheReset(iProject, sDefinitionId);
    }

    // Gives `level` a new folder and drops every tree at that level, all under the mutex, so
    // that the administrator's operations on other threads see the old folder or the new one
    // with its trees dropped. The folder table itself has no mutex of its own (it belongs to the
    // generic base): a caller that reads it directly (`path`) must not do so beside this call.
    void vFolderChange(Level level, const std::string& sFolder) QEL_EXCLUDES(m_mutex) {
        std::lock_guard lock(m_mutex);
        this->vFolderSet(utilities::pathOf(sFolder), level);
        for (auto& [sId, cache] : m_cachesById) {
            cache.vCacheRemove(level);
        }
        // The stamps at the level named documents of the old folder: they name the new one's,
        // unread, as for a new administrator (none where the level has no folder now).
        const bool boFolder = !this->path(level).empty();
        for (auto& [sId, stamps] : m_stampsById) {
            utilities::FileStamp& stamp = stamps.stampGet(level);
            stamp.vTimeSet(utilities::FileStamp::iTimeNone);
            stamp.vPathSet({});
            if (boFolder) {
                vFilePathEnsure(sId, level);
            }
        }
    }

    void vFolderRootSet(const std::filesystem::path& base, const Level& level) {
        this->vFolderSet(base / sSubfolderGet(), level);
    }

    // The document of the id at `level`: "<folder>/<id>.<extension>", the dot inside an id kept
    // ("a.b" gives "a.b.xml"). Reported like `path` when the level has no folder entry.
    std::filesystem::path documentPathGet(std::string_view sDefinitionId,
                                          const Level& level) const {
        std::filesystem::path document = this->path(level) / utilities::pathOf(sDefinitionId);
        document += ".";
        document += this->extensionGet();
        return document;
    }

protected:
    explicit CacheAdminBase(utilities::FileSystem& fileSystem)
        : utilities::CacheFilesAtLevels<Cache, Level>(fileSystem) {}
    ~CacheAdminBase() = default;

    // Reloads every level document of the id that is newer than its stamp, highest level
    // first, and rebuilds the merged view once when any was read. What is read is kept only
    // when it is one state of the documents: see `vRefreshLevels`.
    void vRefresh(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        vRefreshLevels(sDefinitionId, false);
    }

    // As `vRefresh`, for a definition whose documents changed while they were watched: a level
    // document is read again when its version (time, inode, size or change time) differs from
    // the one recorded, so that two saves within one tick of the clock are both seen, and a
    // level whose document is gone is dropped from the view.
    void vRefreshChanged(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex) {
        vRefreshLevels(sDefinitionId, true);
    }

    // Refreshes the id. Another process may be publishing several of its documents at once;
    // then the pass is repeated, with the mutex let go between passes so that the other
    // definitions are served meanwhile, until the publication ends or the publication wait
    // runs out. In that case the id keeps the view it had, and the next refresh tries again.
    void vRefreshLevels(std::string_view sDefinitionId, bool boChangedOnly) QEL_REQUIRES(m_mutex) {
        if (!boIdLegal(sDefinitionId)) {
            return;
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + m_publicationWait;
        std::chrono::milliseconds pause{1};
        while (true) {
            const std::optional<PublicationHold> hold = holdOrRefresh(sDefinitionId, boChangedOnly);
            if (!hold) {
                if (const auto it = m_holdsById.find(sDefinitionId); it != m_holdsById.end()) {
                    m_holdsById.erase(it);
                }
                return;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                m_holdsById.insert_or_assign(std::string(sDefinitionId), *hold);
                return;
            }
            m_mutex.unlock();
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            m_mutex.lock();
            pause = std::min(2 * pause, kPublicationPollMax);
        }
    }

    // How the document of a level stands against what was last read of it.
    enum class LevelChange : std::int32_t { iNone, iRead, iDrop };

    // What one pass read of one level, stored only once the pass is whole.
    struct LevelRead {
        Level level;
        // What is read for the level: its document, or the next version a record names.
        std::filesystem::path source;
        LevelChange change = LevelChange::iNone;
        // The version that the examination found, before the document was opened.
        std::optional<utilities::FileVersion> examined;
        // The version to record once the pass is whole.
        std::optional<utilities::FileVersion> version;
        // The tree read, held in a cache of its own until the pass is whole.
        std::unique_ptr<Cache> pTree;
    };

    // One pass of a refresh: reads the level documents that changed, and keeps them only when
    // they are one state of the documents. A publication of several documents that is on
    // record counts as done: each of its levels is read from the next version the record names
    // for as long as that is there. A publication put on record while the pass read (the
    // record's id changed) may have been read in part, and a record that cannot be read may
    // name one: then the pass keeps nothing and answers the publication in the way.
    std::optional<PublicationHold> holdOrRefresh(std::string_view sDefinitionId, bool boChangedOnly)
        QEL_REQUIRES(m_mutex) {
        std::vector<Level> levels;
        for (auto it = this->m_levelFolders.rbegin(); it != this->m_levelFolders.rend(); ++it) {
            if (!it->second.empty()) {
                vFilePathEnsure(sDefinitionId, it->first);
                levels.push_back(it->first);
            }
        }
        // Looked up once for the pass: the map's elements stay where they are.
        Stamps& stamps = fileStampsGet(sDefinitionId);
        const auto changed = [&](const Level& level) QEL_REQUIRES(m_mutex) {
            std::optional<utilities::FileVersion> current;
            return levelExamine(sDefinitionId, stamps.stampGet(level), stamps.filePath(level),
                                level, boChangedOnly, current) != LevelChange::iNone;
        };
        const bool boDocumentChanged = std::any_of(levels.begin(), levels.end(), changed);
        // The records' versions are taken before the records are read, so that a record
        // written after this is seen as changed at the next pass rather than missed.
        std::vector<std::optional<utilities::FileVersion>> recordVersions;
        recordVersions.reserve(levels.size());
        bool boRecordChanged = false;
        for (const Level& level : levels) {
            recordVersions.push_back(this->fileSystemGet().versionGet(
                utilities::publicationRecordPathOf(stamps.filePath(level))));
            boRecordChanged =
                boRecordChanged || recordVersions.back() != stamps.recordVersionGet(level);
        }
        if (!boDocumentChanged && !boRecordChanged) {
            return std::nullopt;  // Nothing to read, so nothing that could belong together.
        }
        const Records before = recordsRead(stamps, levels);
        if (const std::optional<PublicationHold> hold = unreadableRecordHold(levels, before)) {
            return hold;
        }
        std::vector<LevelRead> reads;
        reads.reserve(levels.size());
        // A document that is there registers the id, even when it cannot be parsed.
        Cache& cache = cacheGet(sDefinitionId);
        for (const Level& level : levels) {
            LevelRead read{level,        stamps.filePath(level), LevelChange::iNone,
                           std::nullopt, std::nullopt,           nullptr};
            vNextVersionFind(stamps.filePath(level), level, before, read);
            const bool boRead =
                boLevelExamineRead(sDefinitionId, stamps.stampGet(level), boChangedOnly, read);
            if (read.source != stamps.filePath(level) && (!boRead || !read.examined)) {
                // The next version went into place meanwhile: the document is that version.
                read.source = stamps.filePath(level);
                static_cast<void>(
                    boLevelExamineRead(sDefinitionId, stamps.stampGet(level), boChangedOnly, read));
            }
            reads.push_back(std::move(read));
        }
        const Records after = recordsRead(stamps, levels);
        if (const std::optional<PublicationHold> hold = unreadableRecordHold(levels, after)) {
            return hold;
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (after[i]->iId != before[i]->iId) {
                return PublicationHold{levels[i], after[i]->writer};
            }
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            stamps.vRecordVersionSet(levels[i], recordVersions[i]);
        }
        bool boAnyChanged = false;
        for (LevelRead& read : reads) {
            boAnyChanged = boLevelStore(stamps.stampGet(read.level), cache, read) || boAnyChanged;
        }
        if (boAnyChanged) {
            cache.vUpdate();
        }
        return std::nullopt;
    }

    // Examines the source of `read` and reads it when it changed. False when it was to be read
    // and could not be: then nothing is to be stored for the level.
    bool boLevelExamineRead(std::string_view sDefinitionId, const utilities::FileStamp& stamp,
                            bool boChangedOnly, LevelRead& read) QEL_REQUIRES(m_mutex) {
        read.change = levelExamine(sDefinitionId, stamp, read.source, read.level, boChangedOnly,
                                   read.examined);
        if (read.change == LevelChange::iRead && !boLevelRead(read)) {
            read.change = LevelChange::iNone;
            return false;
        }
        return true;
    }

    // The commit records beside the documents of a pass's levels, in the same order; none where
    // one cannot be read.
    using Records = std::vector<std::optional<utilities::PublicationRecord>>;

    Records recordsRead(const Stamps& stamps, const std::vector<Level>& levels)
        QEL_REQUIRES(m_mutex) {
        Records records;
        records.reserve(levels.size());
        for (const Level& level : levels) {
            records.push_back(
                utilities::publicationRecordRead(this->fileSystemGet(), stamps.filePath(level)));
        }
        return records;
    }

    // A record that cannot be read may name a publication under way: nothing read beside it
    // can be trusted to belong together.
    static std::optional<PublicationHold> unreadableRecordHold(const std::vector<Level>& levels,
                                                               const Records& records) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (!records[i]) {
                return PublicationHold{levels[i], utilities::ProcessMark{}};
            }
        }
        return std::nullopt;
    }

    // Makes `read` read the next version that a record names for `level` while it is there,
    // newest first, instead of the level's `document`.
    void vNextVersionFind(const std::filesystem::path& document, const Level& level,
                          const Records& records, LevelRead& read) QEL_REQUIRES(m_mutex) {
        for (const auto& record : records) {
            for (const utilities::PublicationPart& part : record->parts) {
                if (part.iLevel != static_cast<std::int32_t>(level)) {
                    continue;
                }
                std::filesystem::path next = utilities::nextVersionPathOf(document, part);
                if (this->fileSystemGet().versionGet(next)) {
                    read.source = std::move(next);
                    return;
                }
            }
        }
    }

    // Whether the id's document at `level` is to be read: newer than its stamp, or, when
    // `boChangedOnly`, of another version than the one recorded; or to be dropped, when it is
    // gone while watched. On a network share another machine's clock stamps its saves, and
    // cached attributes can be old: there any other version counts, as the server has it now.
    // A document never read is read whatever its version, so its folder is not asked whether
    // it is on a share. `current` is the version found, none when the document is not there.
    // `stamp` is the id's stamp at `level`; `source` the file that stands for the document (the
    // document, or its next version on record).
    LevelChange levelExamine(std::string_view sDefinitionId, const utilities::FileStamp& stamp,
                             const std::filesystem::path& source, const Level& level,
                             bool boChangedOnly, std::optional<utilities::FileVersion>& current)
        QEL_REQUIRES(m_mutex) {
        utilities::FileSystem& fileSystem = this->fileSystemGet();
        if (boChangedOnly) {
            current = fileSystem.versionGet(source);
            if (!current) {
                const auto it = m_cachesById.find(sDefinitionId);
                return it != m_cachesById.end() && it->second.cachesGet().contains(level)
                           ? LevelChange::iDrop
                           : LevelChange::iNone;
            }
            return stamp.lastWriteTimeGet() != utilities::FileStamp::iTimeNone &&
                           stamp.versionGet() == *current
                       ? LevelChange::iNone
                       : LevelChange::iRead;
        }
        if (stamp.lastWriteTimeGet() == utilities::FileStamp::iTimeNone) {
            current = fileSystem.versionGet(source);
            return current ? LevelChange::iRead : LevelChange::iNone;
        }
        const bool boShared = fileSystem.boOnNetwork(source.parent_path());
        current = boShared ? fileSystem.versionFreshGet(source) : fileSystem.versionGet(source);
        return !current || (current->iLastWriteTime <= stamp.lastWriteTimeGet() &&
                            (!boShared || *current == stamp.versionGet()))
                   ? LevelChange::iNone
                   : LevelChange::iRead;
    }

    // Reads and parses the id's document at the level of `read` into `read.tree`, once
    // `levelExamine` found it there (`read.examined`). False when it cannot be read or parsed
    // (missing, not a regular file, too large, malformed): the level then keeps its tree and
    // stamp.
    bool boLevelRead(LevelRead& read) QEL_REQUIRES(m_mutex) {
        if (!read.examined) {
            return false;
        }
        const std::filesystem::path& path = read.source;
        // Another process may replace the document at any time, without any lock: the stamp
        // records the version of the file actually read. Clients that examine an open file by
        // its path (sshfs) can give the version of a save made during the read with the content
        // from before it, so on a share the stamp keeps the version found before opening: a
        // save in between is then read again at the next refresh instead of being missed.
        // Whether the file is on a share is told by the read, of the file it opened.
        std::string sContent;
        // The document is parsed in the string it is read into, with room for the one byte
        // that the parser needs past its end, so that its bytes are not copied again.
        sContent.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(read.examined->iSize, 0, definition::XmlDocument::iSizeMax) +
            1));
        utilities::FileVersion version;
        bool boShared = false;
        if (this->fileSystemGet().readExamined(path, *read.examined,
                                               definition::XmlDocument::iSizeMax, sContent, version,
                                               boShared) != utilities::FileSystem::Read::iDone) {
            return false;
        }
        definition::DocumentStream stream(std::move(sContent));
        read.pTree = std::make_unique<Cache>();
        if (!this->boCacheRead(stream, read.level, *read.pTree)) {
            return false;
        }
        read.version = boShared ? *read.examined : version;
        return true;
    }

    // Stores what a whole pass read of one level into the id's `stamp` at that level and its
    // `cache`; true when the level's tree changed.
    bool boLevelStore(utilities::FileStamp& stamp, Cache& cache, LevelRead& read)
        QEL_REQUIRES(m_mutex) {
        switch (read.change) {
            case LevelChange::iNone:
                return false;
            case LevelChange::iDrop:
                cache.vCacheRemove(read.level);
                stamp.vRecord(utilities::FileVersion{});
                return true;
            case LevelChange::iRead:
                cache.vCacheSet(read.level, std::move(*read.pTree->pGet(read.level)), false);
                stamp.vRecord(*read.version);
                return true;
        }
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
        vFolderChange(iProject, utilities::utf8Of(folders.project.folder));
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

    // Whether the id's last refresh was held up by a publication under way.
    bool boHeldUp(std::string_view sDefinitionId) const QEL_REQUIRES(m_mutex) {
        return m_holdsById.find(sDefinitionId) != m_holdsById.end();
    }

    std::map<std::string, Stamps, std::less<>> m_stampsById QEL_GUARDED_BY(m_mutex);
    std::map<std::string, Cache, std::less<>> m_cachesById QEL_GUARDED_BY(m_mutex);
    mutable std::mutex m_mutex;

private:
    // The longest pause between two passes of a refresh that waits for a publication.
    static constexpr std::chrono::milliseconds kPublicationPollMax{20};

    std::chrono::milliseconds m_publicationWait QEL_GUARDED_BY(m_mutex) = kPublicationWaitDefault;
    std::map<std::string, PublicationHold, std::less<>> m_holdsById QEL_GUARDED_BY(m_mutex);
};

}  // namespace qel::cache
