#include "Libraries/Definition/DefinitionWriteAccess.h"

#include <optional>
#include <utility>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::definition {

WriteAccess::WriteAccess(std::unique_ptr<Detached> pDetached, std::mutex& mutex,
                         utilities::FileSystem& fileSystem)
    : CacheWriteAccess(pDetached->cache, pDetached->stamps, mutex, fileSystem),
      m_pDetached(std::move(pDetached)) {}

WriteAccess WriteAccess::detachedMake(std::mutex& mutex, utilities::FileSystem& fileSystem) {
    return WriteAccess(std::make_unique<Detached>(), mutex, fileSystem);
}

WriteAccess::~WriteAccess() {
    try {
        // An edit cut short by an exception is given up whole, and so is one whose save
        // failed: nothing of either reaches a document, and the view returns to the documents.
        if (m_boReleaseFailed || std::uncaught_exceptions() > m_iExceptionsAtStart ||
            !boAllSaved(releaseReporting(utilities::ksSiteWriteBack))) {
            vDiscard();
        }
    } catch (...) {
        // Memory ran out on the way: nothing unsaved is published, and the levels are read
        // again at the next refresh.
        std::lock_guard lock(m_mutex);
        for (const auto& [level, pLock] : m_fileLocks) {
            pLock->vDiscard();
            m_fileStamps.stampGet(level).vTimeSet(utilities::FileStamp::kiTimeNone);
        }
        m_fileLocks.clear();
    }
}

SaveOutcomes WriteAccess::release() {
    return releaseReporting(utilities::ksSiteRelease);
}

std::error_code WriteAccess::saveCauseGet(const Level& level) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_saveCauses.find(level);
    return it == m_saveCauses.end() ? std::error_code() : it->second;
}

SaveOutcomes WriteAccess::releaseReporting(std::string_view sSite) {
    if (m_fileLocks.empty()) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    m_saveCauses.clear();
    SaveOutcomes outcomes = levelsPublish();
    m_boReleaseFailed = !boAllSaved(outcomes);
    if (m_boReleaseFailed) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("Could not write the definition document", sSite);
        }
        // Nothing was published: the locks stay, so that the caller may release again or
        // give the edits up.
        return outcomes;
    }
    for (const auto& [level, outcome] : outcomes) {
        if (outcome == SaveOutcome::iSaved) {
            m_fileStamps.vTimeUpdate(level, m_fileSystem);
        }
    }
    m_fileLocks.clear();
    return outcomes;
}

// Every level's next version is written and made durable before anything is visible. A single
// level is then published by its rename alone. Several levels are published as one act: a
// commit record names their next versions, and once it is on disk the publication counts as
// done, whatever happens to the renames that follow (see PublicationRecord.h). A level that
// cannot be prepared, a document another program holds, or a record that cannot be written
// publishes nothing at any level.
SaveOutcomes WriteAccess::levelsPublish() {
    SaveOutcomes outcomes;
    std::vector<Prepared> prepared;
    bool boFailed = false;
    for (auto& [level, pLock] : m_fileLocks) {
        const Node* pTree = m_cacheLevels.pGet(level);
        if (pTree == nullptr) {
            outcomes[level] = SaveOutcome::iNothingToSave;
            continue;
        }
        if (!boAsRead(level)) {
            boFailed = true;
            outcomes[level] = SaveOutcome::iWriteFailed;
            continue;
        }
        // A version left by an earlier release that failed is never continued.
        pLock->vDiscard();
        // XmlDocument writes only; the tree is not changed.
        XmlDocument document(const_cast<Node&>(*pTree));
        std::optional<std::filesystem::path> next;
        if (document.boWrite(*pLock)) {
            next = pLock->nextVersionPrepare();
        }
        const bool boReplaceable =
            !next || m_fileSystem.boReplaceable(m_fileStamps.filePath(level));
        if (next && boReplaceable) {
            prepared.push_back(Prepared{level, pLock.get(), std::move(*next)});
            outcomes[level] = SaveOutcome::iSaved;
            continue;
        }
        boFailed = true;
        if (!document.boWritable()) {
            outcomes[level] = SaveOutcome::iTooLarge;
            continue;
        }
        vFailureRecord(level, boReplaceable ? pLock->causeGet() : utilities::heldOpenError(),
                       outcomes);
    }
    std::optional<utilities::PublicationRecord> carried;
    if (!boFailed && prepared.size() > 1) {
        carried = carriedRecordWrite(prepared);
        boFailed = !carried;
    }
    if (boFailed) {
        // What was written must never be published: every document keeps its previous
        // content whole, the levels that could be written included.
        for (auto& [level, pLock] : m_fileLocks) {
            pLock->vDiscard();
            if (outcomes[level] == SaveOutcome::iSaved) {
                outcomes[level] = SaveOutcome::iWriteFailed;
            }
        }
        return outcomes;
    }
    if (prepared.empty()) {
        return outcomes;
    }
    if (prepared.size() == 1) {
        if (!prepared.front().pLock->boCommit()) {
            vFailureRecord(prepared.front().level, prepared.front().pLock->causeGet(), outcomes);
        }
        return outcomes;
    }
    // On record: every level counts as saved. A rename that fails leaves its next version
    // where the record names it, for readers to read and the next writer to put in place.
    for (const Prepared& level : prepared) {
        level.pLock->vNextVersionKeep();
        if (!level.pLock->boCommit()) {
            carried->parts.insert(carried->parts.begin(), partOf(level));
        }
    }
    static_cast<void>(utilities::boPublicationRecordWrite(
        m_fileSystem, m_fileStamps.filePath(prepared.back().level), *carried));
    return outcomes;
}

