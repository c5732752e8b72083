/*
 * Keeps parsed definition documents in memory, one cache per id with a tree for each folder level,
 * and reads a level again when its file has changed. A refresh goes through vRefreshLevels, which
 * repeats holdOrRefresh until a pass sees the same publication records before and after its reads,
 * or until the wait runs out. Within a pass, documents are parsed into temporary trees and stored
 * last, so a pass that is held up replaces no cached level. Caches, stamps and holds share one
 * mutex, which a refresh expects to be locked and lets go of while it sleeps.
 */
#include "Libraries/CacheAdmin/CacheAdminBase.h"

#include <algorithm>
#include <thread>

#include "Interfaces/XmlDocument.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::cache {

// An id becomes part of a file name in documentPathGet, so one that holds a separator, and would
// make a path of several parts, is refused along with the dot names.
template <class Cache>
bool CacheAdminBase<Cache>::boIdLegal(std::string_view sId) {
    // The length 3 is spelled out because a view made from the bare literal would end at the zero
    // character, and ids with an embedded zero would then pass this test.
    return !sId.empty() && sId.size() <= kiIdSizeMax && sId != "." && sId != ".." &&
           sId.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           utilities::boFileNameHoldable(sId);
}

// A refresh that is already waiting keeps the deadline it worked out from the old value; the new
// wait counts from the next refresh on.
template <class Cache>
void CacheAdminBase<Cache>::vPublicationWaitSet(std::chrono::milliseconds wait) {
    std::lock_guard lock(m_mutex);
    m_publicationWait = wait;
}

// The hold is copied out under the lock, so the caller can go on using it after a later refresh
// erases or replaces the entry.
template <class Cache>
std::optional<typename CacheAdminBase<Cache>::PublicationHold>
CacheAdminBase<Cache>::publicationHoldGet(std::string_view sDefinitionId) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_holdsById.find(sDefinitionId);
    return it == m_holdsById.end() ? std::nullopt : std::optional(it->second);
}

// Takes the lock that vLevelCacheReset expects to be held. The project document is read again at
// the next refresh, not here.
template <class Cache>
void CacheAdminBase<Cache>::vProjectCacheReset(const std::string& sDefinitionId) {
    std::lock_guard lock(m_mutex);
    vLevelCacheReset(iProject, sDefinitionId);
}

// Takes the lock itself, so it must not be called with it held. Nothing is read here: each known
// id loses its tree at this level, and the reset stamps make the next refresh read the new folder.
template <class Cache>
void CacheAdminBase<Cache>::vFolderChange(Level level, const std::string& sFolder) {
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
        stamp.vTimeSet(utilities::FileStamp::kiTimeNone);
        // The path is emptied first because vFilePathEnsure leaves a path that is already set
        // alone. Without a folder it must stay empty: documentPathGet would give a bare relative
        // file name.
        stamp.vPathSet({});
        if (boFolder) {
            vFilePathEnsure(sId, level);
        }
    }
}

template <class Cache>
void CacheAdminBase<Cache>::vFolderRootSet(const std::filesystem::path& base, const Level& level) {
    this->vFolderSet(base / sSubfolderGet(), level);
}

template <class Cache>
std::filesystem::path CacheAdminBase<Cache>::documentPathGet(std::string_view sDefinitionId,
                                                             const Level& level) const {
    std::filesystem::path document = this->path(level) / utilities::pathOf(sDefinitionId);
    // Appended rather than set with replace_extension, which would cut an id that holds a dot:
    // "a.b" with the extension "xml" must give "a.b.xml", not "a.xml".
    document += ".";
    document += this->extensionGet();
    return document;
}

// A level whose file has gone keeps its cached tree here, and a local file counts as changed only
// when its write time is later than the recorded one.
template <class Cache>
void CacheAdminBase<Cache>::vRefresh(std::string_view sDefinitionId) {
    vRefreshLevels(sDefinitionId, false);
}

// Any difference between the file's version and the recorded one counts as a change here, and a
// cached level whose file has gone is dropped.
template <class Cache>
void CacheAdminBase<Cache>::vRefreshChanged(std::string_view sDefinitionId) {
    vRefreshLevels(sDefinitionId, true);
}

