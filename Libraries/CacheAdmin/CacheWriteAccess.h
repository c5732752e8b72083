#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "Interfaces/FileLock.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/ThreadSafety.h"
#include "Source/Core/Utilities/Cache/CacheFilesWithLevels.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::cache {

// Exclusive locks on the level documents of one cached object, held for the life of the
// access; there is no unlock. Every operation that touches the shared caches or stamps runs
// under the owner's mutex, so an access is safe beside the owner's other users, also when it
// is destroyed on another thread.
//
// The members are compiled once, in CacheWriteAccess.cpp, for the one cache this is made for
// (the definitions' `CacheLevels`).
template <class Cache>
class CacheWriteAccess {
public:
    using Level = typename Cache::LevelType;
    using Stamps = utilities::FileStampLevels<Level>;

    CacheWriteAccess(Cache& cacheLevels, Stamps& fileStamps, std::mutex& mutex,
                     utilities::FileSystem& fileSystem);
    // Takes over every lock of `src`, which keeps its references and holds no lock afterwards.
    CacheWriteAccess(CacheWriteAccess&& src) noexcept;
    CacheWriteAccess(const CacheWriteAccess&) = delete;
    CacheWriteAccess& operator=(const CacheWriteAccess&) = delete;
    CacheWriteAccess& operator=(CacheWriteAccess&&) = delete;
    virtual ~CacheWriteAccess() = default;

    // Locks the document of `level`, creating it first when missing. True only when this call
    // obtained a new lock; false also when this access holds it already (see `boIsLocked`).
    // A level without a folder has no document to lock: that is reported, and refused.
    [[nodiscard]] bool boLock(const Level& level);

    bool boIsLocked(const Level& level) const;

    // Why the last `boLock` of `level` failed: held by another writer, a lock file that is not
    // a regular file, a level without a folder, ...; `iNone` when it did not fail.
    utilities::LockFailure lockFailureGet(const Level& level) const;

    // The system's error behind the last failed `boLock` of `level` (a read-only file system, no
    // permission, no space for the missing document); empty when it did not fail or the failure
    // had no such cause (a lock held by another writer).
    std::error_code lockCauseGet(const Level& level) const;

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