// A level that could not be written for the system's `cause`: held open by another program,
// or any other write failure.
void WriteAccess::vFailureRecord(const Level& level, const std::error_code& cause,
                                 SaveOutcomes& outcomes) {
    m_saveCauses[level] = cause;
    outcomes[level] = utilities::systemCauseOf(cause) == utilities::SystemCause::iHeldOpen
                          ? SaveOutcome::iHeldOpen
                          : SaveOutcome::iWriteFailed;
}

// Under the lock nobody else writes the document, so one that is not the version last read or
// written here was replaced by a writer that did not hold the lock (its lock file was deleted
// and made anew): writing over it would lose that save. Where attributes are cached (a network
// share) or no version was recorded, this cannot be told, and the save goes ahead.
bool WriteAccess::boAsRead(const Level& level) const {
    const utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
    if (stamp.lastWriteTimeGet() == utilities::FileStamp::kiTimeNone ||
        stamp.lastWriteTimeGet() == utilities::FileStamp::kiTimeUnreadable ||
        m_fileSystem.boOnNetwork(stamp.filePath().parent_path())) {
        return true;
    }
    const std::optional<utilities::FileVersion> current = m_fileSystem.versionGet(stamp.filePath());
    return current && *current == stamp.versionGet();
}

utilities::PublicationPart WriteAccess::partOf(const Prepared& prepared) const {
    const std::filesystem::path& document = m_fileStamps.filePath(prepared.level);
    return utilities::PublicationPart{static_cast<std::int32_t>(prepared.level),
                                      utilities::utf8Of(prepared.next.filename()),
                                      utilities::iFolderTagOf(document)};
}

// Writes the commit record of `prepared` beside the document of its highest level: its parts
// first, then those of earlier publications still on record there. Answers the record with the
// earlier parts alone, as it is to stand once `prepared` is in place; none when the record
// could not be written.
std::optional<utilities::PublicationRecord> WriteAccess::carriedRecordWrite(
    const std::vector<Prepared>& prepared) {
    const std::filesystem::path& recordDocument = m_fileStamps.filePath(prepared.back().level);
    std::optional<utilities::PublicationRecord> carried =
        utilities::publicationRecordRead(m_fileSystem, recordDocument);
    if (!carried) {
        return std::nullopt;  // A record that cannot be read is not replaced unseen.
    }
    carried->iId = utilities::iPublicationIdMake();
    carried->writer = m_fileSystem.processOwnGet();
    carried->parts.resize(
        std::min(carried->parts.size(), utilities::kiPublicationPartsMax - prepared.size()));
    utilities::PublicationRecord record{carried->iId, {}, carried->writer};
    for (const Prepared& level : prepared) {
        record.parts.push_back(partOf(level));
    }
    record.parts.insert(record.parts.end(), carried->parts.begin(), carried->parts.end());
    if (!utilities::boPublicationRecordWrite(m_fileSystem, recordDocument, record)) {
        return std::nullopt;
    }
    return carried;
}

