#pragma once

#include <chrono>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// The file system through Win32 calls, with UTF-16 paths beyond MAX_PATH. Documents are read
// with read, write and delete sharing and held only while read; reparse points (symbolic links,
// junctions) are never followed. Locks are LockFileEx locks on the lock file, released by the
// system when their holder dies; SMB carries them to the server. A new version replaces the
// document by a rename of its flushed temporary file, with POSIX semantics where the system has
// them; where it has not, Windows refuses to replace a document that another process holds
// open (a reader, a scanner, the indexer), and the rename is tried again for a bounded time.
class Win32FileSystem : public FileSystem {
public:
    // How a new version replaces a document.
    enum class RenameMode : std::int32_t {
        // A rename with POSIX semantics (Windows 10 1709 and later), which replaces a document
        // that others hold open; the classic rename where the system refuses it.
        iPosixOrClassic,
        // The classic rename alone, as on older systems, Wine and some file systems.
        iClassic,
    };

    // How long a refused replace is tried again, in all, before the save fails, unless the
    // environment variable QEL_REPLACE_RETRY_MS gives another number of milliseconds (0 to
    // 86,400,000; anything else is ignored).
    static constexpr std::chrono::milliseconds kReplaceRetryDefault{2000};
    static constexpr const wchar_t* kszReplaceRetryVariable = L"QEL_REPLACE_RETRY_MS";
    // The retry window of the environment, else kReplaceRetryDefault.
    static std::chrono::milliseconds replaceRetryDefault();

    explicit Win32FileSystem(RenameMode renameMode = RenameMode::iPosixOrClassic,
                             std::chrono::milliseconds replaceRetry = replaceRetryDefault())
        : m_renameMode(renameMode), m_replaceRetry(replaceRetry) {}

    std::optional<FileVersion> versionGet(const std::filesystem::path& path) const override;
    bool boOnNetwork(const std::filesystem::path& path) const override;
    std::optional<FileVersion> versionFreshGet(const std::filesystem::path& path) const override;
    bool boIsDirectory(const std::filesystem::path& path) const override;
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              FileVersion& version) const override;
    std::vector<std::string> folderList(const std::filesystem::path& path) const override;
    bool boRemove(const std::filesystem::path& path) override;
    bool boFoldersCreate(const std::filesystem::path& path) override;
    std::unique_ptr<AtomicWrite> writeBegin(const std::filesystem::path& target) override;
    std::unique_ptr<AtomicWrite> writeBeginWithCause(const std::filesystem::path& target,
                                                     std::error_code& cause) override;
    bool boReplaceWith(const std::filesystem::path& source,
                       const std::filesystem::path& target) override;
    bool boReplaceable(const std::filesystem::path& path) const override;
    std::unique_ptr<FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                            LockFailure& failure) override;
    std::unique_ptr<FileLockHandle> lockTryWithCause(const std::filesystem::path& lockPath,
                                                     LockFailure& failure,
                                                     std::error_code& cause) override;
    // The process id, the process's start time (which tells a reused id apart, across boots
    // too), and a hash of the machine's id.
    ProcessMark processOwnGet() const override;
    // Waits for ReadDirectoryChangesW, one per level folder; folders on network drives, and
    // folders whose changes cannot be waited for, are compared at `pollIntervalGet()` instead.
    std::unique_ptr<FolderWatch> watchStart(
        const std::vector<std::filesystem::path>& folders) override;

private:
    RenameMode m_renameMode;
    std::chrono::milliseconds m_replaceRetry;
};

}  // namespace qel::utilities
