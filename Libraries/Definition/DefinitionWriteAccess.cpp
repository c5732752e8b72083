#include "Libraries/Definition/DefinitionWriteAccess.h"

#include <fstream>

#include "Interfaces/XmlDocument.h"

namespace qel::definition {

WriteAccess::~WriteAccess() {
    if (m_fileLocks.empty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    for (auto& [level, pLock] : m_fileLocks) {
        if (Node* pTree = m_cacheLevels.pGet(level)) {
            // On failure the document keeps its previous content whole; the edits stay in
            // memory, where the next write access of this level writes them again.
            const bool boWritten = XmlDocument(*pTree).boWrite(*pLock) && pLock->boCommit();
            if (assert::Assert::isEnabled() && !boWritten) {
                assert::vReport("Could not write the definition document",
                                "qel::definition::WriteAccess::~WriteAccess");
            }
            m_fileStamps.vTimeUpdate(level);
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
    vReportUnlocked(level, "qel::definition::WriteAccess::vItemSet");
    std::lock_guard lock(m_mutex);
    m_cacheLevels.vItemSet(sParentId, item, level);
}

void WriteAccess::vItemRemove(const std::string& sItemId, const Level& level) {
    vReportUnlocked(level, "qel::definition::WriteAccess::vItemRemove");
    std::lock_guard lock(m_mutex);
    m_cacheLevels.vItemRemove(sItemId, level);
}

void WriteAccess::vCreateDefinition(const Node& node, const Level& level) {
    std::lock_guard lock(m_mutex);
    vCreateDefinitionLocked(node, level);
}

void WriteAccess::vCreateDefinitionLocked(const Node& node, const Level& level) {
    if (assert::Assert::isEnabled() && level == cache::iSys) {
        assert::vReport("You are not supposed to do changes at sys level.",
                        "qel::definition::WriteAccess::vCreateDefinition");
    }
    m_cacheLevels.vCacheSet(level, node, true);
    const std::string sPath = m_fileStamps.filePath(level).string();
    if (sPath.empty()) {
        return;
    }
    if (XmlDocument(*m_cacheLevels.pGet(level)).boWrite(sPath)) {
        m_fileStamps.vTimeUpdate(level);
    } else if (assert::Assert::isEnabled()) {
        assert::vReport("Could not write the definition document",
                        "qel::definition::WriteAccess::vCreateDefinition");
    }
}

void WriteAccess::vCreateFileIfNotAtLevel(const Level& level) {
    if (std::ifstream(m_fileStamps.filePath(level)).is_open()) {
        return;
    }
    const auto& caches = m_cacheLevels.cachesGet();
    constexpr std::string_view sFunction = "qel::definition::WriteAccess::vCreateFileIfNotAtLevel";
    if (assert::Assert::isEnabled() && caches.empty()) {
        assert::vReport("No cached definition in lower level", sFunction);
    }
    if (caches.empty()) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("No cached definition in lower level", sFunction);
        }
        return;
    }
    vCreateDefinitionLocked(Node(caches.rbegin()->second.itemGet()), level);
}

bool WriteAccess::isBinary() const {
    return false;
}

// Under the lock the document cannot change, so any difference from the version last read or
// written here means another writer saved it: a time alone would miss a save within the same
// clock tick, and writing back the tree then would lose that save.
void WriteAccess::vLockedLevelRefresh(const Level& level) {
    utilities::FileStamp& stamp = m_fileStamps.stampGet(level);
    std::error_code error;
    const utilities::FileStamp::Time time =
        utilities::FileStamp::lastWriteTimeOf(stamp.filePath(), error);
    const utilities::FileStamp::Version version = utilities::FileStamp::versionOf(stamp.filePath());
    if (time <= stamp.lastWriteTimeGet() && version == stamp.versionGet()) {
        return;
    }
    std::ifstream stream(stamp.filePath(), std::ios::in | std::ios::binary);
    Node tree;
    if (XmlDocument(tree).boRead(stream)) {
        m_cacheLevels.vCacheSet(level, std::move(tree), true);
        stamp.vTimeSet(time);
        stamp.vVersionSet(version);
    }
}

}  // namespace qel::definition
