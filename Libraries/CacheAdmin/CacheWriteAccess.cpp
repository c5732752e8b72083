/*
 * Takes locks on level documents one level at a time and remembers, per level, how the last
 * attempt ended. An attempt runs in a fixed order under the owner's mutex: check that the level
 * has a path, create the document if missing, lock it, then refresh the level's tree from it.
 * Failure and cause are kept in maps beside the locks, so a caller asks for them after a refusal.
 */
#include "Libraries/CacheAdmin/CacheWriteAccess.h"

#include "Interfaces/Assert.h"
#include "Source/Core/Utilities/ReportSites.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::cache {

template <class Cache>
CacheWriteAccess<Cache>::CacheWriteAccess(Cache& cacheLevels, Stamps& fileStamps, std::mutex& mutex,
                                          utilities::FileSystem& fileSystem)
    : m_cacheLevels(cacheLevels),
      m_fileStamps(fileStamps),
      m_mutex(mutex),
      m_fileSystem(fileSystem) {}

template <class Cache>
CacheWriteAccess<Cache>::CacheWriteAccess(CacheWriteAccess&& src) noexcept
    : m_cacheLevels(src.m_cacheLevels),
      m_fileStamps(src.m_fileStamps),
      m_mutex(src.m_mutex),
      m_fileSystem(src.m_fileSystem),
      m_fileLocks(std::move(src.m_fileLocks)),
      m_lockFailures(std::move(src.m_lockFailures)),
      m_lockCauses(std::move(src.m_lockCauses)) {
    // A moved-from map is valid but its content is unspecified, so clearing is what guarantees
    // that `src` holds nothing.
    src.m_fileLocks.clear();
    src.m_lockFailures.clear();
    src.m_lockCauses.clear();
}

template <class Cache>
bool CacheWriteAccess<Cache>::boLock(const Level& level) {
    if (assert::Assert::isEnabled() && level == iSys) {
        assert::vReport("Not allowed to edit on sys", utilities::ksSiteLock);
    }
    // Leaves the recorded failure and cause untouched, so a repeated call returns false while
    // `lockFailureGet` still answers `iNone`.
    if (boIsLocked(level)) {
        return false;
    }
    // The mutex is not recursive: the hooks called below must not take it again.
    std::lock_guard lock(m_mutex);
    if (m_fileStamps.filePath(level).empty()) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("No path found at given level", utilities::ksSiteLock);
        }
        m_lockFailures[level] = utilities::LockFailure::iNoFolder;
        // Drops a system error left by an earlier attempt, which would not belong to this failure.
        m_lockCauses.erase(level);
        return false;
    }
    vCreateFileIfNotAtLevel(level);
    const std::error_code createCause = createCauseGet();
    utilities::LockFailure failure = utilities::LockFailure::iNone;
    std::error_code& cause = m_lockCauses[level];
    std::unique_ptr<utilities::FileLock> pLock = utilities::FileLock::tryLock(
        m_fileSystem, m_fileStamps.filePath(level), isBinary(), failure, cause);
    if (!pLock && failure == utilities::LockFailure::iNoDocument && createCause) {
        // The document is missing because it could not be created: that is the cause.
        cause = createCause;
        failure = utilities::lockFailureOf(createCause, failure);
    }
    m_lockFailures[level] = failure;
    if (!pLock) {
        return false;
    }
    // The lock is stored before the refresh, so it is held while the document is read; erasing the
    // entry destroys it again.
    m_fileLocks.emplace(level, std::move(pLock));
    if (!boLockedLevelRefresh(level)) {
        m_fileLocks.erase(level);
        m_lockFailures[level] = utilities::LockFailure::iUnreadable;
        cause.clear();
        return false;
    }
    return true;
}

template <class Cache>
bool CacheWriteAccess<Cache>::boIsLocked(const Level& level) const {
    auto it = m_fileLocks.find(level);
    return it != m_fileLocks.end() && it->second != nullptr;
}

template <class Cache>
utilities::LockFailure CacheWriteAccess<Cache>::lockFailureGet(const Level& level) const {
    auto it = m_lockFailures.find(level);
    return it == m_lockFailures.end() ? utilities::LockFailure::iNone : it->second;
}

template <class Cache>
std::error_code CacheWriteAccess<Cache>::lockCauseGet(const Level& level) const {
    auto it = m_lockCauses.find(level);
    return it == m_lockCauses.end() ? std::error_code() : it->second;
}

// The one cache the write access is made for: the definitions'.
template class CacheWriteAccess<definition::CacheLevels<Level>>;

}  // namespace qel::cache
