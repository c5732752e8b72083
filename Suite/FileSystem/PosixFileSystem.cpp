#include "Suite/FileSystem/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "Suite/FileSystem/BoundedRead.h"
#include "Suite/FileSystem/MountTable.h"
#include "Suite/FileSystem/PosixDescriptor.h"
#include "Suite/FileSystem/PosixFolderWatch.h"
#include "Suite/FileSystem/TemporaryNames.h"

namespace qel::utilities {
namespace {

// How often a lock is taken again when its file was replaced under it, before giving up.
constexpr int kiLockAttempts = 4;

bool boStillNamed(const Descriptor& descriptor, const std::filesystem::path& lockPath);

class PosixLock : public FileLockHandle {
public:
    PosixLock(Descriptor descriptor, std::filesystem::path lockPath)
        : m_descriptor(std::move(descriptor)), m_lockPath(std::move(lockPath)) {}
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;
    // Unlocked before the descriptor closes: a child process forked meanwhile shares the open
    // file description until it runs its program, and closing alone would leave the lock with
    // the child for that moment.
    ~PosixLock() override { vDescriptorUnlock(m_descriptor.get()); }

    bool boStillNamed() const override {
        return qel::utilities::boStillNamed(m_descriptor, m_lockPath);
    }

    // Through the locked descriptor itself, never by the name, which another writer of the
    // folder could have pointed elsewhere meanwhile.
    bool boContentSet(std::string_view sContent) override {
        std::size_t iWritten = 0;
        while (iWritten < sContent.size()) {
            const ssize_t iNow = ::pwrite(m_descriptor.get(), sContent.data() + iWritten,
                                          sContent.size() - iWritten, static_cast<off_t>(iWritten));
            if (iNow < 0 && errno == EINTR) {
                continue;
            }
            if (iNow <= 0) {
                return false;
            }
            iWritten += static_cast<std::size_t>(iNow);
        }
        return ::ftruncate(m_descriptor.get(), static_cast<off_t>(sContent.size())) == 0;
    }

private:
    Descriptor m_descriptor;
    std::filesystem::path m_lockPath;
};

// The mode of a lock file in a folder of mode `iFolderMode`: read and write for each class of
// users that may write the folder, nothing for the others. A user who may only read the folder
// cannot open the lock file, and so cannot hold a lock on it that would keep the writers out.
mode_t iLockFileMode(mode_t iFolderMode) {
    const mode_t iWrite = iFolderMode & 0222;
    return iWrite | (iWrite << 1);
}

// Gives a lock file that this user owns the mode its folder calls for, whatever the file
// creation mask made of it or an older writer left; a file of another owner keeps its mode.
// Root's own lock file in another user's folder becomes that user's, as the documents root
// rewrites stay their owners': else the owner could never open it again. Where the server
// refuses (root squashed on a share), it stays root's.
void vLockFileModeKeep(int iDescriptor, const struct stat& opened,
                       const std::filesystem::path& folder) {
    struct stat status {};
    if (opened.st_uid != ::geteuid() ||
        ::stat(folder.empty() ? "." : folder.c_str(), &status) != 0) {
        return;
    }
    if (opened.st_uid == 0 && status.st_uid != 0) {
        static_cast<void>(::fchown(iDescriptor, status.st_uid, status.st_gid));
    }
    const mode_t iWanted = iLockFileMode(status.st_mode);
    if ((opened.st_mode & 07777) != iWanted) {
        static_cast<void>(::fchmod(iDescriptor, iWanted));
    }
}

// Opens the lock file at `lockPath` for writing, without following a symbolic link and without
// blocking on a FIFO, and checks that it is a regular file. The descriptor is closed on exec so
// that a spawned child does not keep the lock alive.
Descriptor lockFileOpen(const std::filesystem::path& lockPath, LockFailure& failure,
                        std::error_code& cause) {
    struct stat named {};
    if (::lstat(lockPath.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        failure = LockFailure::iNotRegular;
        return Descriptor();
    }
    // An exclusive lock needs a descriptor open for writing.
    Descriptor descriptor(::open(
        lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_CREAT, 0600));
    if (!descriptor.boOpen()) {
        if (errno == ELOOP || errno == EISDIR) {
            failure = LockFailure::iNotRegular;
        } else {
            cause = {errno, std::system_category()};
            failure = lockFailureOf(cause, LockFailure::iUnopenable);
        }
        return descriptor;
    }
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        failure = LockFailure::iNotRegular;
        return Descriptor();
    }
    vLockFileModeKeep(descriptor.get(), opened, lockPath.parent_path());
    return descriptor;
}

// Whether `lockPath` still names the file open as `descriptor`. A lock taken on a file that
// was replaced in between excludes nobody and must be taken again.
bool boStillNamed(const Descriptor& descriptor, const std::filesystem::path& lockPath) {
    struct stat locked {};
    struct stat named {};
    return ::fstat(descriptor.get(), &locked) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
           boSameFile(locked, named);
}

// The file that a writer prepares beside `lockPath` to put in its place: one name per lock file
// (".qel-<hash of the lock file's name>-lock.tmp"), so that at most one writer at a time
// replaces a lock file, the one that holds this file's exclusive lock.
std::filesystem::path replacementPathOf(const std::filesystem::path& lockPath) {
    return lockPath.parent_path() / (sTemporaryPrefixOf(lockPath.filename().string()) + "lock" +
                                     std::string(ksTemporarySuffix));
}

// A new lock file, already locked, put in the place of the one open as `stale`, on which only
// shared locks stand: writers lock exclusively and readers not at all, so these are descriptors
// that users who may read the folder opened on a lock file that an older version left readable
// to them, before its mode was mended, and they would keep every writer out for as long as they
// stay open. A shared lock taken here first keeps any writer off the stale file until its name
// is the new file's; a writer that locks the stale file afterwards finds it no longer named and
// takes the new one, which is held. Writers that meet the stale file together take turns by the
// replacement's lock: the one that holds it renames the replacement over the stale file only
// while that is still named, so that no lock file that a writer holds is ever replaced, and the
// others answer that the lock is held. The new file has the mode and owner that its folder calls
// for from the start, so that nobody who may only read the folder opens it.
Descriptor lockFileReplaced(const Descriptor& stale, const std::filesystem::path& lockPath) {
    if (!boDescriptorLock(stale.get(), false, false) || !boStillNamed(stale, lockPath)) {
        return Descriptor();  // A writer holds it, or it was replaced meanwhile.
    }
    const std::filesystem::path replacement = replacementPathOf(lockPath);
    Descriptor fresh(::open(replacement.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            0600));
    struct stat created {};
    if (!fresh.boOpen() || ::fstat(fresh.get(), &created) != 0 || !S_ISREG(created.st_mode) ||
        !boDescriptorLock(fresh.get(), true, false) || !boStillNamed(fresh, replacement)) {
        return Descriptor();  // Another writer replaces the lock file, or just did.
    }
    // A replacement that a writer left behind, ended before its rename, is nobody's now: this
    // user's own is taken over, another user's is removed, and the next attempt makes a new one.
    if (created.st_uid != ::geteuid() || ::ftruncate(fresh.get(), 0) != 0) {
        ::unlink(replacement.c_str());
        return Descriptor();
    }
    vLockFileModeKeep(fresh.get(), created, lockPath.parent_path());
    if (!boStillNamed(stale, lockPath) || ::rename(replacement.c_str(), lockPath.c_str()) != 0) {
        ::unlink(replacement.c_str());
        return Descriptor();
    }
    return fresh;
}

std::unique_ptr<FileLockHandle> lockTake(const std::filesystem::path& lockPath,
                                         LockFailure& failure, std::error_code& cause) {
    for (int iAttempt = 0; iAttempt < kiLockAttempts; ++iAttempt) {
        Descriptor descriptor = lockFileOpen(lockPath, failure, cause);
        if (!descriptor.boOpen()) {
            return nullptr;
        }
        if (!boDescriptorLock(descriptor.get(), true, false)) {
            if (errno != EWOULDBLOCK) {
                cause = {errno, std::system_category()};
                failure = LockFailure::iUnopenable;
                return nullptr;
            }
            descriptor = lockFileReplaced(descriptor, lockPath);
            if (!descriptor.boOpen()) {
                failure = LockFailure::iHeld;
                return nullptr;
            }
        }
        if (boStillNamed(descriptor, lockPath)) {
            failure = LockFailure::iNone;
            return std::make_unique<PosixLock>(std::move(descriptor), lockPath);
        }
    }
    failure = LockFailure::iHeld;
    return nullptr;
}

// A fixed-length tag of a file's first line, such as the machine's id; 0 when it cannot be read.
std::uint64_t iFileLineHash(const char* szPath) {
    std::ifstream file(szPath);
    std::string sLine;
    if (!std::getline(file, sLine) || sLine.empty()) {
        return 0;
    }
    std::uint64_t iHash = 0xcbf29ce484222325ULL;
    for (const char c : sLine) {
        iHash = (iHash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return iHash;
}

}  // namespace

void vDescriptorUnlock(int iDescriptor) {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    while (::fcntl(iDescriptor, F_OFD_SETLK, &range) != 0 && errno == EINTR) {
    }
}

bool boDescriptorLock(int iDescriptor, bool boExclusive, bool boWait) {
    struct flock range {};
    range.l_type = boExclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    int iResult;
    do {
        iResult = ::fcntl(iDescriptor, boWait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (iResult != 0 && errno == EINTR);
    if (iResult != 0 && errno == EACCES) {
        errno = EWOULDBLOCK;
    }
    return iResult == 0;
}

FileVersion versionFrom(const struct stat& status) {
    FileVersion version;
    version.iLastWriteTime = iFileTimeOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    version.iDevice = status.st_dev;
    version.iInode = status.st_ino;
    version.iSize = status.st_size;
    version.iChangeTime =
        std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
    version.boRegular = S_ISREG(status.st_mode);
    return version;
}

std::optional<FileVersion> PosixFileSystem::versionGet(const std::filesystem::path& path) const {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return versionFrom(status);
}

bool PosixFileSystem::boOnNetwork(const std::filesystem::path& path) const {
    struct statfs fileSystem {};
    return ::statfs(path.empty() ? "." : path.c_str(), &fileSystem) == 0 &&
           boNetworkType(static_cast<long>(fileSystem.f_type));
}

std::optional<FileVersion> PosixFileSystem::versionFreshGet(
    const std::filesystem::path& path) const {
    const std::optional<FileVersion> named = versionGet(path);
    if (!named || !named->boRegular) {
        return named;  // Not opened: opening a FIFO or a device could have effects of its own.
    }
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.boOpen() || ::fstat(descriptor.get(), &status) != 0) {
        return named;
    }
    return versionFrom(status);
}

bool PosixFileSystem::boIsDirectory(const std::filesystem::path& path) const {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileSystem::Read PosixFileSystem::read(const std::filesystem::path& path, std::uint64_t iSizeMax,
                                       std::string& content, FileVersion& version) const {
    content.clear();
    // Checked before opening, so that opening has no effect of its own (a device, a FIFO), and
    // again on the open file, which is what is read.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR || path.empty() ? Read::iMissing : Read::iFailed;
    }
    bool boNetwork = false;
    return readExamined(path, versionFrom(status), iSizeMax, content, version, boNetwork);
}

FileSystem::Read PosixFileSystem::readExamined(const std::filesystem::path& path,
                                               const FileVersion& examined, std::uint64_t iSizeMax,
                                               std::string& content, FileVersion& version,
                                               bool& boNetwork) const {
    boNetwork = false;
    content.clear();
    if (path.empty()) {
        return Read::iMissing;
    }
    // Not opened when examined as something else: opening a device or a FIFO could have effects
    // of its own. What the name holds by now is checked on the open file, which is what is read.
    if (!examined.boRegular) {
        return Read::iNotRegular;
    }
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.boOpen()) {
        return errno == ENOENT || errno == ENOTDIR ? Read::iMissing : Read::iFailed;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        return Read::iFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        return Read::iNotRegular;
    }
    const auto iSize = static_cast<std::uint64_t>(status.st_size);
    if (iSize > iSizeMax) {
        return Read::iTooLarge;
    }
    // A local file holds at most the size it had when opened: reading stops there, so a file
    // that grows meanwhile does not hold the reader up. A network client's size may be an old,
    // cached one while the content is the server's: there the file is read to its end, within
    // the limit.
    struct statfs fileSystem {};
    const bool boToEnd = ::fstatfs(descriptor.get(), &fileSystem) == 0 &&
                         boNetworkType(static_cast<long>(fileSystem.f_type));
    const std::uint64_t iWanted = boToEnd ? iSizeMax + 1 : iSize;
    const Read read = readBounded(
        iSize, iWanted, iSizeMax, content, [&descriptor](char* pData, std::size_t iAsk) {
            for (;;) {
                const ssize_t iRead = ::read(descriptor.get(), pData, iAsk);
                if (iRead >= 0 || errno != EINTR) {
                    return static_cast<std::int64_t>(iRead);
                }
            }
        });
    if (read != Read::iDone) {
        return read;
    }
    version = versionFrom(status);
    boNetwork = boToEnd;
    return Read::iDone;
}

std::vector<std::string> PosixFileSystem::folderList(const std::filesystem::path& path) const {
    std::vector<std::string> names;
    DIR* pFolder = ::opendir(path.empty() ? "." : path.c_str());
    if (pFolder == nullptr) {
        return names;
    }
    while (const dirent* pEntry = ::readdir(pFolder)) {
        const std::string_view sName(pEntry->d_name);
        if (sName != "." && sName != "..") {
            names.emplace_back(sName);
        }
    }
    ::closedir(pFolder);
    return names;
}

bool PosixFileSystem::boRemove(const std::filesystem::path& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool PosixFileSystem::boFoldersCreate(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return boIsDirectory(path);
}

std::unique_ptr<FileLockHandle> PosixFileSystem::lockTry(const std::filesystem::path& lockPath,
                                                         LockFailure& failure) {
    std::error_code cause;
    return lockTryWithCause(lockPath, failure, cause);
}

std::unique_ptr<FileLockHandle> PosixFileSystem::lockTryWithCause(
    const std::filesystem::path& lockPath, LockFailure& failure, std::error_code& cause) {
    cause.clear();
    if (!boLocksExcludeEveryWriterIn(lockPath.parent_path())) {
        failure = LockFailure::iLocalOnly;
        return nullptr;
    }
    return lockTake(lockPath, failure, cause);
}

ProcessMark PosixFileSystem::processOwnGet() const {
    // The boot's id is new at every start of the machine; the machine's id stays.
    static const std::uint64_t iBoot = iFileLineHash("/proc/sys/kernel/random/boot_id");
    static const std::uint64_t iMachine = iFileLineHash("/etc/machine-id");
    return ProcessMark{static_cast<std::uint64_t>(::getpid()), iBoot, iMachine};
}

std::string PosixFileSystem::userNameGet() const {
    const uid_t iUser = ::geteuid();
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* pFound = nullptr;
    if (::getpwuid_r(iUser, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr && pFound->pw_name != nullptr) {
        return pFound->pw_name;
    }
    return std::to_string(iUser);
}

std::unique_ptr<FolderWatch> PosixFileSystem::watchStart(
    const std::vector<std::filesystem::path>& folders) {
    return std::make_unique<PosixFolderWatch>(*this, folders, pollIntervalGet());
}

FileSystem& fileSystemDefault() {
    static PosixFileSystem instance;
    return instance;
}

// POSIX file names hold any byte but '/' and NUL, which ids never hold.
bool boFileNameHoldable(std::string_view) {
    return true;
}

// POSIX systems take a path of any length as it is (PATH_MAX bounds only some calls' buffers).
std::filesystem::path longPathOf(const std::filesystem::path& path) {
    return path;
}

}  // namespace qel::utilities