// A writer of `level` that died or failed after its commit record left the level's next
// version beside the document: it goes into place now, under the lock, before the level is
// read. Records that this access may rewrite (beside a document it holds locked) keep only the
// parts still waiting: of other folders, or whose next version is still there.
void WriteAccess::vPublicationsComplete(const Level& level) {
    const std::filesystem::path& document = m_fileStamps.filePath(level);
    const std::uint64_t iFolder = utilities::iFolderTagOf(document);
    for (const Level recordLevel : {cache::iSys, cache::iUser, cache::iProject}) {
        const std::filesystem::path& recordDocument = m_fileStamps.filePath(recordLevel);
        if (recordDocument.empty()) {
            continue;
        }
        std::optional<utilities::PublicationRecord> record =
            utilities::publicationRecordRead(m_fileSystem, recordDocument);
        if (!record || record->parts.empty()) {
            continue;
        }
        for (const utilities::PublicationPart& part : record->parts) {
            const std::filesystem::path next = utilities::nextVersionPathOf(document, part);
            if (part.iLevel == static_cast<std::int32_t>(level) && part.iFolder == iFolder &&
                m_fileSystem.versionGet(next)) {
                static_cast<void>(m_fileSystem.boReplaceWith(next, document));
            }
        }
        if (!boIsLocked(recordLevel)) {
            continue;
        }
        const std::size_t iParts = record->parts.size();
        std::erase_if(record->parts, [&](const utilities::PublicationPart& part) {
            const auto partLevel = static_cast<Level>(part.iLevel);
            const std::filesystem::path& partDocument = m_fileStamps.filePath(partLevel);
            return !partDocument.empty() && part.iFolder == utilities::iFolderTagOf(partDocument) &&
                   !m_fileSystem.versionGet(utilities::nextVersionPathOf(partDocument, part));
        });
        if (record->parts.size() != iParts) {
            static_cast<void>(
                utilities::boPublicationRecordWrite(m_fileSystem, recordDocument, *record));
        }
    }
}

const Item* WriteAccess::pItemGet(const std::string& sItemId) const {
    std::lock_guard lock(m_mutex);
    return m_cacheLevels.pItemGet(sItemId);
}

bool WriteAccess::boItemCopy(const std::string& sItemId, Item& item) const {
    std::lock_guard lock(m_mutex);
    const Item* pItem = m_cacheLevels.pItemGet(sItemId);
    if (pItem != nullptr) {
        item = *pItem;
    }
    return pItem != nullptr;
}

void WriteAccess::vReportUnlocked(const Level& level, std::string_view sFunction) const {
    if (assert::Assert::isEnabled() && !boIsLocked(level)) {
        assert::vReport("Not locked at desired level", sFunction);
    }
}

void WriteAccess::vItemSet(const std::string& sParentId, const Item& item, const Level& level) {
    vReportUnlocked(level, utilities::ksSiteAccessItemSet);
    std::lock_guard lock(m_mutex);
    m_cacheLevels.vItemSet(sParentId, item, level);
}

void WriteAccess::vItemRemove(const std::string& sItemId, const Level& level) {
    vReportUnlocked(level, utilities::ksSiteAccessItemRemove);
    std::lock_guard lock(m_mutex);
    m_cacheLevels.vItemRemove(sItemId, level);
}

void WriteAccess::vItemMove(const std::string& sItemId, const std::string& sParentId,
                            const Item& item, const Level& level) {
    vReportUnlocked(level, utilities::ksSiteAccessItemMove);
    std::lock_guard lock(m_mutex);
    const EditResult result = m_cacheLevels.itemMove(sItemId, sParentId, item, level);
    if (result != EditResult::iDone && assert::Assert::isEnabled()) {
        assert::vReport(sEditResultText(result), utilities::ksSiteAccessItemMove);
    }
}

