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
    static_cast<void>(release());
}

SaveOutcomes WriteAccess::release() {
    SaveOutcomes outcomes;
    if (m_fileLocks.empty()) {
        return outcomes;
    }
    std::lock_guard lock(m_mutex);
    // Every level's content is written out before any of it is published, so that the marks of
    // a publication of several levels stand only as long as the renames take.
    std::vector<std::pair<Level, utilities::FileLock*>> written;
    for (auto& [level, pLock] : m_fileLocks) {
        const Node* pTree = m_cacheLevels.pGet(level);
        if (pTree == nullptr) {
            outcomes[level] = SaveOutcome::iNothingToSave;
            continue;
        }
        // XmlDocument writes only; the tree is not changed.
        XmlDocument document(const_cast<Node&>(*pTree));
        if (document.boWrite(*pLock)) {
            written.emplace_back(level, pLock.get());
            continue;
        }
        // What did get written must never be published: the document keeps its previous
        // content whole.
        pLock->vDiscard();
        outcomes[level] =
            document.boWritable() ? SaveOutcome::iWriteFailed : SaveOutcome::iTooLarge;
    }
    {
        std::vector<std::filesystem::path> documents;
        documents.reserve(written.size());
        for (const auto& [level, pLock] : written) {
            documents.push_back(m_fileStamps.filePath(level));
        }
        // Readers in other processes see a publication of several levels with all of them or
        // none; a single document is replaced whole anyway.
        std::optional<utilities::PublicationMarks> marks;
        if (documents.size() > 1) {
            marks.emplace(m_fileSystem, documents);
        }
        for (const auto& [level, pLock] : written) {
            outcomes[level] = pLock->boCommit() ? SaveOutcome::iSaved : SaveOutcome::iWriteFailed;
        }
    }
    for (const auto& [level, outcome] : outcomes) {
        if (outcome == SaveOutcome::iSaved) {
            m_fileStamps.vTimeUpdate(level, m_fileSystem);
        } else if (outcome != SaveOutcome::iNothingToSave && assert::Assert::isEnabled()) {
            // The document keeps its previous content whole, and its stamp the version last
            // read or written, even when the document could not be examined meanwhile: the
            // edits stay in memory, where the next write access of this level writes them
            // again instead of reading the old document over them.
            assert::vReport("Could not write the definition document", utilities::ksSiteWriteBack);
        }
    }
    // The locks go now; the destructor has nothing left to do.
    m_fileLocks.clear();
    return outcomes;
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

void WriteAccess::vCreateFileIfNotAtLevel(const Level& level) {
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
    switch (documentCreate(m_fileSystem, root, path)) {
        case utilities::AtomicWrite::Published::iDone:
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

bool WriteAccess::isBinary() const {
    return false;
}

// Under the lock the document cannot change, so any difference from the version last read or
// written here means another writer saved it: a time alone would miss a save within the same
// clock tick, and writing back the tree then would lose that save. On a network share the
// version is asked of the server by opening the document, since cached attributes miss what
// other machines saved.
void WriteAccess::vLockedLevelRefresh(const Level& level) {
    utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
    const std::filesystem::path& path = stamp.filePath();
    // A publication left under way here was left by a writer that died holding this lock.
    utilities::vPublicationAbandonedEnd(m_fileSystem, path);
    const std::optional<utilities::FileVersion> current =
        m_fileSystem.boOnNetwork(path.parent_path()) ? m_fileSystem.versionFreshGet(path)
                                                     : m_fileSystem.versionGet(path);
    if (!current ||
        (current->iLastWriteTime <= stamp.lastWriteTimeGet() && *current == stamp.versionGet())) {
        return;
    }
    Node tree;
    utilities::FileVersion version;
    if (boDocumentRead(m_fileSystem, path, tree, version)) {
        m_cacheLevels.vCacheSet(level, std::move(tree), true);
        stamp.vRecord(version);
    }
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
    for (const auto& [level, pLock] : m_fileLocks) {
        // Under the lock the document holds what was last saved.
        utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
        Node tree;
        utilities::FileVersion version;
        if (boDocumentRead(m_fileSystem, stamp.filePath(), tree, version)) {
            m_cacheLevels.vCacheSet(level, std::move(tree), true);
            stamp.vRecord(version);
        } else {
            m_cacheLevels.vCacheRemove(level);
            stamp.vTimeSet(utilities::FileStamp::iTimeNone);
        }
    }
    m_fileLocks.clear();
}

}  // namespace qel::definition
