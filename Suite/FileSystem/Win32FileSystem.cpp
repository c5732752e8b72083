#include "Suite/FileSystem/Win32FileSystem.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Interfaces/Utf.h"
#include "Suite/FileSystem/BoundedRead.h"
#include "Suite/FileSystem/Win32Error.h"
#include "Suite/FileSystem/Win32FolderWatch.h"
#include "Suite/FileSystem/Win32Handle.h"

namespace qel::utilities {
namespace {

constexpr DWORD kiShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A LockFileEx lock on the whole lock file, held while its handle is open: the system releases
// it when the handle closes, also when the holder dies.
class Win32Lock : public FileLockHandle {
public:
    // Takes a handle on which the lock is already held; lockTry obtains it first.
    explicit Win32Lock(Handle handle) : m_handle(std::move(handle)) {}

private:
    Handle m_handle;
};

// Errors that mean the path leads to nothing, which read tells as missing; any other error is a
// failure.
bool boMissingError(DWORD iError) {
    return iError == ERROR_FILE_NOT_FOUND || iError == ERROR_PATH_NOT_FOUND ||
           iError == ERROR_INVALID_NAME || iError == ERROR_BAD_NETPATH ||
           iError == ERROR_BAD_PATHNAME;
}

// The lock file at `lockPath`, opened as itself and checked to be a regular file. Lock files
// are shared for reading and writing but not for deletion: nobody renames or removes one while
// a writer holds it open.
Handle lockFileOpen(const std::filesystem::path& lockPath, LockFailure& failure,
                    std::error_code& cause) {
    const std::wstring sLong = sLongPathOf(lockPath);
    const DWORD iAttributes = ::GetFileAttributesW(sLong.c_str());
    if (iAttributes != INVALID_FILE_ATTRIBUTES &&
        (iAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        failure = LockFailure::iNotRegular;
        return Handle();
    }
    // Opened for writing, so that only those who may write the folder lock there.
    Handle handle(::CreateFileW(sLong.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.boOpen()) {
        // Another program (a scanner, a backup or sync tool) holding the lock file open without
        // sharing keeps it only for a while: it counts as held, so that waiting covers it.
        cause = win32ErrorLast();
        failure = lockFailureOf(cause, LockFailure::iUnopenable);
        return handle;
    }
    const std::optional<FileVersion> version = versionOfHandle(handle.get());
    if (!version || !version->boRegular) {
        failure = LockFailure::iNotRegular;
        return Handle();
    }
    return handle;
}

// FNV-1a: a fixed-length tag of an id, not a secret.
std::uint64_t iTextHash(std::wstring_view sText) {
    std::uint64_t iHash = 0xcbf29ce484222325ULL;
    for (const wchar_t c : sText) {
        // Hashes one UTF-16 unit at a time, not bytes, so its values differ from a hash of the
        // same text in UTF-8.
        iHash = (iHash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ULL;
    }
    return iHash;
}

// The machine's id, made when Windows was installed; its DNS name where there is none.
std::uint64_t iMachineHash() {
    std::wstring sId(64, L'\0');
    auto iBytes = static_cast<DWORD>(sId.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, sId.data(),
                       &iBytes) == ERROR_SUCCESS) {
        // Cuts the string at its terminating null, so that the padding does not enter the hash.
        sId.resize(std::wstring_view(sId.c_str()).size());
    } else {
        auto iLength = static_cast<DWORD>(sId.size());
        // On success iLength is the length without the null; on failure the id becomes empty.
        sId.resize(::GetComputerNameExW(ComputerNameDnsFullyQualified, sId.data(), &iLength) != 0
                       ? iLength
                       : 0);
    }
    // 0 stands for an unknown machine, and boProcessGone then judges no process as gone.
    return sId.empty() ? 0 : iTextHash(sId);
}

// The start time of the process open as `hProcess`; 0 when it cannot be told.
std::uint64_t iStartTimeOf(HANDLE hProcess) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (::GetProcessTimes(hProcess, &created, &exited, &kernel, &user) == 0) {
        return 0;
    }
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

// Makes the path absolute and gives it the prefix that lifts the MAX_PATH limit: C:\a becomes
// \\?\C:\a, and \\server\share becomes \\?\UNC\server\share. The system takes prefixed paths
// literally, so GetFullPathNameW has to resolve relative parts, dots and forward slashes first. A
// path that already has a prefix is returned as it is.
std::wstring sLongPathOf(const std::filesystem::path& path) {
    const std::wstring& sNative = path.native();
    if (sNative.starts_with(L"\\\\?\\") || sNative.starts_with(L"\\\\.\\")) {
        return sNative;
    }
    std::wstring sFull(std::max<std::size_t>(sNative.size() + 512, MAX_PATH), L'\0');
    for (;;) {
        const DWORD iLength =
            ::GetFullPathNameW(sNative.empty() ? L"." : sNative.c_str(),
                               static_cast<DWORD>(sFull.size()), sFull.data(), nullptr);
        if (iLength == 0) {
            return sNative;
        }
        // A result that fits is the length without the null; otherwise it is the size needed, and
        // the loop asks again with more room.
        if (iLength < sFull.size()) {
            sFull.resize(iLength);
            break;
        }
        sFull.resize(iLength + 1);
    }
    if (sFull.starts_with(L"\\\\")) {
        // Drops the two leading backslashes, which the UNC prefix replaces.
        return L"\\\\?\\UNC\\" + sFull.substr(2);
    }
    return L"\\\\?\\" + sFull;
}

std::wstring sDriveRootOf(std::wstring_view sVolumeRoot) {
    if (sVolumeRoot.starts_with(L"\\\\?\\UNC\\")) {
        return L"\\\\" + std::wstring(sVolumeRoot.substr(8));
    }
    if (sVolumeRoot.starts_with(L"\\\\?\\")) {
        return std::wstring(sVolumeRoot.substr(4));
    }
    return std::wstring(sVolumeRoot);
}

std::string sUtf8Of(std::wstring_view sWide) {
    return str::to_utf8(std::u16string(sWide.begin(), sWide.end()));
}

// Opens a link itself instead of its target, and folders as well as files, which CreateFileW opens
// only with backup semantics. Callers test boOpen and may then ask GetLastError for the reason.
Handle handleOpen(const std::filesystem::path& path, DWORD iAccess, DWORD iShare,
                  DWORD iDisposition, DWORD iFlags) {
    const std::wstring sLong = sLongPathOf(path);
    return Handle(::CreateFileW(sLong.c_str(), iAccess, iShare, nullptr, iDisposition,
                                iFlags | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
}

std::optional<FileVersion> versionOfHandle(HANDLE hFile) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandle(hFile, &information) == 0 ||
        ::GetFileInformationByHandleEx(hFile, FileBasicInfo, &basic, sizeof(basic)) == 0) {
        return std::nullopt;
    }
    FileVersion version;
    version.iLastWriteTime = static_cast<std::int64_t>(
        (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    version.iDevice = information.dwVolumeSerialNumber;
    version.iInode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    version.iSize = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                              information.nFileSizeLow);
    version.iChangeTime = (basic.ChangeTime.QuadPart - kiFileTicksFrom1601To1970) * 100;
    version.boRegular =
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
        ::GetFileType(hFile) == FILE_TYPE_DISK;
    return version;
}

// Asks the folder for the name as stored and compares it exactly: asking for readme.txt where
// README.txt is stored gives true. A short 8.3 name also counts as another name, since the search
// reports the long one. A file that is not found gives false, so this does not tell whether it
// exists.
bool boNamedOtherwise(const std::filesystem::path& path) {
    const std::wstring sWanted = path.filename().native();
    if (sWanted.empty()) {
        return false;
    }
    const std::wstring sLong = sLongPathOf(path);
    WIN32_FIND_DATAW found{};
    const HANDLE hFind = ::FindFirstFileExW(sLong.c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, 0);
    if (hFind == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(hFind);
    return std::wstring_view(found.cFileName) != sWanted;
}

std::chrono::milliseconds Win32FileSystem::replaceRetryDefault() {
    std::array<wchar_t, 32> acValue{};
    const DWORD iLength = ::GetEnvironmentVariableW(kszReplaceRetryVariable, acValue.data(),
                                                    static_cast<DWORD>(acValue.size()));
    if (iLength == 0 || iLength >= acValue.size()) {
        return kReplaceRetryDefault;
    }
    std::int64_t iMs = 0;
    for (DWORD i = 0; i < iLength; ++i) {
        if (acValue[i] < L'0' || acValue[i] > L'9' || iMs > 86'400'000) {
            return kReplaceRetryDefault;
        }
        iMs = iMs * 10 + (acValue[i] - L'0');
    }
    return std::chrono::milliseconds(iMs);
}

std::optional<FileVersion> Win32FileSystem::versionGet(const std::filesystem::path& path) const {
    if (path.empty()) {
        return std::nullopt;
    }
    const Handle handle = handleOpen(path, 0, kiShareAll, OPEN_EXISTING);
    if (!handle.boOpen()) {
        return std::nullopt;
    }
    std::optional<FileVersion> version = versionOfHandle(handle.get());
    if (version && version->boRegular && boNamedOtherwise(path)) {
        version->boRegular = false;
    }
    return version;
}

bool Win32FileSystem::boOnNetwork(const std::filesystem::path& path) const {
    const std::wstring sLong = sLongPathOf(path.empty() ? std::filesystem::path(L".") : path);
    if (sLong.starts_with(L"\\\\?\\UNC\\")) {
        return true;
    }
    std::wstring sRoot(sLong.size() + 2, L'\0');
    if (::GetVolumePathNameW(sLong.c_str(), sRoot.data(), static_cast<DWORD>(sRoot.size())) == 0) {
        return false;
    }
    sRoot.resize(std::wstring_view(sRoot.c_str()).size());
    return ::GetDriveTypeW(sDriveRootOf(sRoot).c_str()) == DRIVE_REMOTE;
}

// Every examination opens the file already, which makes an SMB client ask the server.
std::optional<FileVersion> Win32FileSystem::versionFreshGet(
    const std::filesystem::path& path) const {
    return versionGet(path);
}

bool Win32FileSystem::boIsDirectory(const std::filesystem::path& path) const {
    if (path.empty()) {
        return false;
    }
    const std::wstring sLong = sLongPathOf(path);
    const DWORD iAttributes = ::GetFileAttributesW(sLong.c_str());
    return iAttributes != INVALID_FILE_ATTRIBUTES && (iAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileSystem::Read Win32FileSystem::read(const std::filesystem::path& path, std::uint64_t iSizeMax,
                                       std::string& content, FileVersion& version) const {
    content.clear();
    if (path.empty()) {
        return Read::iMissing;
    }
    const Handle handle =
        handleOpen(path, GENERIC_READ, kiShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle.boOpen()) {
        return boMissingError(::GetLastError()) ? Read::iMissing : Read::iFailed;
    }
    const std::optional<FileVersion> opened = versionOfHandle(handle.get());
    if (!opened) {
        return Read::iFailed;
    }
    if (!opened->boRegular) {
        return Read::iNotRegular;
    }
    if (boNamedOtherwise(path)) {
        return Read::iNamedOtherwise;
    }
    const auto iSize = static_cast<std::uint64_t>(opened->iSize);
    if (iSize > iSizeMax) {
        return Read::iTooLarge;
    }
    // As on POSIX systems: a local file is read to the size it had when opened, a file on a
    // share to its end within the limit, since the client's size may be an old one.
    const std::uint64_t iWanted = boOnNetwork(path) ? iSizeMax + 1 : iSize;
    const Read read =
        readBounded(iSize, iWanted, iSizeMax, content, [&handle](char* pData, std::size_t iRoom) {
            const auto iAsk =
                static_cast<DWORD>(std::min<std::size_t>(iRoom, std::size_t{1} << 30));
            DWORD iRead = 0;
            if (::ReadFile(handle.get(), pData, iAsk, &iRead, nullptr) == 0) {
                return std::int64_t{-1};
            }
            return static_cast<std::int64_t>(iRead);
        });
    if (read != Read::iDone) {
        return read;
    }
    version = *opened;
    return Read::iDone;
}

// Names of files and folders alike, without their path, in the order the system gives them. A
// folder that cannot be listed gives an empty list, just as an empty one does.
std::vector<std::string> Win32FileSystem::folderList(const std::filesystem::path& path) const {
    std::vector<std::string> names;
    const std::wstring sPattern =
        sLongPathOf(path.empty() ? std::filesystem::path(L".") : path) + L"\\*";
    WIN32_FIND_DATAW found{};
    const HANDLE hFind =
        ::FindFirstFileExW(sPattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (hFind == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring_view sName(found.cFileName);
        if (sName != L"." && sName != L"..") {
            names.push_back(sUtf8Of(sName));
        }
    } while (::FindNextFileW(hFind, &found) != 0);
    ::FindClose(hFind);
    return names;
}

bool Win32FileSystem::boRemove(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    const std::wstring sLong = sLongPathOf(path);
    return ::DeleteFileW(sLong.c_str()) != 0;
}

// Creates missing parents first, by recursion that ends at an existing folder or at a root, whose
// parent is itself.
bool Win32FileSystem::boFoldersCreate(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    if (boIsDirectory(path)) {
        return true;
    }
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !boIsDirectory(parent)) {
        boFoldersCreate(parent);
    }
    const std::wstring sLong = sLongPathOf(path);
    ::CreateDirectoryW(sLong.c_str(), nullptr);
    // The outcome is judged by what exists now, not by the call's result: a folder that another
    // process created in the meantime is a success.
    return boIsDirectory(path);
}

std::unique_ptr<FileLockHandle> Win32FileSystem::lockTry(const std::filesystem::path& lockPath,
                                                         LockFailure& failure) {
    std::error_code cause;
    return lockTryWithCause(lockPath, failure, cause);
}

std::unique_ptr<FileLockHandle> Win32FileSystem::lockTryWithCause(
    const std::filesystem::path& lockPath, LockFailure& failure, std::error_code& cause) {
    cause.clear();
    Handle handle = lockFileOpen(lockPath, failure, cause);
    if (!handle.boOpen()) {
        return nullptr;
    }
    OVERLAPPED range{};
    if (::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &range) == 0) {
        const DWORD iError = ::GetLastError();
        if (iError == ERROR_LOCK_VIOLATION) {
            failure = LockFailure::iHeld;
        } else {
            cause = win32ErrorOf(iError);
            failure = LockFailure::iUnopenable;
        }
        return nullptr;
    }
    failure = LockFailure::iNone;
    return std::make_unique<Win32Lock>(std::move(handle));
}

ProcessMark Win32FileSystem::processOwnGet() const {
    // Neither value changes while the process runs, so they are determined once, at the first
    // call.
    static const std::uint64_t iStart = iStartTimeOf(::GetCurrentProcess());
    static const std::uint64_t iMachine = iMachineHash();
    return ProcessMark{::GetCurrentProcessId(), iStart, iMachine};
}

std::unique_ptr<FolderWatch> Win32FileSystem::watchStart(
    const std::vector<std::filesystem::path>& folders) {
    return std::make_unique<Win32FolderWatch>(*this, folders, pollIntervalGet());
}

// Made at the first call, which C++ keeps to one thread, and shared by all callers.
FileSystem& fileSystemDefault() {
    static Win32FileSystem instance;
    return instance;
}

// An empty problem text means that Windows can hold the name.
bool boFileNameHoldable(std::string_view sName) {
    return sWindowsNameProblem(sName).empty();
}

std::filesystem::path longPathOf(const std::filesystem::path& path) {
    return sLongPathOf(path);
}

}  // namespace qel::utilities
