#pragma once

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/CacheAdmin/CacheWriteAccess.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "Libraries/Definition/SaveOutcome.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::definition {

// Write access to one definition. Lock the levels to change, edit their trees (the
// administrator's readers see each edit at once), and on `release`, or at the latest on
// destruction, every locked level is written back to its document and its lock is released.
// The levels written back are published together: readers in other processes see all of them
// or none.
class WriteAccess : public cache::CacheWriteAccess<CacheLevels<cache::Level>> {
public:
    using Level = cache::Level;

    WriteAccess(CacheLevels<Level>& cacheLevels, Stamps& fileStamps, std::mutex& mutex,
                utilities::FileSystem& fileSystem)
        : CacheWriteAccess(cacheLevels, fileStamps, mutex, fileSystem) {}
    WriteAccess(WriteAccess&& src) noexcept = default;
    // Releases the access as `release` does, for a caller that does not ask what happened.
    // What cannot be saved then is given up, as `vDiscard` does; so are the edits of an access
    // destroyed by an exception, and those of an access whose last release failed.
    ~WriteAccess() override;

    // Writes every locked level back to its document now, releases the locks, and tells per
    // level what happened. The levels are saved as one act: all of them, or, when any cannot
    // be, none. Then every document keeps its previous content whole, and the access keeps its
    // locks and edits: `release` may be called again, and `vDiscard` gives the edits up, as
    // destruction does. After a release that saved, the access holds no lock, and a second
    // call answers nothing.
    [[nodiscard]] SaveOutcomes release();
    // The system's error behind the last release's failure at `level` (no space left, a
    // read-only file system, no permission, a document another program holds open); empty when
    // the level was saved, or its failure had no such cause (a tree too large, a document
    // another writer replaced, a level held back because another one failed).
    std::error_code saveCauseGet(const Level& level) const;

    // A write access that reaches no document: a cache and stamps of its own, with no paths,
    // that nothing else sees and that go with it. For ids that cannot name a document.
    static WriteAccess detachedMake(std::mutex& mutex, utilities::FileSystem& fileSystem);

    // The item as the merged view shows it, or null; valid until the view is next rebuilt.
    const Item* pItemGet(const std::string& sItemId) const;
    // A copy of the merged item, taken under the administrator's mutex.
    bool boItemCopy(const std::string& sItemId, Item& item) const;
    // Sets `item` below the node `sParentId` at `level`, which should be locked.
    void vItemSet(const std::string& sParentId, const Item& item, const Level& level);
    // Removes the node `sItemId` and its subtree at `level`, which should be locked.
    void vItemRemove(const std::string& sItemId, const Level& level);
    // `itemMove` at `level`, which should be locked, the system level included; a refusal of
    // the trees (an unknown item or parent, a new id the level holds) is reported and changes
    // nothing.
    void vItemMove(const std::string& sItemId, const std::string& sParentId, const Item& item,
                   const Level& level);
    // Replaces the tree of `level` by `node` and writes the level's document at once.
    void vCreateDefinition(const Node& node, const Level& level);

