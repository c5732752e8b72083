#pragma once

#include <windows.h>

#include <system_error>

namespace qel::utilities {

// The category of Windows error codes (GetLastError), whose messages are the system's own
// texts; the standard library of this build reads system-category values as errno values.
const std::error_category& win32Category();

// `iError` (a GetLastError value) as an error code of win32Category().
inline std::error_code win32ErrorOf(DWORD iError) {
    return {static_cast<int>(iError), win32Category()};
}

// The calling thread's last Windows error as an error code.
inline std::error_code win32ErrorLast() {
    return win32ErrorOf(::GetLastError());
}

}  // namespace qel::utilities
