#include "Suite/FileSystem/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Suite/FileSystem/MountTable.h"
#include "Suite/FileSystem/PosixDescriptor.h"
#include "Suite/FileSystem/PosixFolderWatch.h"

namespace qel::utilities {
namespace {

// How often a lock is taken again when its file was replaced under it, before giving up.
constexpr int iLockAttempts = 4;

class PosixLock : public FileLockHandle {
public:
    explicit PosixLock(Descriptor descriptor) : m_descriptor(std::move(descriptor)) {}

private:
    Descriptor m_descriptor;
};

// Opens the lock file at `lockPath` without following a symbolic link and without blocking on
// a FIFO, and checks that it is a regular file. The descriptor is closed on exec so that a
// spawned child does not keep the lock alive.
Descriptor lockFileOpen(const std::filesystem::path& lockPath, bool boExclusive, bool boCreate,
                        LockFailure& failure) {
    struct stat named {};
    if (::lstat(lockPath.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        failure = LockFailure::iNotRegular;
        return Descriptor();
    }
    // An exclusive lock needs a descriptor open for writing.
    const int iFlags = (boExclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                       O_CLOEXEC | (boCreate ? O_CREAT : 0);
    Descriptor descriptor(::open(lockPath.c_str(), iFlags, 0666));
    if (!descriptor.boOpen()) {
        failure = errno == ELOOP || errno == EISDIR ? LockFailure::iNotRegular
                  : errno == ENOENT && !boCreate    ? LockFailure::iNoDocument
                                                    : LockFailure::iUnopenable;
        return descriptor;
    }
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        failure = LockFailure::iNotRegular;
        return Descriptor();
    }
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

std::unique_ptr<FileLockHandle> lockTake(const std::filesystem::path& lockPath, bool boExclusive,
                                         bool boWait, bool boCreate, LockFailure& failure) {
    for (int iAttempt = 0; iAttempt < iLockAttempts; ++iAttempt) {
        Descriptor descriptor = lockFileOpen(lockPath, boExclusive, boCreate, failure);
        if (!descriptor.boOpen()) {
            return nullptr;
        }
        if (!boDescriptorLock(descriptor.get(), boExclusive, boWait)) {
            failure = errno == EWOULDBLOCK ? LockFailure::iHeld : LockFailure::iUnopenable;
            return nullptr;
        }
        if (boStillNamed(descriptor, lockPath)) {
            failure = LockFailure::iNone;
            return std::make_unique<PosixLock>(std::move(descriptor));
        }
    }
    failure = LockFailure::iHeld;
    return nullptr;
}

}  // namespace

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
    if (!S_ISREG(status.st_mode)) {
        return Read::iNotRegular;
    }
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.boOpen()) {
        return errno == ENOENT ? Read::iMissing : Read::iFailed;
    }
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
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(iWanted, iSize + 4096)));
    std::size_t iDone = 0;
    while (iDone < iWanted) {
        if (iDone == content.size()) {
            content.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(iWanted, std::max<std::size_t>(2 * iDone, 4096))));
        }
        const ssize_t iRead =
            ::read(descriptor.get(), content.data() + iDone, content.size() - iDone);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead < 0) {
            content.clear();
            return Read::iFailed;
        }
        if (iRead == 0) {
            break;
        }
        iDone += static_cast<std::size_t>(iRead);
    }
    if (iDone > iSizeMax) {
        content.clear();
        return Read::iTooLarge;
    }
    content.resize(iDone);
    version = versionFrom(status);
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
    if (!boLocksReachEveryHolderIn(lockPath.parent_path())) {
        failure = LockFailure::iLocalOnly;
        return nullptr;
    }
    return lockTake(lockPath, true, false, true, failure);
}

std::unique_ptr<FileLockHandle> PosixFileSystem::lockWait(const std::filesystem::path& lockPath,
                                                          bool boExclusive, bool boCreate) {
    LockFailure failure = LockFailure::iNone;
    return lockTake(lockPath, boExclusive, true, boCreate, failure);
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

}  // namespace qel::utilities
