#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Interfaces/FolderWatch.h"

namespace qel::utilities {

// The path that UTF-8 text names, on every platform: a path made from a plain string takes it
// in the system's narrow encoding, which on Windows is not UTF-8.
inline std::filesystem::path pathOf(std::string_view sUtf8) {
    return std::filesystem::path(std::u8string(sUtf8.begin(), sUtf8.end()));
}

// A path as UTF-8 text, on every platform.
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string sText = path.u8string();
    return std::string(sText.begin(), sText.end());
}

// File times count 100-nanosecond ticks since 1601-01-01, so that every real file time is
// positive, and so newer than "nothing recorded" (0).
inline constexpr std::int64_t kiFileTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kiFileTicksFrom1601To1970 = 116'444'736'000'000'000;

// The file time of a moment given in seconds and nanoseconds since 1970.
constexpr std::int64_t iFileTimeOf(std::int64_t iUnixSeconds, std::int64_t iNanoseconds) {
    return iUnixSeconds * kiFileTicksPerSecond + iNanoseconds / 100 + kiFileTicksFrom1601To1970;
}

// The whole seconds since 1970 of a file time, rounded down.
constexpr std::int64_t iUnixSecondsOf(std::int64_t iFileTime) {
    const std::int64_t iTicks = iFileTime - kiFileTicksFrom1601To1970;
    return iTicks / kiFileTicksPerSecond - (iTicks % kiFileTicksPerSecond < 0 ? 1 : 0);
}

// Which version of a file a path names. A document is replaced by a new file on every save, so
// the inode, size or change time tell two saves apart even within one tick of the clock.
struct FileVersion {
    // The last-write time as a file time.
    std::int64_t iLastWriteTime = 0;
    std::uint64_t iDevice = 0;
    std::uint64_t iInode = 0;
    std::int64_t iSize = -1;
    // The last status change in nanoseconds since 1970.
    std::int64_t iChangeTime = 0;
    bool boRegular = false;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Why a lock could not be taken.
enum class LockFailure : std::int32_t {
    iNone = 0,
    // Another holder, in this process or another one, has it.
    iHeld,
    // The document to lock does not exist or is not a regular file.
    iNoDocument,
    // The lock file is a symbolic link, a directory or another kind of non-regular file.
    iNotRegular,
    // The lock file cannot be created or opened: permissions, a missing folder, ...
    iUnopenable,
    // The level has no folder, so there is nothing to lock.
    iNoFolder,
    // The folder's file system keeps locks within this machine (a FUSE mount such as sshfs, NFS or
    // SMB mounted with local locks): writers on other machines would not be kept out, so no lock is
    // given rather than one that only seems to hold.
    iLocalOnly,
    // The document changed since this process read it and cannot be read now (a typo by hand,
    // conflict markers left by a merge): writing back the tree read earlier would overwrite what
    // changed. (7 is left to the managed layer's own reason.)
    iUnreadable = 8,
    // The level's folder is on a read-only file system: neither the lock file nor a missing
    // document can be created there.
    iReadOnly = 9,
    // This user may not create or open the lock file (or create the missing document) in the
    // level's folder.
    iDenied = 10,
};

// What a failed lock attempt tells the person behind it, in a few words.
std::string sLockFailureText(LockFailure failure);

// What an error of the operating system's file system means to the person behind a save or a
// lock, alike on every platform.
enum class SystemCause : std::int32_t {
    // Anything else: no space, an input/output error, a folder gone, ...
    iOther,
    // The file system is mounted read-only.
    iReadOnly,
    // The user lacks the permission.
    iDenied,
    // Another program holds the file open in a way that keeps it from being replaced or
    // locked (on Windows, without delete sharing).
    iHeldOpen,
};

// The meaning of `error`, an error that this platform's file system gave (errno on POSIX
// systems, the Windows error code on Windows). `iOther` for no error.
SystemCause systemCauseOf(const std::error_code& error);

// The error this platform gives for a file that another program holds open (Windows' sharing
// violation; POSIX systems have none of their own and give "device or resource busy").
std::error_code heldOpenError();

// The reason a lock fails with when the system refused it with `error`: `iReadOnly`,
// `iDenied`, `iHeld` for a file held open elsewhere, and `otherwise` for any other error.
LockFailure lockFailureOf(const std::error_code& error, LockFailure otherwise);

// One process of one boot of one machine. The ids are hashes: equal marks name the same
// process, and a zero machine means "unknown".
struct ProcessMark {
    std::uint64_t iProcess = 0;
    std::uint64_t iBoot = 0;
    std::uint64_t iMachine = 0;
    friend bool operator==(const ProcessMark&, const ProcessMark&) = default;
};

// A held lock on a lock file; released when destroyed. The lock belongs to this object alone:
// two objects exclude each other whether they live in one process or in two.
class FileLockHandle {
public:
    virtual ~FileLockHandle() = default;
    // Replaces the lock file's content through the held lock (the holder's name, which another
    // writer that finds the lock held reads). False where the handle cannot write its file.
    virtual bool boContentSet(std::string_view /*sContent*/) { return false; }
    // Whether the lock file's path still names the file this lock holds. One deleted or replaced
    // meanwhile (`git clean -fX`, a person) lets a second writer lock a new file there, and this
    // holder must then publish nothing. True where the platform keeps a held lock file from
    // being deleted.
    virtual bool boStillNamed() const { return true; }
};

// A new version of one file, written to a temporary file beside it and published whole.
// Nothing is visible under the target's name before publication; destroying an unpublished
// write removes its temporary file. One thread at a time uses it.
class AtomicWrite {
public:
    enum class Published : std::int32_t { iDone, iExists, iFailed };