void WriteAccess::vCreateDefinition(const Node& node, const Level& level) {
    std::lock_guard lock(m_mutex);
    vCreateDefinitionLocked(node, level);
}

void WriteAccess::vCreateDefinitionLocked(const Node& node, const Level& level) {
    if (assert::Assert::isEnabled() && level == cache::iSys) {
        assert::vReport("You are not supposed to do changes at sys level.",
                        utilities::ksSiteAccessCreate);
    }
    m_cacheLevels.vCacheSet(level, node, true);
    const std::filesystem::path& path = m_fileStamps.filePath(level);
    if (path.empty()) {
        return;
    }
    if (boDocumentReplace(m_fileSystem, *m_cacheLevels.pGet(level), path)) {
        m_fileStamps.vTimeUpdate(level, m_fileSystem);
    } else if (assert::Assert::isEnabled()) {
        assert::vReport("Could not write the definition document", utilities::ksSiteAccessCreate);
    }
}

std::error_code WriteAccess::createCauseGet() const {
    return m_createCause;
}

void WriteAccess::vCreateFileIfNotAtLevel(const Level& level) {
    m_createCause.clear();
    const std::filesystem::path& path = m_fileStamps.filePath(level);
    if (m_fileSystem.versionGet(path)) {
        return;
    }
    const auto& caches = m_cacheLevels.cachesGet();
    if (caches.empty()) {
        // Reported twice, as two checks see it: no tree at any level, and so no tree below
        // this level to copy the root item from.
        for (int iCheck = 0; iCheck < 2 && assert::Assert::isEnabled(); ++iCheck) {
            assert::vReport("No cached definition in lower level", utilities::ksSiteLockTimeCreate);
        }
        return;
    }
    if (assert::Assert::isEnabled() && level == cache::iSys) {
        assert::vReport("You are not supposed to do changes at sys level.",
                        utilities::ksSiteAccessCreate);
    }
    Node root(caches.rbegin()->second.itemGet());
    std::optional<utilities::FileVersion> created;
    switch (documentCreate(m_fileSystem, root, path, m_createCause, created)) {
        case utilities::AtomicWrite::Published::iDone:
            if (created) {
                m_lockCreated.insert_or_assign(level, *created);
            }
            m_cacheLevels.vCacheSet(level, std::move(root), true);
            // Another writer may lock and save the new document before it could be examined
            // here, so no version is recorded for it: the lock reads what it holds by then.
            m_fileStamps.stampGet(level).vRecord(utilities::FileVersion{});
            break;
        case utilities::AtomicWrite::Published::iExists:
            break;  // Another writer created it first; the lock reads what it holds.
        case utilities::AtomicWrite::Published::iFailed:
            if (assert::Assert::isEnabled()) {
                assert::vReport("Could not write the definition document",
                                utilities::ksSiteAccessCreate);
            }
            break;
    }
}

bool WriteAccess::boLockCreated(const Level& level) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_lockCreated.find(level);
    if (it == m_lockCreated.end() || !boIsLocked(level)) {
        return false;
    }
    const std::optional<utilities::FileVersion> current =
        m_fileSystem.versionGet(m_fileStamps.filePath(level));
    // Another writer's save is a file of its own; the publication of this one changed its
    // status time only.
    return current && current->iDevice == it->second.iDevice &&
           current->iInode == it->second.iInode &&
           current->iLastWriteTime == it->second.iLastWriteTime &&
           current->iSize == it->second.iSize;
}

bool WriteAccess::isBinary() const {
    return false;
}

