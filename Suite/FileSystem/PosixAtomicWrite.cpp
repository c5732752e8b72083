#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <streambuf>

#include "Suite/FileSystem/DrainBuffer.h"
#include "Suite/FileSystem/MountTable.h"
#include "Suite/FileSystem/PosixDescriptor.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "Suite/FileSystem/TemporaryNames.h"

namespace qel::utilities {
namespace {

// The system's error of the last call that failed, as an error code.
std::error_code errnoError() {
    return {errno, std::system_category()};
}

// Writes all of the bytes; the error of the write that failed, or none. A write that takes
// nothing without an error counts as a full disk.
std::error_code writeAll(int iDescriptor, const char* pData, std::size_t iSize) {
    while (iSize > 0) {
        const ssize_t iWritten = ::write(iDescriptor, pData, iSize);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten < 0) {
            return errnoError();
        }
        if (iWritten == 0) {
            return std::error_code(ENOSPC, std::system_category());
        }
        pData += iWritten;
        iSize -= static_cast<std::size_t>(iWritten);
    }
    return {};
}

// The mode a new file gets: what the process's file creation mask allows of read and write for
// everybody, as for any file the process creates.
mode_t iNewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string sLine;
    while (std::getline(status, sLine)) {
        if (sLine.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::stoul(sLine.substr(6), nullptr, 8));
        }
    }
    return 0644;
}

void vFolderSync(const std::filesystem::path& folder) {
    Descriptor descriptor(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.boOpen()) {
        ::fsync(descriptor.get());
    }
}

// How long a temporary file must have stood unchanged before it counts as left behind where
// its lock cannot tell: far longer than any write takes.
constexpr std::chrono::seconds kTemporaryAbandonedAfter{600};

// Whether the temporary file open as `iDescriptor` belongs to no live writer: every live
// writer holds the exclusive lock of its temporary file, which it takes before the file gets a
// mode that lets anybody else open it, so an exclusive lock that can be taken belongs to nobody,
// and so does one kept off by shared locks alone: those are readers of the folder holding
// descriptors on a dead writer's file, which would otherwise keep its name, and its space, there
// for as long as they like, file after file.
bool boWriterGone(int iDescriptor) {
    return boDescriptorLock(iDescriptor, true, false) ||
           (errno == EWOULDBLOCK && boDescriptorLock(iDescriptor, false, false));
}