// Must be called with m_mutex held, and returns with it held, but other threads may take it during
// the sleeps. A caller must not rely on references or lookups made before the call. With a wait of
// zero there is exactly one pass.
template <class Cache>
void CacheAdminBase<Cache>::vRefreshLevels(std::string_view sDefinitionId, bool boChangedOnly) {
    if (!boIdLegal(sDefinitionId)) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    // Worked out once, so that a wait set by another thread while the mutex is released does not
    // move the end of this refresh.
    const Clock::time_point deadline = Clock::now() + m_publicationWait;
    std::chrono::milliseconds pause{1};
    while (true) {
        const std::optional<PublicationHold> hold = holdOrRefresh(sDefinitionId, boChangedOnly);
        if (!hold) {
            // A pass that was not held up, even one that found nothing changed, ends the hold left
            // by an earlier refresh.
            if (const auto it = m_holdsById.find(sDefinitionId); it != m_holdsById.end()) {
                m_holdsById.erase(it);
            }
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            // The cached levels stay as they were; the hold is kept for publicationHoldGet and
            // boHeldUp to report.
            m_holdsById.insert_or_assign(std::string(sDefinitionId), *hold);
            return;
        }
        m_mutex.unlock();
        // The pauses double, 1, 2, 4 ms and so on up to kPublicationPollMax, and the last is cut
        // to end at the deadline, so one more pass runs then before the refresh gives up.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        m_mutex.lock();
        pause = std::min(2 * pause, kPublicationPollMax);
    }
}

// Makes one pass and answers what holds it up, or nothing when it finished. The documents are read
// between two looks at the records, and the record ids must agree. A hold is returned before any
// stamp, record version or level is stored, so the next pass finds the same changes again.
template <class Cache>
std::optional<typename CacheAdminBase<Cache>::PublicationHold> CacheAdminBase<Cache>::holdOrRefresh(
    std::string_view sDefinitionId, bool boChangedOnly) {
    std::vector<Level> levels;
    for (auto it = this->m_levelFolders.rbegin(); it != this->m_levelFolders.rend(); ++it) {
        if (!it->second.empty()) {
            vFilePathEnsure(sDefinitionId, it->first);
            levels.push_back(it->first);
        }
    }
    // Looked up once for the pass: the map's elements stay where they are.
    Stamps& stamps = fileStampsGet(sDefinitionId);
    // The lambda states the lock requirement itself because clang's analysis treats its body as a
    // separate function. The version it finds is thrown away: the check stops at the first changed
    // level, and boLevelExamineRead examines each level anew.
    const auto changed = [&](const Level& level) QEL_REQUIRES(m_mutex) {
        std::optional<utilities::FileVersion> current;
        return levelExamine(sDefinitionId, stamps.stampGet(level), stamps.filePath(level), level,
                            boChangedOnly, current) != LevelChange::iNone;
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
        // A next version that was examined and found unchanged needs no second try; only one that
        // is missing or could not be read falls back to the document's own path.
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
    // A record that went from id 7 to id 8 during the reads means that the trees just read may mix
    // two publications, so the pass is held up, naming the level and the later record's writer.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (after[i]->iId != before[i]->iId) {
            return PublicationHold{levels[i], after[i]->writer};
        }
    }
    // Stored only once no hold is left: stored earlier, the versions would make the records look
    // unchanged to the next pass, which could then end without reading.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        stamps.vRecordVersionSet(levels[i], recordVersions[i]);
    }
    bool boAnyChanged = false;
    for (LevelRead& read : reads) {
        // The call stands left of the `||` so that it runs for each level; the other way round,
        // the first stored change would keep the remaining levels from being stored.
        boAnyChanged = boLevelStore(stamps.stampGet(read.level), cache, read) || boAnyChanged;
    }
    if (boAnyChanged) {
        cache.vUpdate();
    }
    return std::nullopt;
}