    virtual ~AtomicWrite() = default;
    // Where the new content goes; buffered, with a fixed buffer.
    virtual std::ostream& stream() = 0;
    // Makes the content the target's whole content, durably, replacing what stood there.
    // False when any write failed; the target then keeps its previous content.
    virtual bool boReplace() = 0;
    // Makes the content durable in the temporary file without publishing it, so that a later
    // `boReplace` only renames. The temporary file's path: it stays, readable as the target
    // is, until this write is published or destroyed. None when any write failed.
    virtual std::optional<std::filesystem::path> durablePrepare() = 0;
    // Leaves the temporary file in place when this write is destroyed unpublished: a record
    // names it as the target's next version, which someone else will publish.
    virtual void vKeep() = 0;
    // Publishes the content under the target's name only when no file has that name: never
    // replaces. `iExists` when one appeared first; the target is then left untouched.
    virtual Published createIfAbsent() = 0;
    // The system's error of the step that failed (a write, the sync, the rename), once any
    // did; empty while none failed, and where this write cannot tell.
    virtual std::error_code causeGet() const { return {}; }
};

// Every operation of the operating system's file system that the definition system uses. Safe
// for concurrent use from several threads. Paths are taken as given: relative paths resolve
// against the current directory.
class FileSystem {
public:
    // `iNamedOtherwise`: the name finds a file whose own name differs from it, as a folder that
    // ignores case finds "colours.xml" for "Colours.xml": another document, not read as this one.
    enum class Read : std::int32_t {
        iDone,
        iMissing,
        iNotRegular,
        iTooLarge,
        iFailed,
        iNamedOtherwise
    };

    virtual ~FileSystem() = default;