// Removes the temporary files of the same target whose writers are gone (boWriterGone), so that
// at most those of live writers stay; a file pinned by a reader's descriptor loses its name,
// and its space goes when the reader lets go. Where locks stay within this machine (sshfs), the
// lock of another machine's writer can be taken too: there a file must also have stood
// unchanged for a long time.
void vStaleTemporariesRemove(const FileSystem& fileSystem, const std::filesystem::path& folder,
                             std::string_view sPrefix) {
    std::optional<bool> boLocksShared;
    for (const std::string& sName : fileSystem.folderList(folder)) {
        if (!sName.starts_with(sPrefix) || !sName.ends_with(ksTemporarySuffix)) {
            continue;
        }
        const std::filesystem::path path = folder / sName;
        Descriptor descriptor(
            ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (!descriptor.boOpen() || !boWriterGone(descriptor.get()) ||
            ::fstat(descriptor.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::lstat(path.c_str(), &named) != 0 || !boSameFile(opened, named)) {
            continue;
        }
        if (!boLocksShared) {
            boLocksShared = boLocksExcludeEveryWriterIn(folder);
        }
        if (*boLocksShared ||
            ::time(nullptr) - opened.st_mtim.tv_sec > kTemporaryAbandonedAfter.count()) {
            ::unlink(path.c_str());
        }
    }
}

// Writes through a fixed buffer to the descriptor; a write larger than the buffer goes straight
// to the descriptor. Keeps the error of the write that failed.
class DescriptorBuffer : public DirectDrainBuffer<std::size_t{64} * 1024> {
public:
    explicit DescriptorBuffer(int iDescriptor) : m_iDescriptor(iDescriptor) {}

    std::error_code causeGet() const { return m_cause; }

protected:
    bool boDrain(const char* pData, std::size_t iSize) override {
        m_cause = writeAll(m_iDescriptor, pData, iSize);
        return !m_cause;
    }

private:
    int m_iDescriptor;
    std::error_code m_cause;
};

class PosixAtomicWrite : public AtomicWrite {
public:
    PosixAtomicWrite(std::filesystem::path target, std::filesystem::path temporary,
                     Descriptor descriptor, PosixFileSystem::CreateMode createMode)
        : m_target(std::move(target)),
          m_temporary(std::move(temporary)),
          m_descriptor(std::move(descriptor)),
          m_createMode(createMode),
          m_buffer(m_descriptor.get()),
          m_stream(&m_buffer) {}
    PosixAtomicWrite(const PosixAtomicWrite&) = delete;
    PosixAtomicWrite& operator=(const PosixAtomicWrite&) = delete;
    // The temporary file goes before its lock does, so no cleaner ever sees it unlocked.
    ~PosixAtomicWrite() override {
        if (!m_boPublished && !m_boKept) {
            ::unlink(m_temporary.c_str());
        }
    }

    std::ostream& stream() override { return m_stream; }

    bool boReplace() override {
        if (!boContentDurable()) {
            return false;
        }
        m_boPublished = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
        if (!m_boPublished) {
            m_cause = errnoError();
            return false;
        }
        vFolderSync(m_target.parent_path());
        return true;
    }

    // The folder is synced too: the next version's name must outlast a power loss as well,
    // since a record will name it.
    std::optional<std::filesystem::path> durablePrepare() override {
        if (!boContentDurable()) {
            return std::nullopt;
        }
        vFolderSync(m_temporary.parent_path());
        return m_temporary;
    }

    void vKeep() override { m_boKept = true; }

    std::error_code causeGet() const override { return m_cause ? m_cause : m_buffer.causeGet(); }

    Published createIfAbsent() override {
        if (!boContentDurable()) {
            return Published::iFailed;
        }
        int iResult = -1;
        if (m_createMode == PosixFileSystem::CreateMode::iRenameOrLink) {
            iResult = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(),
                                  RENAME_NOREPLACE);
            m_boPublished = iResult == 0;
        }
        // Network file systems refuse rename flags; a hard link never replaces either.
        if (iResult != 0 && (m_createMode == PosixFileSystem::CreateMode::iLink ||
                             errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            iResult = ::link(m_temporary.c_str(), m_target.c_str());
        }
        if (iResult != 0) {
            // sftp has no answer for "exists": sshfs reports a link that lost the race as a
            // plain failure (EPERM). A name that exists now was created by someone else.
            const std::error_code cause = errnoError();
            struct stat existing {};
            if (cause == std::errc::file_exists || ::lstat(m_target.c_str(), &existing) == 0) {
                return Published::iExists;
            }
            m_cause = cause;
            return Published::iFailed;
        }
        if (!m_boPublished) {
            ::unlink(m_temporary.c_str());
            m_boPublished = true;
        }
        vFolderSync(m_target.parent_path());
        return Published::iDone;
    }

private:
    // Whether all content reached the temporary file and the disk. The content is made durable
    // once; a write that failed never succeeds later, and a prepared one is only renamed.
    bool boContentDurable() {
        if (m_durable) {
            return *m_durable && !m_boPublished;
        }
        m_stream.flush();
        if (m_stream.fail() || m_buffer.boFailed()) {
            m_cause = m_buffer.causeGet() ? m_buffer.causeGet()
                                          : std::error_code(EIO, std::system_category());
            m_durable = false;
        } else {
            m_durable = ::fsync(m_descriptor.get()) == 0;
            if (!*m_durable) {
                m_cause = errnoError();
            }
        }
        return *m_durable;
    }

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    Descriptor m_descriptor;
    PosixFileSystem::CreateMode m_createMode;
    DescriptorBuffer m_buffer;
    std::ostream m_stream;
    std::optional<bool> m_durable;
    std::error_code m_cause;
    bool m_boPublished = false;
    bool m_boKept = false;
};

// Gives the temporary file the owner and permissions of the file at `like` (the target, as a
// rule), or a new file's permissions, before any content goes in. Set-id and sticky bits are never
// kept.
bool boModeGive(int iDescriptor, const std::filesystem::path& like) {
    struct stat existing {};
    if (::stat(like.c_str(), &existing) != 0) {
        return ::fchmod(iDescriptor, iNewFileMode()) == 0;
    }
    if (::geteuid() == 0 && (existing.st_uid != 0 || existing.st_gid != ::getegid())) {
        // Root rewriting another user's document keeps it theirs. Where the server refuses
        // (root squashed on a share), the document becomes root's, as any file root writes.
        static_cast<void>(::fchown(iDescriptor, existing.st_uid, existing.st_gid));
    }
    return ::fchmod(iDescriptor, existing.st_mode & 0777) == 0;
}

}  // namespace

std::unique_ptr<AtomicWrite> PosixFileSystem::writeBegin(const std::filesystem::path& target) {
    return writeBeginLike(target, target);
}

std::unique_ptr<AtomicWrite> PosixFileSystem::writeBeginWithCause(
    const std::filesystem::path& target, std::error_code& cause) {
    return writeStart(target, target, cause);
}

std::unique_ptr<AtomicWrite> PosixFileSystem::writeBeginLike(const std::filesystem::path& target,
                                                             const std::filesystem::path& like) {
    std::error_code cause;
    return writeStart(target, like, cause);
}

std::unique_ptr<AtomicWrite> PosixFileSystem::writeStart(const std::filesystem::path& target,
                                                         const std::filesystem::path& like,
                                                         std::error_code& cause) {
    cause.clear();
    if (target.empty() || !target.has_filename()) {
        cause = std::error_code(EINVAL, std::system_category());
        return nullptr;
    }
    const std::filesystem::path folder = target.parent_path();
    const std::string sPrefix = sTemporaryPrefixOf(target.filename().string());
    vStaleTemporariesRemove(*this, folder, sPrefix);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int iAttempt = 0; iAttempt < 16; ++iAttempt) {
        const std::string sName = sTemporaryNameOf(sPrefix, random());
        std::filesystem::path temporary =
            folder.empty() ? std::filesystem::path(sName) : folder / sName;
        Descriptor descriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!descriptor.boOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            cause = errnoError();
            return nullptr;
        }
        struct stat opened {};
        if (!boDescriptorLock(descriptor.get(), true, true) ||
            ::fstat(descriptor.get(), &opened) != 0) {
            cause = errnoError();
            ::unlink(temporary.c_str());
            return nullptr;
        }
        if (opened.st_nlink == 0) {
            continue;  // A cleaner removed it before it was locked: take another name.
        }
        if (!boModeGive(descriptor.get(), like)) {
            cause = errnoError();
            ::unlink(temporary.c_str());
            return nullptr;
        }
        return std::make_unique<PosixAtomicWrite>(target, std::move(temporary),
                                                  std::move(descriptor), m_createMode);
    }
    cause = std::error_code(EEXIST, std::system_category());
    return nullptr;
}

bool PosixFileSystem::boReplaceWith(const std::filesystem::path& source,
                                    const std::filesystem::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    vFolderSync(target.parent_path());
    return true;
}

}  // namespace qel::utilities