// Answers false only when a read was needed and failed. The change is then set back to iNone, so
// boLevelStore leaves the cached tree and its stamp alone and a later refresh tries the file
// again.
template <class Cache>
bool CacheAdminBase<Cache>::boLevelExamineRead(std::string_view sDefinitionId,
                                               const utilities::FileStamp& stamp,
                                               bool boChangedOnly, LevelRead& read) {
    read.change =
        levelExamine(sDefinitionId, stamp, read.source, read.level, boChangedOnly, read.examined);
    if (read.change == LevelChange::iRead && !boLevelRead(read)) {
        read.change = LevelChange::iNone;
        return false;
    }
    return true;
}

// The records stand in the order of `levels`, so one index serves both lists.
template <class Cache>
typename CacheAdminBase<Cache>::Records CacheAdminBase<Cache>::recordsRead(
    const Stamps& stamps, const std::vector<Level>& levels) {
    Records records;
    records.reserve(levels.size());
    for (const Level& level : levels) {
        records.push_back(
            utilities::publicationRecordRead(this->fileSystemGet(), stamps.filePath(level)));
    }
    return records;
}

// Once this answers nothing, each record has a value, which vNextVersionFind and the comparison of
// ids rely on when they dereference them. An unreadable record cannot name its writer, so the hold
// carries an empty mark.
template <class Cache>
std::optional<typename CacheAdminBase<Cache>::PublicationHold>
CacheAdminBase<Cache>::unreadableRecordHold(const std::vector<Level>& levels,
                                            const Records& records) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (!records[i]) {
            return PublicationHold{levels[i], utilities::ProcessMark{}};
        }
    }
    return std::nullopt;
}

