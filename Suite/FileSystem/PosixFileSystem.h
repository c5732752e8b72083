#pragma once

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// The file system through POSIX calls. Locks are open file description locks
// (`fcntl(F_OFD_SETLK)`): they belong to the open file description, the kernel releases them
// when their holder dies, and NFS and SMB carry them to the server, so that they exclude writers
// on other machines too.
class PosixFileSystem : public FileSystem {
public:
    // How a new file is published when it must not replace another one.
    enum class CreateMode : std::int32_t {
        // renameat2 with RENAME_NOREPLACE, and link() where the file system does not support it.
        iRenameOrLink,
        // link() alone, as on file systems without rename flags.
        iLink,
    };

    explicit PosixFileSystem(CreateMode createMode = CreateMode::iRenameOrLink)
        : m_createMode(createMode) {}

    std::optional<FileVersion> versionGet(const std::filesystem::path& path) const override;
    bool boOnNetwork(const std::filesystem::path& path) const override;
    std::optional<FileVersion> versionFreshGet(const std::filesystem::path& path) const override;
    bool boIsDirectory(const std::filesystem::path& path) const override;
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              FileVersion& version) const override;
    // Opens a file examined as regular at once, and tells the network answer from the open
    // file's own file system, with no look at the folder.
    Read readExamined(const std::filesystem::path& path, const FileVersion& examined,
                      std::uint64_t iSizeMax, std::string& content, FileVersion& version,
                      bool& boNetwork) const override;
    std::vector<std::string> folderList(const std::filesystem::path& path) const override;
    bool boRemove(const std::filesystem::path& path) override;
    bool boFoldersCreate(const std::filesystem::path& path) override;
    std::unique_ptr<AtomicWrite> writeBegin(const std::filesystem::path& target) override;
    std::unique_ptr<AtomicWrite> writeBeginWithCause(const std::filesystem::path& target,
                                                     std::error_code& cause) override;
    std::unique_ptr<AtomicWrite> writeBeginLike(const std::filesystem::path& target,
                                                const std::filesystem::path& like) override;
    bool boReplaceWith(const std::filesystem::path& source,
                       const std::filesystem::path& target) override;
    std::unique_ptr<FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                            LockFailure& failure) override;
    std::unique_ptr<FileLockHandle> lockTryWithCause(const std::filesystem::path& lockPath,
                                                     LockFailure& failure,
                                                     std::error_code& cause) override;
    // The process id, and hashes of the boot's and the machine's ids.
    ProcessMark processOwnGet() const override;
    // The effective user's account name, or its number where no account names it.
    std::string userNameGet() const override;
    // Waits for inotify events; folders on network and user-space file systems, and folders
    // beyond the kernel's limit of watches, are compared at `pollIntervalGet()` instead.
    std::unique_ptr<FolderWatch> watchStart(
        const std::vector<std::filesystem::path>& folders) override;

private:
    // The new version of `target` with the owner and permissions of `like`; null, with the
    // system's error in `cause`, when no temporary file can be made.
    std::unique_ptr<AtomicWrite> writeStart(const std::filesystem::path& target,
                                            const std::filesystem::path& like,
                                            std::error_code& cause);

    CreateMode m_createMode;
};

}  // namespace qel::utilities
