#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Suite/FileSystem/DrainBuffer.h"
#include "Suite/FileSystem/TemporaryNames.h"
#include "Suite/FileSystem/Win32Error.h"
#include "Suite/FileSystem/Win32FileSystem.h"
#include "Suite/FileSystem/Win32Handle.h"

namespace qel::utilities {
namespace {

// The class of SetFileInformationByHandle that renames with flags (Windows 10 1709 and later);
// MinGW-w64 declares it only for later targets than the one built for.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The rename flag that replaces a read-only target (Windows 10 1809 and later), which MinGW-w64
// does not declare.
constexpr DWORD kiRenameIgnoreReadOnly = 0x40;

// The first and the longest pause between attempts to replace a document held open elsewhere.
constexpr std::chrono::milliseconds kRetryFirst{2};
constexpr std::chrono::milliseconds kRetryLongest{100};

// Writes all of the bytes; the error of the write that failed, or none. A write that takes
// nothing without an error counts as a full disk.
std::error_code writeAll(HANDLE hFile, const char* pData, std::size_t iSize) {
    while (iSize > 0) {
        const auto iAsk = static_cast<DWORD>(std::min<std::size_t>(iSize, std::size_t{1} << 30));
        DWORD iWritten = 0;
        if (::WriteFile(hFile, pData, iAsk, &iWritten, nullptr) == 0) {
            return win32ErrorLast();
        }
        if (iWritten == 0) {
            return win32ErrorOf(ERROR_DISK_FULL);
        }
        pData += iWritten;
        iSize -= iWritten;
    }
    return {};
}

// Removes the temporary files of the same target whose writers are gone. A live writer holds
// its temporary file open without sharing it, so a file that can be opened for deletion
// belongs to nobody; on an SMB share the server keeps the same rule for every machine.
void vStaleTemporariesRemove(const FileSystem& fileSystem, const std::filesystem::path& folder,
                             std::string_view sPrefix) {
    for (const std::string& sName : fileSystem.folderList(folder)) {
        if (!sName.starts_with(sPrefix) || !sName.ends_with(ksTemporarySuffix)) {
            continue;
        }
        // Opened as itself, so that a link planted under such a name goes, not its target.
        const Handle handle =
            handleOpen(folder / pathOf(sName), DELETE, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
        static_cast<void>(handle);
    }
}

// Writes through a fixed buffer to the file; a write larger than the buffer goes straight on.
// Keeps the error of the write that failed.
class HandleBuffer : public DirectDrainBuffer<std::size_t{64} * 1024> {
public:
    explicit HandleBuffer(HANDLE hFile) : m_hFile(hFile) {}

    std::error_code causeGet() const { return m_cause; }

protected:
    bool boDrain(const char* pData, std::size_t iSize) override {
        m_cause = writeAll(m_hFile, pData, iSize);
        return !m_cause;
    }

private:
    HANDLE m_hFile;
    std::error_code m_cause;
};

// Whether the file at `path` carries the read-only attribute, as some version-control tools
// leave documents.
bool boReadOnly(const std::filesystem::path& path) {
    const DWORD iAttributes = ::GetFileAttributesW(sLongPathOf(path).c_str());
    return iAttributes != INVALID_FILE_ATTRIBUTES && (iAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Sets or clears the read-only attribute of the file at `path`, keeping its other attributes.
void vReadOnlySet(const std::filesystem::path& path, bool boSet) {
    const std::wstring sLong = sLongPathOf(path);
    const DWORD iAttributes = ::GetFileAttributesW(sLong.c_str());
    if (iAttributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    const DWORD iWanted = boSet ? iAttributes | FILE_ATTRIBUTE_READONLY
                                : iAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(sLong.c_str(), iWanted == 0 ? FILE_ATTRIBUTE_NORMAL : iWanted);
}

// What a rename of the temporary file onto the target gives.
enum class Renamed : std::int32_t { iDone, iExists, iHeldOpen, iFailed };

class Win32AtomicWrite : public AtomicWrite {
public:
    Win32AtomicWrite(std::filesystem::path target, std::filesystem::path temporary, Handle handle,
                     Win32FileSystem::RenameMode renameMode, std::chrono::milliseconds retry)
        : m_target(std::move(target)),
          m_temporary(std::move(temporary)),
          m_handle(std::move(handle)),
          m_renameMode(renameMode),
          m_retry(retry),
          m_buffer(m_handle.get()),
          m_stream(&m_buffer) {}
    Win32AtomicWrite(const Win32AtomicWrite&) = delete;
    Win32AtomicWrite& operator=(const Win32AtomicWrite&) = delete;
    // An unpublished temporary file is deleted through its own handle, which nobody shares.
    ~Win32AtomicWrite() override {
        if (!m_boPublished && !m_boKept) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            ::SetFileInformationByHandle(m_handle.get(), FileDispositionInfo, &disposition,
                                         sizeof(disposition));
        }
    }

    std::ostream& stream() override { return m_stream; }

    bool boReplace() override {
        // A name that finds another document (one differing in case) is never replaced: that
        // document would be lost under a name that is not its own.
        if (!boContentDurable()) {
            return false;
        }
        if (boNamedOtherwise(m_target)) {
            m_cause = win32ErrorOf(ERROR_FILE_EXISTS);
            return false;
        }
        // A read-only document is replaced by a new version that is read-only too.
        const bool boKeptReadOnly = boReadOnly(m_target);
        m_boPublished = boRenamed(boKeptReadOnly);
        if (m_boPublished && boKeptReadOnly) {
            vReadOnlyGive();
        }
        return m_boPublished;
    }

    std::optional<std::filesystem::path> durablePrepare() override {
        if (!boContentDurable()) {
            return std::nullopt;
        }
        return m_temporary;
    }

    void vKeep() override { m_boKept = true; }

    std::error_code causeGet() const override { return m_cause ? m_cause : m_buffer.causeGet(); }

    Published createIfAbsent() override {
        if (!boContentDurable()) {
            return Published::iFailed;
        }
        switch (renamedTo(FileRenameInfo, 0)) {
            case Renamed::iDone:
                m_boPublished = true;
                return Published::iDone;
            case Renamed::iExists:
                return Published::iExists;
            case Renamed::iHeldOpen:
            case Renamed::iFailed:
                break;
        }
        return Published::iFailed;
    }

private:
    // Renames the temporary file over the target, which is read-only when `boTargetReadOnly`.
    bool boRenamed(bool boTargetReadOnly) {
        if (m_renameMode == Win32FileSystem::RenameMode::iPosixOrClassic) {
            const Renamed renamed =
                renamedTo(kFileRenameInfoEx,
                          FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS |
                              (boTargetReadOnly ? kiRenameIgnoreReadOnly : DWORD{0}));
            if (renamed == Renamed::iDone) {
                return true;
            }
        }
        // The classic rename refuses a read-only target: the attribute is taken off for the
        // rename, and given back when it fails.
        if (boTargetReadOnly) {
            vReadOnlySet(m_target, false);
        }
        const bool boDone = boClassicRenamed();
        if (!boDone && boTargetReadOnly) {
            vReadOnlySet(m_target, true);
        }
        return boDone;
    }

    // The classic rename: Windows refuses it while another process holds the document open, so
    // it is tried again, with growing pauses, for a bounded time.
    bool boClassicRenamed() {
        const auto deadline = std::chrono::steady_clock::now() + m_retry;
        std::chrono::milliseconds pause = kRetryFirst;
        for (;;) {
            const Renamed renamed = renamedTo(FileRenameInfo, 1);
            if (renamed == Renamed::iDone) {
                return true;
            }
            if (renamed != Renamed::iHeldOpen || std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kRetryLongest);
        }
    }

    // Makes the published version read-only through its own handle, its other attributes kept.
    // The document is saved whether or not this succeeds.
    void vReadOnlyGive() {
        FILE_BASIC_INFO basic{};
        if (::GetFileInformationByHandleEx(m_handle.get(), FileBasicInfo, &basic, sizeof(basic)) ==
            0) {
            return;
        }
        FILE_BASIC_INFO wanted{};
        wanted.FileAttributes = basic.FileAttributes | FILE_ATTRIBUTE_READONLY;
        ::SetFileInformationByHandle(m_handle.get(), FileBasicInfo, &wanted, sizeof(wanted));
    }

    // Whether all content reached the temporary file and the disk. The content is made durable
    // once; a write that failed never succeeds later, and a prepared one is only renamed.
    bool boContentDurable() {
        if (m_durable) {
            return *m_durable && !m_boPublished;
        }
        m_stream.flush();
        if (m_stream.fail() || m_buffer.boFailed()) {
            m_cause = m_buffer.causeGet() ? m_buffer.causeGet() : win32ErrorOf(ERROR_WRITE_FAULT);
            m_durable = false;
        } else {
            m_durable = ::FlushFileBuffers(m_handle.get()) != 0;
            if (!*m_durable) {
                m_cause = win32ErrorLast();
            }
        }
        return *m_durable;
    }

    // Renames the temporary file through its own handle to the target, named by its whole long
    // path. `iFlags` is ReplaceIfExists for the classic class, the flags for the other.
    Renamed renamedTo(FILE_INFO_BY_HANDLE_CLASS infoClass, DWORD iFlags) {
        const std::wstring sName = sLongPathOf(m_target);
        std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) +
                                      (sName.size() + 1) * sizeof(wchar_t));
        auto* pInfo = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        if (infoClass == FileRenameInfo) {
            pInfo->ReplaceIfExists = iFlags != 0 ? TRUE : FALSE;
        } else {
            pInfo->Flags = iFlags;
        }
        pInfo->RootDirectory = nullptr;
        pInfo->FileNameLength = static_cast<DWORD>(sName.size() * sizeof(wchar_t));
        std::memcpy(pInfo->FileName, sName.c_str(), (sName.size() + 1) * sizeof(wchar_t));
        if (::SetFileInformationByHandle(m_handle.get(), infoClass, pInfo,
                                         static_cast<DWORD>(buffer.size())) != 0) {
            return Renamed::iDone;
        }
        const DWORD iError = ::GetLastError();
        m_cause = win32ErrorOf(iError);
        switch (iError) {
            case ERROR_ALREADY_EXISTS:
            case ERROR_FILE_EXISTS:
                return Renamed::iExists;
            case ERROR_ACCESS_DENIED:
                // Windows refuses the rename so when another program holds the target open
                // without delete sharing, as it does when the user lacks the permission: a
                // target that nobody may open for deletion now is held open.
                if (boHeldOpen(m_target)) {
                    m_cause = heldOpenError();
                }
                return Renamed::iHeldOpen;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return Renamed::iHeldOpen;
            default:
                return Renamed::iFailed;
        }
    }

    // Whether another program holds the file at `path` open without delete sharing.
    static bool boHeldOpen(const std::filesystem::path& path) {
        const Handle handle = handleOpen(
            path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
        return !handle.boOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
    }

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    Handle m_handle;
    Win32FileSystem::RenameMode m_renameMode;
    std::chrono::milliseconds m_retry;
    HandleBuffer m_buffer;
    std::ostream m_stream;
    std::optional<bool> m_durable;
    std::error_code m_cause;
    bool m_boPublished = false;
    bool m_boKept = false;
};

}  // namespace

std::unique_ptr<AtomicWrite> Win32FileSystem::writeBegin(const std::filesystem::path& target) {
    std::error_code cause;
    return writeBeginWithCause(target, cause);
}

std::unique_ptr<AtomicWrite> Win32FileSystem::writeBeginWithCause(
    const std::filesystem::path& target, std::error_code& cause) {
    cause.clear();
    if (target.empty() || !target.has_filename()) {
        cause = win32ErrorOf(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::filesystem::path folder = target.parent_path();
    const std::string sPrefix = sTemporaryPrefixOf(utf8Of(target.filename()));
    vStaleTemporariesRemove(*this, folder, sPrefix);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int iAttempt = 0; iAttempt < 16; ++iAttempt) {
        const std::filesystem::path name = pathOf(sTemporaryNameOf(sPrefix, random()));
        const std::filesystem::path temporary = folder.empty() ? name : folder / name;
        // Shared for reading only: no cleaner can remove it while it is open here, and readers
        // read it only once a commit record names it, when its content is whole. It gets the
        // folder's inherited permissions, as every file created there.
        Handle handle = handleOpen(temporary, GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL);
        if (!handle.boOpen()) {
            if (::GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            cause = win32ErrorLast();
            return nullptr;
        }
        return std::make_unique<Win32AtomicWrite>(target, temporary, std::move(handle),
                                                  m_renameMode, m_replaceRetry);
    }
    cause = win32ErrorOf(ERROR_FILE_EXISTS);
    return nullptr;
}

// A read-only target is replaced as a writer's own save replaces it: the attribute taken off for
// the move, and given to the new version (or back to the old one when the move fails).
bool Win32FileSystem::boReplaceWith(const std::filesystem::path& source,
                                    const std::filesystem::path& target) {
    const bool boTargetReadOnly = boReadOnly(target);
    if (boTargetReadOnly) {
        vReadOnlySet(target, false);
    }
    const bool boMoved = ::MoveFileExW(sLongPathOf(source).c_str(), sLongPathOf(target).c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (boTargetReadOnly) {
        vReadOnlySet(target, true);
    }
    return boMoved;
}

bool Win32FileSystem::boReplaceable(const std::filesystem::path& path) const {
    // Replacing needs delete access to the old file, which a program that opened it without
    // delete sharing withholds from everybody.
    const Handle handle = handleOpen(
        path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    return handle.boOpen() || ::GetLastError() != ERROR_SHARING_VIOLATION;
}

}  // namespace qel::utilities
