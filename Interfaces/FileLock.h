#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// Who holds a lock, as the holder wrote it into the lock file once it had the lock: its
// process, user and machine, and since when (seconds since 1970-01-01 UTC). The user and machine
// are as the holder's environment names them, for people to read, not to trust.
struct LockHolder {
    std::uint64_t iProcess = 0;
    std::string sUser;
    std::string sMachine;
    std::int64_t iSince = 0;
    friend bool operator==(const LockHolder&, const LockHolder&) = default;
};

// An exclusive lock on one existing document, held until the object is destroyed, and a stream
// through which the holder writes the document's new content. Exclusion holds between threads
// and between processes, and never blocks. What the holder writes goes to a temporary file
// beside the document through a fixed buffer, and replaces the document as a whole, atomically,
// at `boCommit` or at the latest when the lock is released; a holder that writes nothing leaves
// the document as it was.
class FileLock : public std::iostream {
public:
    enum Access : std::int32_t { iWrite = 1 };

    // The lock on the file at `path`, or null when the file does not exist or cannot be locked.
    [[nodiscard]] static std::unique_ptr<FileLock> tryLock(const std::filesystem::path& path,
                                                           bool binary, Access access);
    // The same through `fileSystem`; when null, `failure` tells why.
    [[nodiscard]] static std::unique_ptr<FileLock> tryLock(FileSystem& fileSystem,
                                                           const std::filesystem::path& path,
                                                           bool binary, LockFailure& failure);
    // The same, and when null `cause` gets the system's error behind the failure, if any (none
    // for a lock held by another writer or a missing document).
    [[nodiscard]] static std::unique_ptr<FileLock> tryLock(FileSystem& fileSystem,
                                                           const std::filesystem::path& path,
                                                           bool binary, LockFailure& failure,
                                                           std::error_code& cause);
    // The lock file that guards the document at `path`.
    static std::filesystem::path lockPathOf(const std::filesystem::path& path);
    // The holder named in the lock file of the document at `path`: every holder writes itself
    // there through its lock when it takes it, and clears it when it lets go. None when the file
    // names nobody: not held, not readable here, or a platform whose held lock file cannot be
    // written (Windows keeps a locked file's bytes from everyone else).
    [[nodiscard]] static std::optional<LockHolder> holderGet(const FileSystem& fileSystem,
                                                             const std::filesystem::path& path);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() override;

    // Publishes what was written so far as the document's whole content, while the lock stays
    // held. False when the content could not be written in full; the document then keeps its
    // previous content. Does nothing and answers true when nothing was written.
    [[nodiscard]] bool boCommit();
    // Throws away what was written since the last commit, which is then never published: for a
    // holder whose content failed partway. The document stays as it was.
    void vDiscard();
    // Makes what was written so far durable beside the document without publishing it, for a
    // holder that publishes several documents as one: the path of the file that `boCommit`
    // will rename over the document. None when nothing was written or the content could not
    // be written in full; then nothing is published.
    std::optional<std::filesystem::path> nextVersionPrepare();
    // Leaves the prepared next version in place even when it is never committed here: a
    // commit record names it, and whoever completes that record publishes it.
    void vNextVersionKeep();
    // The system's error behind the last write through this lock that failed (its temporary
    // file, a write, the sync or the rename), kept when it is discarded; empty once another
    // write starts, and when the failure had no such cause (a lock file replaced meanwhile).
    std::error_code causeGet() const;

private:
    class Impl;
    explicit FileLock(std::unique_ptr<Impl> pImpl);
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace qel::utilities
