#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "Interfaces/Assert.h"
#include "Interfaces/FileLock.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/ThreadSafety.h"
#include "Source/Core/Utilities/Cache/CacheFilesWithLevels.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::cache {

// Exclusive locks on the level documents of one cached object, held for the life of the
// access; there is no unlock. Every operation that touches the shared caches or stamps runs
// under the owner's mutex, so an access is safe beside the owner's other users, also when it
// is destroyed on another thread.
template <class Cache>
class CacheWriteAccess {
public:
    using Level = typename Cache::LevelType;
    using Stamps = utilities::FileStampLevels<Level>;

    CacheWriteAccess(Cache& cacheLevels, Stamps& fileStamps, std::mutex& mutex,
                     utilities::FileSystem& fileSystem)
        : m_cacheLevels(cacheLevels),
          m_fileStamps(fileStamps),
          m_mutex(mutex),
          m_fileSystem(fileSystem) {}
    // Takes over every lock of `src`, which keeps its references and holds no lock afterwards.
    CacheWriteAccess(CacheWriteAccess&& src) noexcept
        : m_cacheLevels(src.m_cacheLevels),
          m_fileStamps(src.m_fileStamps),
          m_mutex(src.m_mutex),
          m_fileSystem(src.m_fileSystem),
          m_fileLocks(std::move(src.m_fileLocks)),
          m_lockFailures(std::move(src.m_lockFailures)),
          m_lockCauses(std::move(src.m_lockCauses)) {
        src.m_fileLocks.clear();
        src.m_lockFailures.clear();
        src.m_lockCauses.clear();
    }
    CacheWriteAccess(const CacheWriteAccess&) = delete;
    CacheWriteAccess& operator=(const CacheWriteAccess&) = delete;
    CacheWriteAccess& operator=(CacheWriteAccess&&) = delete;
    virtual ~CacheWriteAccess() = default;

    // Locks the document of `level`, creating it first when missing. True only when this call
    // obtained a new lock; false also when this access holds it already (see `boIsLocked`).
    // A level without a folder has no document to lock: that is reported, and refused.
    [[nodiscard]] bool boLock(const Level& level) {
        if (assert::Assert::isEnabled() && level == iSys) {
            assert::vReport("Not allowed to edit on sys", utilities::ksSiteLock);
        }
        if (boIsLocked(level)) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        if (m_fileStamps.filePath(level).empty()) {
            if (assert::Assert::isEnabled()) {
                assert::vReport("No path found at given level", utilities::ksSiteLock);
            }
            m_lockFailures[level] = utilities::LockFailure::iNoFolder;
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
        m_fileLocks.emplace(level, std::move(pLock));
        if (!boLockedLevelRefresh(level)) {
            m_fileLocks.erase(level);
            m_lockFailures[level] = utilities::LockFailure::iUnreadable;
            cause.clear();
            return false;
        }
        return true;
    }

    bool boIsLocked(const Level& level) const {
        auto it = m_fileLocks.find(level);
        return it != m_fileLocks.end() && it->second != nullptr;
    }

    // Why the last `boLock` of `level` failed: held by another writer, a lock file that is not
    // a regular file, a level without a folder, ...; `iNone` when it did not fail.
    utilities::LockFailure lockFailureGet(const Level& level) const {
        auto it = m_lockFailures.find(level);
        return it == m_lockFailures.end() ? utilities::LockFailure::iNone : it->second;
    }

    // The system's error behind the last failed `boLock` of `level` (a read-only file system, no
    // permission, no space for the missing document); empty when it did not fail or the failure
    // had no such cause (a lock held by another writer).
    std::error_code lockCauseGet(const Level& level) const {
        auto it = m_lockCauses.find(level);
        return it == m_lockCauses.end() ? std::error_code() : it->second;
    }

protected:
    // Makes sure the document of `level` exists before it is locked. Runs under the mutex.
    virtual void vCreateFileIfNotAtLevel(const Level& level) QEL_REQUIRES(m_mutex) = 0;
    // The system's error when the last `vCreateFileIfNotAtLevel` found the document missing and
    // could not create it; none otherwise. Runs under the mutex.
    virtual std::error_code createCauseGet() const QEL_REQUIRES(m_mutex) = 0;
    // Whether documents are locked and written as binary files.
    virtual bool isBinary() const = 0;
    // Brings the tree of a level just locked up to date with its document, which another
    // writer may have saved since it was read. False when the document changed and cannot be
    // read: the lock is then refused, so that the tree held for the level never overwrites it.
    // Runs under the mutex.
    virtual bool boLockedLevelRefresh(const Level& level) QEL_REQUIRES(m_mutex) = 0;

    Cache& m_cacheLevels;
    Stamps& m_fileStamps;
    std::mutex& m_mutex;
    utilities::FileSystem& m_fileSystem;
    std::map<Level, std::unique_ptr<utilities::FileLock>> m_fileLocks;

private:
    std::map<Level, utilities::LockFailure> m_lockFailures;
    std::map<Level, std::error_code> m_lockCauses;
};

}  // namespace qel::cache
