/*
 * Gives Win32 error numbers an error category with readable text, and sorts the few that callers
 * can tell apart into a SystemCause.
 */
#include <string>

#include "Interfaces/FileSystem.h"
#include "Suite/FileSystem/Win32Error.h"
#include "Suite/FileSystem/Win32Handle.h"

namespace qel::utilities {
namespace {

class Win32Category : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    // The system's text, in the user's language, without the line break it ends with.
    std::string message(int iError) const override {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer here, hence the cast.
        // On failure the length is 0 and the number is shown instead.
        LPWSTR pszText = nullptr;
        const DWORD iLength = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(iError), 0, reinterpret_cast<LPWSTR>(&pszText), 0, nullptr);
        std::wstring sText(pszText == nullptr ? L"" : pszText, iLength);
        ::LocalFree(pszText);
        while (!sText.empty() && (sText.back() == L'\n' || sText.back() == L'\r' ||
                                  sText.back() == L' ' || sText.back() == L'.')) {
            sText.pop_back();
        }
        return sText.empty() ? "Windows error " + std::to_string(iError) : sUtf8Of(sText);
    }
};

}  // namespace

// Categories compare by address, so codes must share this one object to be recognised by
// systemCauseOf.
const std::error_category& win32Category() {
    static const Win32Category category;
    return category;
}

SystemCause systemCauseOf(const std::error_code& error) {
    // A number has meaning only within its category: 5 is access denied in Win32 but an I/O error
    // in errno.
    if (error.category() != win32Category()) {
        return SystemCause::iOther;
    }
    switch (static_cast<DWORD>(error.value())) {
        case ERROR_WRITE_PROTECT:
            return SystemCause::iReadOnly;
        case ERROR_ACCESS_DENIED:
            return SystemCause::iDenied;
        // Either another opener's share mode refuses the access, or a byte range is locked.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return SystemCause::iHeldOpen;
        default:
            return SystemCause::iOther;
    }
}

std::error_code heldOpenError() {
    return win32ErrorOf(ERROR_SHARING_VIOLATION);
}

}  // namespace qel::utilities
