#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/ThreadSafety.h"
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
//
// The members are compiled once, in CacheAdminBase.cpp, for the one cache this is made for
// (the definitions' `CacheLevels`): an edit of a body there recompiles that file alone.
template <class Cache>
class CacheAdminBase : public utilities::CacheFilesAtLevels<Cache, typename Cache::LevelType> {
public:
    using Level = typename Cache::LevelType;
    using Stamps = utilities::FileStampLevels<Level>;

    // The subfolder that holds a level's documents.
    virtual std::string sSubfolderGet() const = 0;

    // The longest id that can name a document: a file name holds at most 255 bytes, and the
    // longest name made from an id is that of its commit lock, "<id>.xml.commit".
    static constexpr std::size_t kiIdSizeMax = 255 - std::string_view(".xml.commit").size();

    // Whether `sId` can name a document: one plain file name inside the level folder, with
    // room for the names of its lock files, that this platform's file systems can hold. Other
    // ids never reach the file system and are answered as unknown.
    static bool boIdLegal(std::string_view sId);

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
    void vPublicationWaitSet(std::chrono::milliseconds wait) QEL_EXCLUDES(m_mutex);

    // The publication that held up the id's last refresh, which then kept the view the id had;
    // none when that refresh was whole.
    std::optional<PublicationHold> publicationHoldGet(std::string_view sDefinitionId) const
        QEL_EXCLUDES(m_mutex);

    // Drops the id's project tree and forgets its project document's time, under the mutex.
    virtual void vProjectCacheReset(const std::string& sDefinitionId) QEL_EXCLUDES(m_mutex);

    // Gives `level` a new folder and drops every tree at that level, all under the mutex, so
    // that the administrator's operations on other threads see the old folder or the new one
    // with its trees dropped. The folder table itself has no mutex of its own (it belongs to the
    // generic base): a caller that reads it directly (`path`) must not do so beside this call.
    void vFolderChange(Level level, const std::string& sFolder) QEL_EXCLUDES(m_mutex);

    void vFolderRootSet(const std::filesystem::path& base, const Level& level);

    // The document of the id at `level`: "<folder>/<id>.<extension>", the dot inside an id kept
    // ("a.b" gives "a.b.xml"). Reported like `path` when the level has no folder entry.
    std::filesystem::path documentPathGet(std::string_view sDefinitionId, const Level& level) const;

protected:
    explicit CacheAdminBase(utilities::FileSystem& fileSystem)
        : utilities::CacheFilesAtLevels<Cache, Level>(fileSystem) {}
    ~CacheAdminBase() = default;

    // Reloads every level document of the id that is newer than its stamp, highest level
    // first, and rebuilds the merged view once when any was read. What is read is kept only
    // when it is one state of the documents: see `vRefreshLevels`.
    void vRefresh(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    // As `vRefresh`, for a definition whose documents changed while they were watched: a level
    // document is read again when its version (time, inode, size or change time) differs from
    // the one recorded, so that two saves within one tick of the clock are both seen, and a
    // level whose document is gone is dropped from the view.
    void vRefreshChanged(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    // Refreshes the id. Another process may be publishing several of its documents at once;
    // then the pass is repeated, with the mutex let go between passes so that the other
    // definitions are served meanwhile, until the publication ends or the publication wait
    // runs out. In that case the id keeps the view it had, and the next refresh tries again.
    void vRefreshLevels(std::string_view sDefinitionId, bool boChangedOnly) QEL_REQUIRES(m_mutex);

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
        QEL_REQUIRES(m_mutex);

    // Examines the source of `read` and reads it when it changed. False when it was to be read
    // and could not be: then nothing is to be stored for the level.
    bool boLevelExamineRead(std::string_view sDefinitionId, const utilities::FileStamp& stamp,
                            bool boChangedOnly, LevelRead& read) QEL_REQUIRES(m_mutex);

    // The commit records beside the documents of a pass's levels, in the same order; none where
    // one cannot be read.
    using Records = std::vector<std::optional<utilities::PublicationRecord>>;

    Records recordsRead(const Stamps& stamps, const std::vector<Level>& levels)
        QEL_REQUIRES(m_mutex);

    // A record that cannot be read may name a publication under way: nothing read beside it
    // can be trusted to belong together.
    static std::optional<PublicationHold> unreadableRecordHold(const std::vector<Level>& levels,
                                                               const Records& records);

    // Makes `read` read the next version that a record names for `level` while it is there,
    // newest first, instead of the level's `document`.
    void vNextVersionFind(const std::filesystem::path& document, const Level& level,
                          const Records& records, LevelRead& read) QEL_REQUIRES(m_mutex);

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
        QEL_REQUIRES(m_mutex);

    // Reads and parses the id's document at the level of `read` into `read.tree`, once
    // `levelExamine` found it there (`read.examined`). False when it cannot be read or parsed
    // (missing, not a regular file, too large, malformed): the level then keeps its tree and
    // stamp.
    bool boLevelRead(LevelRead& read) QEL_REQUIRES(m_mutex);

    // Stores what a whole pass read of one level into the id's `stamp` at that level and its
    // `cache`; true when the level's tree changed.
    bool boLevelStore(utilities::FileStamp& stamp, Cache& cache, LevelRead& read)
        QEL_REQUIRES(m_mutex);

    // Records the document path of the id at `level` unless one is recorded.
    void vFilePathEnsure(std::string_view sDefinitionId, const Level& level) QEL_REQUIRES(m_mutex);

    // The stamps of the id, created empty when missing.
    Stamps& fileStampsGet(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    // Drops the id's tree at `level` and forgets the document's time, so that the next
    // refresh reads it again. Registers the id when it is not.
    void vLevelCacheReset(Level level, std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    // Lays out the level folders from the directory service. Runs in the most derived
    // constructor, once the hooks are in place. A level without a usable folder (no directory, a
    // relative one, or the folder of a higher level) gets the empty path: it has no documents,
    // refresh skips it, and nothing is created or written there.
    void vFoldersLayOut() QEL_EXCLUDES(m_mutex);
    // The same from `directories`, for an administrator with folders of its own.
    void vFoldersLayOut(const DirectoriesInterface& directories) QEL_EXCLUDES(m_mutex);

    // The cache of the id, created empty (which registers the id) when missing.
    Cache& cacheGet(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    bool boRegistered(std::string_view sDefinitionId) const QEL_REQUIRES(m_mutex);

    // Whether the id's last refresh was held up by a publication under way.
    bool boHeldUp(std::string_view sDefinitionId) const QEL_REQUIRES(m_mutex);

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
