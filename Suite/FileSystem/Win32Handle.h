#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// An open Win32 handle, closed when destroyed.
class Handle {
public:
    explicit Handle(HANDLE hHandle = INVALID_HANDLE_VALUE) : m_hHandle(hHandle) {}
    Handle(Handle&& src) noexcept : m_hHandle(std::exchange(src.m_hHandle, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& src) noexcept {
        std::swap(m_hHandle, src.m_hHandle);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (boOpen()) {
            ::CloseHandle(m_hHandle);
        }
    }

    HANDLE get() const { return m_hHandle; }
    bool boOpen() const { return m_hHandle != INVALID_HANDLE_VALUE && m_hHandle != nullptr; }

private:
    HANDLE m_hHandle;
};

// The form of `path` that Win32 calls take beyond MAX_PATH: absolute, with the "\\?\" prefix
// ("\\?\UNC\" for a share), so that no name is cut, changed or taken for a device.
std::wstring sLongPathOf(const std::filesystem::path& path);

// The form without the "\\?\" prefix of a volume's root that GetVolumePathNameW gave for a long
// path ("\\?\Y:\" is "Y:\", "\\?\UNC\server\share\" is "\\server\share\"), which
// GetDriveTypeW needs: given the long form it answers "fixed" for a network drive.
std::wstring sDriveRootOf(std::wstring_view sVolumeRoot);

// UTF-16 text from Windows as UTF-8.
std::string sUtf8Of(std::wstring_view sWide);

// Opens `path` without following a reparse point (symbolic links, junctions): a link is opened
// as itself. `iAccess` 0 reads nothing but the attributes, which no sharing mode refuses.
Handle handleOpen(const std::filesystem::path& path, DWORD iAccess, DWORD iShare,
                  DWORD iDisposition, DWORD iFlags = 0);

// The version of the open file; none when it cannot be examined. Only a file on a disk that is
// neither a directory nor a reparse point counts as regular.
std::optional<FileVersion> versionOfHandle(HANDLE hFile);

// Whether the last part of `path` names an entry whose name differs from it: in case alone on
// a folder that ignores case (`Colours.xml` finding `colours.xml`), or as its short 8.3 name.
// Another document's name, which no id may read or replace under its own.
bool boNamedOtherwise(const std::filesystem::path& path);

}  // namespace qel::utilities