    // The version of the file at `path`, following symbolic links; none when it does not exist
    // or cannot be examined.
    virtual std::optional<FileVersion> versionGet(const std::filesystem::path& path) const = 0;
    // Whether the folder at `path` lies on a file system that other machines reach too (NFS, SMB,
    // FUSE mounts such as sshfs), whose clients may cache file attributes for a while.
    virtual bool boOnNetwork(const std::filesystem::path& path) const = 0;
    // The version of the file at `path` as its file system has it now: a regular file is opened
    // (never blocking on it) and the open file examined, which makes network file systems
    // revalidate the attributes they cache; anything else is examined as `versionGet` does.
    // None when it does not exist or cannot be examined.
    virtual std::optional<FileVersion> versionFreshGet(const std::filesystem::path& path) const = 0;
    // Whether `path` names a directory, following symbolic links.
    virtual bool boIsDirectory(const std::filesystem::path& path) const = 0;
    // Reads the whole regular file at `path` into `content` without ever blocking on it, and
    // gives the version of the file that was read. A file that is larger than `iSizeMax`, or is
    // not a regular file (a FIFO, a device, a directory), is refused with nothing read. At most
    // the size the open file had is read, so a file that grows meanwhile does not hold it up.
    virtual Read read(const std::filesystem::path& path, std::uint64_t iSizeMax,
                      std::string& content, FileVersion& version) const = 0;
    // As `read`, for a file that `versionGet` or `versionFreshGet` examined just before as
    // `examined`: a file examined as not regular is refused without being opened, and where the
    // platform can, one examined as regular is opened without being examined again by its name
    // (the open file is still checked). Tells besides whether the file read lies on a file
    // system that other machines reach too, as `boOnNetwork` tells of a folder: where the
    // platform can, of the open file itself, which spares a look at its folder. False when
    // nothing was read.
    virtual Read readExamined(const std::filesystem::path& path, const FileVersion& examined,
                              std::uint64_t iSizeMax, std::string& content, FileVersion& version,
                              bool& boNetwork) const {
        boNetwork = false;
        if (!examined.boRegular) {
            content.clear();
            return Read::iNotRegular;
        }
        const Read result = read(path, iSizeMax, content, version);
        boNetwork = result == Read::iDone && boOnNetwork(path.parent_path());
        return result;
    }
    // The names in the folder at `path`, without "." and ".."; empty when it cannot be listed.
    virtual std::vector<std::string> folderList(const std::filesystem::path& path) const = 0;
    // Removes the file at `path` (not a directory). False when nothing was removed.
    virtual bool boRemove(const std::filesystem::path& path) = 0;
    // Creates the folder at `path` with its missing parents. True when it exists afterwards.
    virtual bool boFoldersCreate(const std::filesystem::path& path) = 0;
    // Starts a new version of the file at `target`: a temporary file in the same folder, created
    // readable and writable by its owner alone and given the final mode before any content goes
    // in. Temporary files left by writers that died are removed on the way. Null when no
    // temporary file can be made there.
    virtual std::unique_ptr<AtomicWrite> writeBegin(const std::filesystem::path& target) = 0;
    // As `writeBegin`, and when it answers null `cause` gets the system's error of the step
    // that failed (empty where this file system cannot tell).
    virtual std::unique_ptr<AtomicWrite> writeBeginWithCause(const std::filesystem::path& target,
                                                             std::error_code& cause) {
        cause.clear();
        return writeBegin(target);
    }
    // As `writeBegin`, for a file that is to be read by whoever may read `like`: the new version
    // gets the owner and permissions of the file at `like` instead of the target's.
    virtual std::unique_ptr<AtomicWrite> writeBeginLike(const std::filesystem::path& target,
                                                        const std::filesystem::path& like) {
        static_cast<void>(like);
        return writeBegin(target);
    }
    // Takes the exclusive lock on the lock file at `lockPath` without waiting, creating the file
    // when missing. Never follows a symbolic link, and refuses a lock file that is not a regular
    // file. Null, with the reason in `failure`, when the lock is not obtained.
    virtual std::unique_ptr<FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                    LockFailure& failure) = 0;
    // As `lockTry`, and when the system refused the lock file `cause` gets its error (empty for
    // a lock held by another writer, and where this file system cannot tell).
    virtual std::unique_ptr<FileLockHandle> lockTryWithCause(const std::filesystem::path& lockPath,
                                                             LockFailure& failure,
                                                             std::error_code& cause) {
        cause.clear();
        return lockTry(lockPath, failure);
    }
    // Replaces the file at `target` by the file at `source` in the same folder, durably, as a
    // rename does: for the next version that another writer left ready. False when it failed;
    // both files are then as they were.
    virtual bool boReplaceWith(const std::filesystem::path& source,
                               const std::filesystem::path& target) = 0;
    // Whether the file at `path` can be replaced now. False where another program holds it open
    // in a way that keeps it from being replaced (on Windows, without delete sharing); a file
    // that is not there can be.
    virtual bool boReplaceable(const std::filesystem::path& path) const {
        static_cast<void>(path);
        return true;
    }
    // This process as the machine names it, so that records can say who wrote them. All zero
    // where the platform cannot tell.
    virtual ProcessMark processOwnGet() const { return {}; }
    // The name of the account this process acts as, for messages; empty where the platform
    // cannot tell.
    virtual std::string userNameGet() const { return {}; }
    // Starts watching `folders` for changes of their entries. This form compares the folders'
    // entries and their versions every `pollIntervalGet()`, which any file system can answer;
    // file systems with change events give a watch that waits for them.
    virtual std::unique_ptr<FolderWatch> watchStart(
        const std::vector<std::filesystem::path>& folders);
};

// The file system of this machine, shared by the whole process.
FileSystem& fileSystemDefault();

// The form of `path` that the platform's own calls take at any length, for code that calls them
// itself: on Windows absolute, with the "\\?\" prefix ("\\?\UNC\" for a share), as this file
// system passes every path to Win32, so that a path beyond MAX_PATH is neither cut nor refused;
// elsewhere `path` itself.
std::filesystem::path longPathOf(const std::filesystem::path& path);

// Whether this platform's file systems can hold a file named `sName` (UTF-8) and the names made
// from it by adding a suffix: on Windows not a name with a character Windows reserves, a trailing
// dot or space, or a device name (`sWindowsNameProblem`); on POSIX systems any name.
bool boFileNameHoldable(std::string_view sName);

// Why Windows cannot hold a file named `sName` (UTF-8): a reserved character, a control code, a
// trailing dot or space, or a device name such as CON or LPT1 in any case and with any extension.
// Empty when it can. Checked on every platform, so that folders shared with Windows machines can
// be warned about.
std::string sWindowsNameProblem(std::string_view sName);

}  // namespace qel::utilities