// Under the lock the document cannot change, so any difference from the version last read or
// written here means another writer saved it: a time alone would miss a save within the same
// clock tick, and writing back the tree then would lose that save. On a network share the
// version is asked of the server by opening the document, since cached attributes miss what
// other machines saved.
bool WriteAccess::boLockedLevelRefresh(const Level& level) {
    utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
    const std::filesystem::path& path = stamp.filePath();
    vPublicationsComplete(level);
    const std::optional<utilities::FileVersion> current =
        m_fileSystem.boOnNetwork(path.parent_path()) ? m_fileSystem.versionFreshGet(path)
                                                     : m_fileSystem.versionGet(path);
    if (!current ||
        (current->iLastWriteTime <= stamp.lastWriteTimeGet() && *current == stamp.versionGet())) {
        return true;
    }
    Node tree;
    utilities::FileVersion version;
    if (boDocumentRead(m_fileSystem, path, tree, version)) {
        m_cacheLevels.vCacheSet(level, std::move(tree), true);
        stamp.vRecord(version);
        return true;
    }
    // A level never read has no tree to write over the document: it is locked, and its
    // release writes nothing.
    return m_cacheLevels.pGet(level) == nullptr;
}

EditResult WriteAccess::editRefusal(const Level& level) const {
    if (level == cache::iSys) {
        return EditResult::iSystemLevel;
    }
    if (m_pDetached != nullptr) {
        return EditResult::iIllegalDefinitionId;
    }
    if (m_fileStamps.filePath(level).empty()) {
        return EditResult::iNoFolder;
    }
    return boIsLocked(level) ? EditResult::iDone : EditResult::iNotLocked;
}

EditResult WriteAccess::itemSet(const std::string& sParentId, const Item& item,
                                const Level& level) {
    std::lock_guard lock(m_mutex);
    if (const EditResult refusal = editRefusal(level); refusal != EditResult::iDone) {
        return refusal;
    }
    const std::string& sItemId = item.sIdGet();
    if (sItemId.empty() || sItemId == m_cacheLevels.sIdGet()) {
        return EditResult::iIllegalItemId;
    }
    return m_cacheLevels.itemSet(sParentId, item, level);
}

EditResult WriteAccess::itemMove(const std::string& sItemId, const std::string& sParentId,
                                 const Item& item, const Level& level) {
    std::lock_guard lock(m_mutex);
    if (const EditResult refusal = editRefusal(level); refusal != EditResult::iDone) {
        return refusal;
    }
    const std::string& sNewId = item.sIdGet();
    if (sNewId.empty() || sNewId == m_cacheLevels.sIdGet()) {
        return EditResult::iIllegalItemId;
    }
    return m_cacheLevels.itemMove(sItemId, sParentId, item, level);
}

EditResult WriteAccess::itemRemove(const std::string& sItemId, const Level& level) {
    std::lock_guard lock(m_mutex);
    if (const EditResult refusal = editRefusal(level); refusal != EditResult::iDone) {
        return refusal;
    }
    return m_cacheLevels.itemRemove(sItemId, level);
}

EditResult WriteAccess::createDefinition(const Node& node, const Level& level) {
    std::lock_guard lock(m_mutex);
    if (const EditResult refusal = editRefusal(level); refusal != EditResult::iDone) {
        return refusal;
    }
    // The document is named after the definition this access was made for.
    const std::filesystem::path& path = m_fileStamps.filePath(level);
    if (path.stem().string() != node.itemGet().sIdGet()) {
        return EditResult::iIllegalDefinitionId;
    }
    if (!boDocumentReplace(m_fileSystem, node, path)) {
        return EditResult::iWriteFailed;
    }
    m_cacheLevels.vCacheSet(level, node, true);
    m_fileStamps.vTimeUpdate(level, m_fileSystem);
    return EditResult::iDone;
}

void WriteAccess::vDiscard() {
    std::lock_guard lock(m_mutex);
    m_boReleaseFailed = false;
    for (const auto& [level, pLock] : m_fileLocks) {
        pLock->vDiscard();
        // Under the lock the document holds what was last saved.
        utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
        Node tree;
        utilities::FileVersion version;
        if (boDocumentRead(m_fileSystem, stamp.filePath(), tree, version)) {
            m_cacheLevels.vCacheSet(level, std::move(tree), true);
            stamp.vRecord(version);
        } else {
            m_cacheLevels.vCacheRemove(level);
            stamp.vTimeSet(utilities::FileStamp::kiTimeNone);
        }
    }
    m_fileLocks.clear();
}

}  // namespace qel::definition