    // The forms that answer: each says what it did instead of reporting, and anything but
    // `iDone` changes nothing, in memory or on disk. They refuse the system level, a level
    // without a folder and a level this access does not hold locked, and all of them on a
    // write access for an illegal id (`iIllegalDefinitionId`).
    //
    // `vItemSet`, refusing besides an item id that is empty or the definition's own.
    [[nodiscard]] EditResult itemSet(const std::string& sParentId, const Item& item,
                                     const Level& level);
    // `vItemRemove`; `iItemNotFound` when the level holds no item `sItemId`.
    [[nodiscard]] EditResult itemRemove(const std::string& sItemId, const Level& level);
    // Moves the item `sItemId` with all its descendants below `sParentId` at `level`, its item
    // replaced by `item`; a new id in `item` renames it. The descendants keep their parents.
    // Refuses, besides, an item id that is empty or the definition's own (`iIllegalItemId`), an
    // item the level does not hold (`iItemNotFound`), a parent the level does not hold outside
    // the moved subtree (`iParentNotFound`), and a new id the level holds already
    // (`iBelowOtherParent`). Its cost grows linearly with the definition's size, and a failure
    // that throws (memory) changes nothing.
    [[nodiscard]] EditResult itemMove(const std::string& sItemId, const std::string& sParentId,
                                      const Item& item, const Level& level);
    // `vCreateDefinition` at a locked level: the document is written first, and the tree
    // stored only when it was (`iWriteFailed` otherwise). A node of another definition's id is
    // `iIllegalDefinitionId`.
    [[nodiscard]] EditResult createDefinition(const Node& node, const Level& level);
    // Gives up the edits of every locked level: its tree is read again from its document, which
    // stays as it is (a level whose document cannot be read is dropped and read at the next
    // refresh), and the locks are released. Nothing is written, then or on destruction.
    // Documents that `vCreateDefinition` or `createDefinition` wrote stay written.
    void vDiscard();
    // Whether this access's lock of `level`, held now, created the level's document, which is
    // still the very file it created: no other writer has saved it since. Such a document holds
    // the definition's root alone, and an edit given up may remove it again.
    [[nodiscard]] bool boLockCreated(const Level& level) const;

protected:
    // Creates the missing document of `level` holding the definition's root item alone, only
    // if no other writer created it first: a document that appears meanwhile is kept, and the
    // lock then reads it.
    void vCreateFileIfNotAtLevel(const Level& level) override QEL_REQUIRES(m_mutex);
    std::error_code createCauseGet() const override QEL_REQUIRES(m_mutex);
    bool isBinary() const override;
    bool boLockedLevelRefresh(const Level& level) override QEL_REQUIRES(m_mutex);

private:
    // The cache and stamps of a detached write access.
    struct Detached {
        CacheLevels<Level> cache;
        Stamps stamps;
    };
    WriteAccess(std::unique_ptr<Detached> pDetached, std::mutex& mutex,
                utilities::FileSystem& fileSystem);

    // A locked level whose next version is written and durable, ready to be renamed over its
    // document.
    struct Prepared {
        Level level;
        utilities::FileLock* pLock;
        std::filesystem::path next;
    };

    SaveOutcomes releaseReporting(std::string_view sSite);
    SaveOutcomes levelsPublish() QEL_REQUIRES(m_mutex);
    void vFailureRecord(const Level& level, const std::error_code& cause, SaveOutcomes& outcomes)
        QEL_REQUIRES(m_mutex);
    std::optional<utilities::PublicationRecord> carriedRecordWrite(
        const std::vector<Prepared>& prepared) QEL_REQUIRES(m_mutex);
    utilities::PublicationPart partOf(const Prepared& prepared) const QEL_REQUIRES(m_mutex);
    // Whether the document of `level` is still the version last read or written here.
    bool boAsRead(const Level& level) const QEL_REQUIRES(m_mutex);
    void vPublicationsComplete(const Level& level) QEL_REQUIRES(m_mutex);
    void vCreateDefinitionLocked(const Node& node, const Level& level) QEL_REQUIRES(m_mutex);
    void vReportUnlocked(const Level& level, std::string_view sFunction) const;
    // Why an answering edit of `level` is refused before it looks at the trees, or `iDone`.
    EditResult editRefusal(const Level& level) const QEL_REQUIRES(m_mutex);

    std::unique_ptr<Detached> m_pDetached;
    // The exceptions in flight when the access was made: more at destruction means that one
    // is unwinding through it.
    int m_iExceptionsAtStart = std::uncaught_exceptions();
    bool m_boReleaseFailed = false;
    // Per level, the system's error behind the last release's failure there.
    std::map<Level, std::error_code> m_saveCauses QEL_GUARDED_BY(m_mutex);
    // The system's error of the last document that vCreateFileIfNotAtLevel could not create.
    std::error_code m_createCause QEL_GUARDED_BY(m_mutex);
    // Per level, the version of the document that a lock of this access created.
    std::map<Level, utilities::FileVersion> m_lockCreated QEL_GUARDED_BY(m_mutex);
};

}  // namespace qel::definition