// Looks through the records of all the levels, as the parts of one record carry their own level
// numbers. The first next version that exists becomes the source to read; if there is none,
// `read.source` stays the document's own path.
template <class Cache>
void CacheAdminBase<Cache>::vNextVersionFind(const std::filesystem::path& document,
                                             const Level& level, const Records& records,
                                             LevelRead& read) {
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

// Leaves in `current` the version found, or nothing when the file is missing. Whenever the answer
// is iRead it holds a value, which boLevelRead needs.
template <class Cache>
typename CacheAdminBase<Cache>::LevelChange CacheAdminBase<Cache>::levelExamine(
    std::string_view sDefinitionId, const utilities::FileStamp& stamp,
    const std::filesystem::path& source, const Level& level, bool boChangedOnly,
    std::optional<utilities::FileVersion>& current) {
    utilities::FileSystem& fileSystem = this->fileSystemGet();
    if (boChangedOnly) {
        current = fileSystem.versionGet(source);
        if (!current) {
            // A missing file is a change only while its level is still cached; otherwise each
            // refresh of an absent document would report a drop again.
            const auto it = m_cachesById.find(sDefinitionId);
            return it != m_cachesById.end() && it->second.cachesGet().contains(level)
                       ? LevelChange::iDrop
                       : LevelChange::iNone;
        }
        return stamp.lastWriteTimeGet() != utilities::FileStamp::kiTimeNone &&
                       stamp.versionGet() == *current
                   ? LevelChange::iNone
                   : LevelChange::iRead;
    }
    // The stamp was never filled or was reset, so there is no time to compare with and a file that
    // exists is read.
    if (stamp.lastWriteTimeGet() == utilities::FileStamp::kiTimeNone) {
        current = fileSystem.versionGet(source);
        return current ? LevelChange::iRead : LevelChange::iNone;
    }
    // On a share a differing version is read even if its time is not later. With 500 recorded, a
    // local file of time 500 or 400 is passed over, while on a share it is passed over only if its
    // whole version equals the recorded one.
    const bool boShared = fileSystem.boOnNetwork(source.parent_path());
    current = boShared ? fileSystem.versionFreshGet(source) : fileSystem.versionGet(source);
    return !current || (current->iLastWriteTime <= stamp.lastWriteTimeGet() &&
                        (!boShared || *current == stamp.versionGet()))
               ? LevelChange::iNone
               : LevelChange::iRead;
}

// Parses into a new Cache of its own, so a document that fails to parse leaves the cached tree
// untouched. `read.version` is set on success only, and boLevelStore dereferences it for iRead.
template <class Cache>
bool CacheAdminBase<Cache>::boLevelRead(LevelRead& read) {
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
        std::clamp<std::int64_t>(read.examined->iSize, 0, definition::XmlDocument::kiSizeMax) + 1));
    utilities::FileVersion version;
    bool boShared = false;
    if (this->fileSystemGet().readExamined(path, *read.examined, definition::XmlDocument::kiSizeMax,
                                           sContent, version,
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

// Answers whether the cache changed, which decides if the pass calls vUpdate. Tree and stamp are
// changed together, so that the stamp describes the file the cached tree came from.
template <class Cache>
bool CacheAdminBase<Cache>::boLevelStore(utilities::FileStamp& stamp, Cache& cache,
                                         LevelRead& read) {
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

// A path is worked out once and kept until vFolderChange empties it. The level must have a folder,
// which both callers check first; without one, a bare file name would be kept as the path.
template <class Cache>
void CacheAdminBase<Cache>::vFilePathEnsure(std::string_view sDefinitionId, const Level& level) {
    if (!boIdLegal(sDefinitionId)) {
        return;
    }
    utilities::FileStamp& stamp = fileStampsGet(sDefinitionId).stampGet(level);
    if (!stamp.filePath().empty()) {
        return;
    }
    stamp.vPathSet(documentPathGet(sDefinitionId, level));
}

// Creates the entry for an id not seen before. vFolderChange gets here while it iterates over the
// same map, which works because its ids are already there and nothing is inserted.
template <class Cache>
typename CacheAdminBase<Cache>::Stamps& CacheAdminBase<Cache>::fileStampsGet(
    std::string_view sDefinitionId) {
    auto it = m_stampsById.find(sDefinitionId);
    if (it == m_stampsById.end()) {
        it = m_stampsById.try_emplace(std::string(sDefinitionId)).first;
    }
    return it->second;
}

// An id without a cache is registered with an empty one, so boRegistered answers true afterwards.
// Resetting the stamp's time makes the next refresh read the level's file if it exists, whatever
// its write time.
template <class Cache>
void CacheAdminBase<Cache>::vLevelCacheReset(Level level, std::string_view sDefinitionId) {
    if (!boIdLegal(sDefinitionId)) {
        return;
    }
    if (auto it = m_cachesById.find(sDefinitionId); it != m_cachesById.end()) {
        it->second.vCacheRemove(level);
    } else {
        cacheGet(sDefinitionId);
    }
    fileStampsGet(sDefinitionId).stampGet(level).vTimeSet(utilities::FileStamp::kiTimeNone);
}

template <class Cache>
void CacheAdminBase<Cache>::vFoldersLayOut() {
    vFoldersLayOut(Directories::getInstance());
}

// The project folder goes last and through vFolderChange, which takes the lock and resets the
// project trees and stamps, so this must not be called with the lock held.
template <class Cache>
void CacheAdminBase<Cache>::vFoldersLayOut(const DirectoriesInterface& directories) {
    const LevelFolders folders = Directories::levelFoldersGet(directories, sSubfolderGet());
    this->vFolderSet(folders.system.folder, iSys);
    this->vFolderSet(folders.user.folder, iUser);
    vFolderChange(iProject, utilities::utf8Of(folders.project.folder));
}

// Registers the id if it is new. The lookup goes by the view, so a string is built only when an
// entry has to be added.
template <class Cache>
Cache& CacheAdminBase<Cache>::cacheGet(std::string_view sDefinitionId) {
    auto it = m_cachesById.find(sDefinitionId);
    if (it == m_cachesById.end()) {
        it = m_cachesById.try_emplace(std::string(sDefinitionId)).first;
    }
    return it->second;
}

// Searches instead of calling cacheGet, which would register the id by being asked about it.
template <class Cache>
bool CacheAdminBase<Cache>::boRegistered(std::string_view sDefinitionId) const {
    return m_cachesById.find(sDefinitionId) != m_cachesById.end();
}

// True from a refresh that ran out of time until a later one of the same id finishes a pass
// without a hold.
template <class Cache>
bool CacheAdminBase<Cache>::boHeldUp(std::string_view sDefinitionId) const {
    return m_holdsById.find(sDefinitionId) != m_holdsById.end();
}

// The one cache the administrator is made for: the definitions'.
template class CacheAdminBase<definition::CacheLevels<Level>>;

}  // namespace qel::cache
